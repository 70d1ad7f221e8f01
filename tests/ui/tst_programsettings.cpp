// Program Settings as the program layer keeps them: one edit of the
// [Program] section of Quorvil.ini, in effect at once, its other keys kept;
// and when the file cannot be replaced, nothing changes, in the file or in
// the running program.

#include <support/TestProgram.h>

#include <program/Commands.h>
#include <program/Core.h>

#include <QDir>
#include <QTest>

class tst_programsettings : public QObject {
    Q_OBJECT
  private slots:
    void savedAndInEffect();
    void unwritableFileChangesNothing();
};

void tst_programsettings::savedAndInEffect() {
    TestProgram p;
    Core& core = p.start();
    ProgramSettings shown = core.settings;
    shown.BNLSPassword = "sesame";
    shown.DefaultBNLSServer = "bnls.example";
    shown.BattleNetServers = {"a.example", "", "c.example", ""};
    QVERIFY(Commands::SaveProgramSettings(core, shown));

    const QByteArray file = p.readFile(QStringLiteral("Quorvil.ini"));
    for (const char* line :
         {"BNLSPassword=sesame\r\n", "BNLSServer=bnls.example\r\n", "Server1=a.example\r\n",
          "Server2=\r\n", "Server3=c.example\r\n", "LogonTimeout=30\r\n"})
        QVERIFY2(file.contains(line), file.constData());
    QCOMPARE(core.settings.BNLSPassword, QByteArray("sesame"));
    QCOMPARE(core.settings.DefaultBNLSServer, QByteArray("bnls.example"));
    QCOMPARE(core.settings.BattleNetServers, QList<QByteArray>({"a.example", "c.example"}));
}

void tst_programsettings::unwritableFileChangesNothing() {
    TestProgram p;
    Core& core = p.start();
    const ProgramSettings before = core.settings;
    // Not a file at all: it can be neither read as one nor replaced.
    QDir folder(p.folder());
    QVERIFY(folder.remove(QStringLiteral("Quorvil.ini")));
    QVERIFY(folder.mkdir(QStringLiteral("Quorvil.ini")));

    ProgramSettings shown = before;
    shown.BNLSPassword = "sesame";
    QVERIFY(!Commands::SaveProgramSettings(core, shown));
    QCOMPARE(core.settings.BNLSPassword, before.BNLSPassword);
    QVERIFY(QFileInfo(Commands::ProgramSettingsFile(core)).isDir());
}

QTEST_MAIN(tst_programsettings)
#include "tst_programsettings.moc"
