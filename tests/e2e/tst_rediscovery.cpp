// Discovery runs again whenever the setup dialog opens; plugin objects made
// before must keep working, since their library must stay loaded.
#include <support/TestProgram.h>

#include <plugins/PluginObject.h>
#include <program/PluginHost.h>

#include <QApplication>
#include <QTest>
#include <QWidget>

// Starts two bots with different plugins, runs discovery again over their live objects, then calls
// into both. A library unloaded on the way would leave those objects without code to run.
class tst_rediscovery : public QObject {
    Q_OBJECT
  private slots:
    void objectsSurviveAnotherDiscovery() {
        TestProgram p;
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
        p.installRecorder();
        p.writeFile("Config.ini", "[1]\r\nUsername=a\r\nPlugin=Lumetta\r\n"
                                  "[2]\r\nUsername=b\r\nPlugin=Recorder\r\n");
        Core& core = p.start();
        QVERIFY(core.plugin(1) && core.plugin(2));
        // Repeated, so that a loss which only shows on a later round is caught too.
        for (int i = 0; i < 3; ++i)
            PluginHost::ListPlugins(core);
        qint16 one = 1, two = 2;
        QVERIFY(core.plugin(1)->ShowDialog(one));
        QVERIFY(core.plugin(2)->ShowDialog(two));
        bool shown = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            shown |= w->isVisible() && w->windowTitle().startsWith(QLatin1String("Lumetta Plugin"));
        QVERIFY(shown);
        // The recorder's call log stands in for a window here: it proves that bot 2's call arrived
        // with its BotId.
        QVERIFY(TestProgram::recorderCalls().contains("ShowDialog|2"));
    }
};

QTEST_MAIN(tst_rediscovery)
#include "tst_rediscovery.moc"
