// Start-up and the settings routines over a real program folder.
#include <support/TestProgram.h>

#include <registry/Startup.h>
#include <registry/modINI.h>

#include <QCoreApplication>
#include <QFile>
#include <QTest>

class tst_startup : public QObject {
    Q_OBJECT
private slots:
    void countsBotSections_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("three") << QByteArray("[1]\r\nA=1\r\n[2]\r\n[3]\r\n") << 3;
        QTest::newRow("blank first line") << QByteArray("\r\n[1]\r\nA=1\r\n") << 2;
        QTest::newRow("lf line ends") << QByteArray("[1]\nA=1\n[2]\nB=2\n") << 2;
    }
    void countsBotSections() {
        QFETCH(QByteArray, config);
        QFETCH(int, count);
        TestProgram p;
        p.writeFile("Config.ini", config);
        Core& core = p.start();
        QCOMPARE(int(core.BotCount), count);
        QCOMPARE(core.rowCount(), count);
    }

    void missingFilesAreCreatedOwnerOnly() {
        TestProgram p;
        Core& core = p.start();
        QCOMPARE(core.BotCount, qint16(0));
        QVERIFY(QFile::exists(p.folder() + "/Config.ini"));
        QVERIFY(QFile::exists(p.folder() + "/Users.ini"));
        for (const char* f : {"/Config.ini", "/Users.ini", "/Quorvil.ini"})
            QCOMPARE(QFile::permissions(p.folder() + f),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVERIFY(core.console.plainText().contains(
            "BNCSutil.dll >= 1.2.0 was not found, all connections will use BNLS."));
        QVERIFY(!core.HashingAvailable);
        // The program's own settings file, created with its defaults.
        QCOMPARE(core.settings.BNLSBotId, QByteArray("tovak"));
        QCOMPARE(core.settings.BattleNetServers.size(), 4);
    }

    void readTextFileReportsAMissingFile() {
        TestProgram p;
        Core& core = p.start();
        QByteArray text;
        QVERIFY(!modINI::ReadTextFile(core, "Nothing.ini", &text));
        QCOMPARE(p.door.texts.last(), QString("File 'Nothing.ini' not found"));
        p.writeFile("Lines.txt", "a\nb\r\nc");
        QVERIFY(modINI::ReadTextFile(core, "Lines.txt", &text));
        QCOMPARE(text, QByteArray("a\r\nb\r\nc\r\n"));
    }

    void rowsMapsAndIcons() {
        TestProgram p;
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "alpha"}, {"Product", "PXES"}, {"Server", "s1"}},
                                            {{"Username", "beta"}, {"Product", "XXXX"}},
                                            {{"Username", "gamma"}, {"Product", "3RAW"}, {"Owner", "me"}}}));
        Core& core = p.start();
        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(core.botAt(r), r);
            QCOMPARE(core.rowOf(r), r);
            QCOMPARE(core.botList.text(r, BotListModel::Channel), QByteArray("None"));
            QCOMPARE(core.botList.text(r, BotListModel::Status), QByteArray("Not Connected"));
            QVERIFY(core.wsBnet(r) && core.wsBNLS(r));
            QCOMPARE(core.wsBnet(r)->state(), QAbstractSocket::UnconnectedState);
        }
        QCOMPARE(core.GetBotName(1), QByteArray("alpha"));
        QCOMPARE(core.botList.text(1, BotListModel::Server), QByteArray("s1"));
        QCOMPARE(core.botList.icon(1), 9);
        QCOMPARE(core.botList.icon(2), 0);
        QCOMPARE(core.bot(3).Owner, QByteArray("me"));
        QCOMPARE(core.tray.caption(2), QByteArray("beta"));
    }

    void clientIconTables_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<int>("rowIcon");
        QTest::addColumn<int>("productIcon");
        QTest::newRow("RATS") << QByteArray("RATS") << 6 << 6;
        QTest::newRow("lower rats") << QByteArray("rats") << 6 << 6;
        QTest::newRow("PX2D") << QByteArray("PX2D") << 13 << 13;
        QTest::newRow("3RAW") << QByteArray("3RAW") << 61 << 61;
        QTest::newRow("PX3W") << QByteArray("PX3W") << 65 << 65;
        QTest::newRow("pscs") << QByteArray("PSCS") << 8 << 0;
        QTest::newRow("npss") << QByteArray("NPSS") << 0 << 8;
        QTest::newRow("other") << QByteArray("ABCD") << 0 << 0;
    }
    void clientIconTables() {
        QFETCH(QByteArray, product);
        QFETCH(int, rowIcon);
        QFETCH(int, productIcon);
        QCOMPARE(Startup::RowIcon(product), rowIcon);
        QCOMPARE(Startup::ProductIcon(product), productIcon);
    }

    void socksConsistency_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("kept");
        QTest::newRow("5 without pass") << QByteArray("SOCKSType=5\r\nSOCKSUser=u\r\nSOCKSServer=h\r\nSOCKSPort=1\r\n") << false;
        QTest::newRow("4 without port") << QByteArray("SOCKSType=4\r\nSOCKSServer=h\r\n") << false;
        QTest::newRow("5 without server") << QByteArray("SOCKSType=5\r\nSOCKSUser=u\r\nSOCKSPass=p\r\n") << true;
        QTest::newRow("4 complete") << QByteArray("SOCKSType=4\r\nSOCKSServer=h\r\nSOCKSPort=1080\r\n") << true;
        QTest::newRow("no type") << QByteArray("SOCKSServer=h\r\nSOCKSPort=1080\r\n") << false;
    }
    void socksConsistency() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, kept);
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nUsername=a\r\nUseSOCKS=1\r\n" + keys + "[2]\r\nUsername=b\r\n");
        Core& core = p.start();
        QCOMPARE(core.bot(1).UseSOCKS, kept);
        const bool reported = core.console.plainText().contains(
            "There were inconsistencies in your SOCKS configuration, proxy was disabled for bot 1");
        QCOMPARE(reported, !kept);
        const QByteArray file = p.readFile("Config.ini");
        QCOMPARE(file.contains("SOCKS"), kept);
        QVERIFY(file.contains("Username=b"));
    }

    void hashingNeedsTheLibrary() {
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nHashing=1\r\n");
        Core& core = p.start();
        QVERIFY(!core.bot(1).Hashing);
        QVERIFY(p.readFile("Config.ini").contains("Hashing=1"));
    }

    void readIniLimitsAndCopiesWhole() {
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nLong=" + QByteArray(400, 'v') + "\r\nEmpty=\r\n");
        Core& core = p.start();
        QCOMPARE(modINI::ReadINI(core, "1", "Long", modINI::kConfig).size(), 254);
        QCOMPARE(modINI::ReadINI(core, "1", "Empty", modINI::kConfig), QByteArray());
        QCOMPARE(modINI::ReadINI(core, "1", "Missing", modINI::kConfig), QByteArray());
        QCOMPARE(modINI::ReadINI(core, "1", "A", "NoSuchFile.ini"), QByteArray());
        QByteArray users = "[1]\r\n";
        for (int i = 0; i < 2000; ++i)
            users += "user" + QByteArray::number(i) + "=" + QByteArray(30, 'i') + "\r\n";
        p.writeFile("Users.ini", users);
        modINI::CopySection(core, "1", "2", modINI::kUsers);
        QCOMPARE(modINI::ReadINI(core, "2", "user1999", modINI::kUsers), QByteArray(30, 'i'));
    }

    void captionFromTheVersion() {
        QCoreApplication::setApplicationVersion("1.0.6");
        QCOMPARE(Startup::Caption(), QString("Quorvil v1.0 build 6"));
    }
};

QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
