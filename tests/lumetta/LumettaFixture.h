#pragma once

// What the tests of the plugin's lines, lists and windows share: the plugin
// made once with a Host API that records what it is asked, and the ways to
// read a bot's pane and list back.

#include "LumettaLoader.h"

#include <QAbstractItemModel>
#include <QFile>
#include <QHash>
#include <QPair>
#include <QStringList>
#include <QTest>

namespace lumettatest {

// Colours as the pane shows them.
inline const QString kWhite = QStringLiteral("#ffffff"), kGrey = QStringLiteral("#808080"),
                     kGreen = QStringLiteral("#00ff00"), kYellow = QStringLiteral("#ffff00"),
                     kCyan = QStringLiteral("#00ffff"),
                     // Blue as the black pane shows it: lightened to read at 4.5:1.
    kBlue = QStringLiteral("#5e5eff"), kRed = QStringLiteral("#ff0000");

// A Host API that records the calls a window makes and keeps each bot's
// settings the way the host keeps its Config.ini section.
class FakeApi : public QObject {
    Q_OBJECT
  public:
    QStringList calls;
    QHash<QPair<qint16, QByteArray>, QByteArray> settings;

    Q_INVOKABLE void SendText(const QByteArray& text, qint16& BotID) {
        calls << QStringLiteral("SendText|%1|%2").arg(QString::fromUtf8(text)).arg(BotID);
    }
    Q_INVOKABLE void WriteConsole(const QByteArray& message, qint16& BotID) {
        calls << QStringLiteral("WriteConsole|%1|%2").arg(QString::fromUtf8(message)).arg(BotID);
    }
    Q_INVOKABLE QByteArray GetSetting(const QByteArray& name, qint16& BotID) {
        if (name == "Username")
            return "bot" + QByteArray::number(BotID);
        return settings.value({BotID, name});
    }
    Q_INVOKABLE void WriteSetting(const QByteArray& name, const QByteArray& value, qint16& BotID) {
        settings.insert({BotID, name}, value);
    }
};

// Module state is shared by the whole process; each test takes bots of its
// own, from `first` on.
class PluginFixture {
  public:
    explicit PluginFixture(qint16 first) : m_next(first) {}

    // Registers and makes the plugin and hands it the Host API.
    void start() {
        QVERIFY2(QFile::exists(BuiltPlugin()), qPrintable(BuiltPlugin()));
        QVERIFY(RegisterLumetta());
        m_plugin = CreateLumetta();
        QVERIFY(m_plugin);
        QCOMPARE(m_plugin->metaObject()->className(), "Lumetta::CLumetta");
        QVERIFY(qvcom::PutRef(plugin(), PluginContract::kHostProperty, &api));
        QCOMPARE(plugin()->property("m_Host").value<QObject*>(), &api);
    }

    QObject* plugin() { return m_plugin.get(); }
    qint16 nextBot() { return m_next++; }
    qint16 loadedBot() {
        const qint16 id = nextBot();
        [&] { QVERIFY(Call(plugin(), PluginContract::LoadForm, id)); }();
        return id;
    }
    QTextEdit* shownPane(qint16 id) {
        Call(plugin(), PluginContract::ShowDialog, id);
        return PaneOf(id);
    }
    static QAbstractItemModel* usersOf(qint16 id) {
        QMainWindow* w = WindowOf(id);
        auto* view = w ? w->findChild<QTreeView*>(QStringLiteral("lstChannel")) : nullptr;
        return view ? view->model() : nullptr;
    }
    static QStringList rowsOf(qint16 id) { return RowsOf(id); }
    static QStringList lines(QTextEdit* pane) {
        QStringList out;
        for (QTextBlock b = pane->document()->begin(); b.isValid(); b = b.next())
            if (!b.text().isEmpty())
                out << b.text().mid(11); // past "[hh:mm:ss] "
        return out;
    }

    FakeApi api;

  private:
    std::unique_ptr<QObject> m_plugin;
    qint16 m_next;
};

} // namespace lumettatest
