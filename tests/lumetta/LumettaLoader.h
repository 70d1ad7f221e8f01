#pragma once

// Loads the chat-window plugin the way the host does: the library's own
// registration entry point, then an object by program identifier; and calls
// its members by name and reads its windows back.

#include <platform/Component.h>
#include <plugins/PluginContract.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QLibrary>
#include <QMainWindow>
#include <QStringList>
#include <QTextBlock>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <memory>

namespace lumettatest {

inline QString BuiltPlugin() {
    return QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll");
}

// Runs the library's DllRegisterServer once per process; true when the
// program identifier is then known.
inline bool RegisterLumetta() {
    static const bool done = [] {
        QLibrary lib(BuiltPlugin());
        auto reg = reinterpret_cast<qvcom::RegisterFn>(lib.resolve(qvcom::kRegisterSymbol));
        if (!reg)
            return false;
        reg();
        return qvcom::IsRegistered("Lumetta.CLumetta");
    }();
    return done;
}

inline std::unique_ptr<QObject> CreateLumetta() {
    QString error;
    return std::unique_ptr<QObject>(qvcom::CreateObject("Lumetta.CLumetta", &error));
}

// Member calls with the contract's signatures; by-reference BotID as the host passes it.
template <typename... A> bool Call(QObject* o, PluginContract::Member m, qint16 botId, A... args) {
    return qvcom::CallByNameWith(o, PluginContract::kSignatures[m], botId, args...);
}

// Every member with the arguments its signature takes, picked from one set.
inline bool CallEvent(QObject* o, PluginContract::Member m, qint16 id, const QByteArray& user,
                      int flags, const QByteArray& msg, int ping) {
    using namespace PluginContract;
    switch (m) {
    case ShowDialog:
    case LoadForm:
        return Call(o, m, id);
    case OnMeTalk:
        return Call(o, m, id, user, msg);
    case OnLeave:
    case OnChannel:
        return Call(o, m, id, user, flags);
    case OnWhisperFrom:
    case OnEmote:
        return Call(o, m, id, user, flags, msg);
    case OnInfo:
    case OnError:
    case OnUnknown:
        return Call(o, m, id, msg);
    case OnProfile: {
        QVariant bot = QVariant::fromValue(id), a(user), s(msg), l(msg), d(msg);
        return qvcom::CallByNameWith(o, kSignatures[m], bot, a, s, l, d);
    }
    default:
        return Call(o, m, id, user, flags, msg, ping);
    }
}

// The plugin's window for a bot, if it has been made (the visible one first).
inline QMainWindow* WindowOf(qint16 botId) {
    QMainWindow* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qstrcmp(w->metaObject()->className(), "Lumetta::LumettaWindow") != 0)
            continue;
        if (w->property("BotID").toInt() != botId)
            continue;
        found = static_cast<QMainWindow*>(w);
        if (w->isVisible())
            return found;
    }
    return found;
}

// "name:icon:lag" per row, top first, as the bot's window's list shows them.
inline QStringList RowsOf(qint16 botId) {
    QStringList out;
    QMainWindow* w = WindowOf(botId);
    auto* view = w ? w->findChild<QTreeView*>(QStringLiteral("lstChannel")) : nullptr;
    QAbstractItemModel* m = view ? view->model() : nullptr;
    for (int r = 0; m && r < m->rowCount(); ++r)
        out << QStringLiteral("%1:%2:%3")
                   .arg(m->index(r, 0).data().toString())
                   .arg(m->index(r, 0).data(Qt::UserRole).toInt())
                   .arg(m->index(r, 1).data(Qt::UserRole).toInt());
    return out;
}

inline QTextEdit* PaneOf(qint16 botId) {
    QMainWindow* w = WindowOf(botId);
    return w ? w->findChild<QTextEdit*>(QStringLiteral("rtbChat")) : nullptr;
}

// A line's text split where its colour changes, as "text#rrggbb".
inline QStringList ColourRuns(const QTextBlock& block) {
    QStringList runs;
    QString lastColour;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        const QString colour = f.charFormat().foreground().color().name();
        if (!runs.isEmpty() && colour == lastColour)
            runs.last().insert(runs.last().lastIndexOf(QLatin1Char('#')), f.text());
        else
            runs << f.text() + colour;
        lastColour = colour;
    }
    return runs;
}

// The last line that holds text.
inline QTextBlock LastLine(QTextDocument* doc) {
    QTextBlock b = doc->lastBlock();
    while (b.isValid() && b.text().isEmpty())
        b = b.previous();
    return b;
}

} // namespace lumettatest
