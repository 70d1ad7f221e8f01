#pragma once

// The logon peers (LogonPeers.h) and what the logon tests share about a program.
#include "LogonPeers.h"

#include <support/TestProgram.h>

#include <connection/ConnectPath.h>
#include <program/Core.h>

#include <QLibrary>
#include <QTextBlock>
#include <QTextDocument>

// A bot section pointing both of its servers at one address.
inline QList<QPair<QByteArray, QByteArray>> botAt(const QString& address, const QByteArray& product,
                                                  const QByteArray& username = "tester") {
    return {{"Username", username},       {"Password", "secret"}, {"CDkey", "1111222233334"},
            {"CDkey2", "5555666677778"},  {"Product", product},   {"Server", address.toLatin1()},
            {"BNLS", address.toLatin1()}, {"Hashing", "0"}};
}

// The colour of the first console line that holds `text` (invalid when none does).
inline QColor colorOfLine(Core& core, const QString& text) {
    QTextDocument* doc = core.console.document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(text))
            continue;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat().foreground().color();
    }
    return {};
}

inline QString statusOf(Core& core, int botId) {
    return QString::fromLatin1(core.botList.text(core.rowOf(botId), BotListModel::Status));
}

// The fake hashing library as the loader finds it in the program folder.
class FakeHashing {
  public:
    static QString builtPath() {
        return QStringLiteral(QUORVIL_BUILD_DIR "/fakebncsutil/libbncsutil.so");
    }

    explicit FakeHashing(TestProgram& program) {
        const QString to = program.folder() + QStringLiteral("/libbncsutil.so");
        QFile::link(builtPath(), to);
        m_lib.setFileName(to);
        m_lib.load();
        if (auto reset = reinterpret_cast<void (*)()>(m_lib.resolve("fake_bncsutil_reset")))
            reset();
    }
    bool ready() { return m_lib.isLoaded(); }
    void set(const char* key, long value) {
        if (auto fn =
                reinterpret_cast<int (*)(const char*, long)>(m_lib.resolve("fake_bncsutil_script")))
            fn(key, value);
    }
    QByteArray log() {
        auto fn = reinterpret_cast<const char* (*)()>(m_lib.resolve("fake_bncsutil_log"));
        return fn ? QByteArray(fn()) : QByteArray();
    }
    long liveNls() {
        auto fn = reinterpret_cast<long (*)()>(m_lib.resolve("fake_bncsutil_live_nls"));
        return fn ? fn() : -1;
    }

  private:
    QLibrary m_lib;
};
