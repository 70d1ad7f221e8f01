// The plugin contract end to end: discovery, registration, creation by
// program identifier, Host, LoadForm, and members called by name.
#include <support/TestProgram.h>

#include <plugins/PluginContract.h>
#include <plugins/PluginHost.h>
#include <plugins/PluginObject.h>
#include <registry/Core.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

class tst_contract : public QObject {
    Q_OBJECT
private slots:
    void init() { TestProgram::recorderCalls().clear(); }

    void loadsEachBotWithHostThenLoadForm() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini", TestProgram::configFor({{{"Username", "alpha"}, {"Plugin", "Recorder"}},
                                                          {{"Username", "beta"}, {"Plugin", "Recorder"}}}));
        Core& core = p.start();
        QCOMPARE(core.BotCount, qint16(2));
        QCOMPARE(core.rowCount(), 2);
        QVERIFY(core.plugin(1) && core.plugin(2));
        QVERIFY(core.plugin(1).get() != core.plugin(2).get());
        QCOMPARE(TestProgram::recorderCalls(),
                 QStringList({"Host", "LoadForm|1", "Host", "LoadForm|2"}));
    }

    void everyMemberResolvesWithTheContractSignature() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini", TestProgram::configFor({{{"Plugin", "Recorder"}}}));
        Core& core = p.start();
        for (int m = 0; m < PluginContract::MemberCount; ++m)
            QVERIFY2(core.plugin(1)->has(PluginContract::Member(m)), PluginContract::kSignatures[m]);
    }

    void byReferenceBotIdAndVariantProfile() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini", TestProgram::configFor({{{"Plugin", "Recorder"}}}));
        Core& core = p.start();
        qint16 id = 1;
        QVERIFY(core.plugin(1)->ShowDialog(id));
        QVERIFY(core.plugin(1)->OnProfile(1, "20", "m", "here", "about me"));
        QCOMPARE(TestProgram::recorderCalls().mid(2),
                 QStringList({"ShowDialog|1", "OnProfile|1|20|m|here|about me"}));
    }

    void failingMemberIsReportedOnceAndHostCarriesOn() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini", TestProgram::configFor({{{"Plugin", "Recorder"}}}));
        Core& core = p.start();
        qint16 bad = 999;
        QVERIFY(!core.plugin(1)->ShowDialog(bad));
        QVERIFY(!core.plugin(1)->ShowDialog(bad));
        QCOMPARE(core.console.plainText().count("failed in ShowDialog"), 1);
    }

    void missingPluginStillLoadsTheBot() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini", TestProgram::configFor({{{"Username", "a"}, {"Plugin", "Nope"}},
                                                          {{"Username", "b"}, {"Plugin", "Recorder"}}}));
        Core& core = p.start();
        QCOMPARE(core.BotCount, qint16(2));
        QCOMPARE(core.rowCount(), 2);
        QVERIFY(!core.plugin(1));
        QVERIFY(core.plugin(2));
        QVERIFY(core.wsBnet(1) && core.wsBNLS(1));
        QVERIFY(core.tray.contains(1));
        QVERIFY(core.console.plainText().contains("a's plugin \"Nope\" could not be created"));
    }

    void discoveryListsExactSuffixesAndRegisters() {
        TestProgram p;
        p.installPlugin("Recorder.dll", "Recorder.dll");
        p.installPlugin("Recorder.dll", "Other.qvp");
        p.installPlugin("Recorder.dll", "UPPER.DLL");
        p.writeFile("Plugins/notes.txt", "hello");
        p.writeFile("Plugins/x.dll", "not a library");
        p.writeFile("Plugins/.dll", "");
        p.installPlugin("NoEntry.dll", "NoEntry.dll");
        Core& core = p.start();
        QStringList names;
        for (const QByteArray& n : core.pluginList.names)
            names << QString::fromLatin1(n);
        names.sort();
        QCOMPARE(names, QStringList({"", "NoEntry", "Other", "Recorder", "x"}));
        QCOMPARE(core.pluginList.text, core.pluginList.names.last());
        QVERIFY(qvcom::IsRegistered("Recorder.CRecorder"));
        // Twice: the list is emptied first.
        PluginHost::ListPlugins(core);
        QCOMPARE(core.pluginList.names.size(), 5);
    }

    void hangingRegistrationGivesUpInTime() {
        QElapsedTimer t;
        t.start();
        const bool ok = PluginHost::RegisterLibrary(
            QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Hang.dll"), 300);
        QVERIFY(!ok);
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(!PluginHost::RegisterLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/NoEntry.dll")));
        QVERIFY(PluginHost::RegisterLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Recorder.dll")));
    }
};

QTEST_GUILESS_MAIN(tst_contract)
#include "tst_contract.moc"
