// The setup dialog's Plugin list as discovery fills it.
#include "WindowRig.h"

#include <support/TestProgram.h>

#include <program/Core.h>
#include <ui/frmConfig.h>
#include <ui/frmMain.h>

#include <QComboBox>
#include <QFile>
#include <QTest>

class tst_pluginlist : public QObject {
    Q_OBJECT
  private slots:
    // A file named only ".dll" is a plugin with an empty name: offered, and
    // the new bot's default when the listing returns it last.
    void aFileNamedOnlyTheSuffixIsListedWithAnEmptyName() {
        WindowRig r(QList<Bot>{{{"Username", "one"}, {"Plugin", "Recorder"}}});
        r.p.writeFile("Plugins/.dll", "");
        frmConfig& c = *r.w->config();
        for (auto open :
             {+[](frmConfig& d) { d.AddBot(); }, +[](frmConfig& d) { d.Configure(1); }}) {
            open(c);
            QStringList shown;
            for (int i = 0; i < c.boxPlugins->count(); ++i)
                shown << c.boxPlugins->itemText(i);
            shown.sort();
            QCOMPARE(shown, QStringList({"", "Recorder"}));
            c.cmdCancel_Click();
        }
        // Alone in the folder it is the one choice, already chosen.
        QVERIFY(QFile::remove(r.p.folder() + "/Plugins/Recorder.dll"));
        c.AddBot();
        QCOMPARE(c.boxPlugins->count(), 1);
        QCOMPARE(c.boxPlugins->currentIndex(), 0);
        QCOMPARE(c.boxPlugins->currentText(), QString());
        c.cmdCancel_Click();
    }
};

QTEST_MAIN(tst_pluginlist)
#include "tst_pluginlist.moc"
