// The chat-window plugin loaded through the component service as the host
// loads it: every contract member there, ids it cannot serve, and the real
// host core starting a bot with it.
#include "LumettaFixture.h"

#include <support/TestProgram.h>

#include <plugins/PluginObject.h>
#include <program/Core.h>

#include <QFile>
#include <QLineEdit>
#include <QTest>

using namespace lumettatest;
using PluginContract::Member;

class tst_lumetta : public QObject, public PluginFixture {
    Q_OBJECT

  public:
    tst_lumetta() : PluginFixture(100) {}

  private slots:
    void initTestCase() { start(); }
    void init() { api.calls.clear(); }

    void everyContractMemberResolves() {
        for (int m = 0; m < PluginContract::MemberCount; ++m)
            QVERIFY2(qvcom::Resolve(plugin()->metaObject(), PluginContract::kSignatures[m]).valid(),
                     PluginContract::kSignatures[m]);
    }

    void idsOutsideTheTablesFail_data() {
        QTest::addColumn<int>("botId");
        QTest::newRow("one past") << 5666;
        QTest::newRow("negative") << -1;
        QTest::newRow("largest") << 32767;
        QTest::newRow("smallest") << -32768;
    }

    void idsOutsideTheTablesFail() {
        QFETCH(int, botId);
        const qint16 id = qint16(botId);
        for (int m = 0; m < PluginContract::MemberCount; ++m) {
            const bool ok = CallEvent(plugin(), Member(m), id, "u", 2, "RATS", 10);
            QCOMPARE(ok, m == PluginContract::OnProfile);
        }
        QVERIFY(!WindowOf(id));
        QVERIFY(api.calls.isEmpty());
        // The last id there is still serves.
        QVERIFY(Call(plugin(), PluginContract::LoadForm, qint16(5665)));
        QVERIFY(Call(plugin(), PluginContract::OnTalk, qint16(5665), QByteArray("u"), 0,
                     QByteArray("m"), 0));
    }

    // The host core starting a bot whose plugin is Lumetta from its Plugins folder.
    void realHostLoadsLumetta() {
        TestProgram p;
        const QString to = p.folder() + QStringLiteral("/Plugins/Lumetta.dll");
        QVERIFY(QFile::link(BuiltPlugin(), to));
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "alpha"}, {"Plugin", "Lumetta"}}}));
        Core& core = p.start();
        auto obj = core.plugin(1);
        QVERIFY(obj);
        QCOMPARE(obj->object()->metaObject()->className(), "Lumetta::CLumetta");

        qint16 bot = 1;
        QByteArray user("bob"), msg("from the host");
        int flags = 0, ping = 30;
        QVERIFY(obj->call<PluginContract::OnTalk>(bot, user, flags, msg, ping));
        QVERIFY(obj->ShowDialog(bot));
        QCOMPARE(lines(PaneOf(1)), QStringList{"<bob> from the host"});

        // Typing test reaches the host's own console as this bot's plugin line.
        auto* box = WindowOf(1)->findChild<QComboBox*>(QStringLiteral("txtSendBNET"));
        QTest::keyClicks(box->lineEdit(), QStringLiteral("test"));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QVERIFY2(core.console.plainText().contains("(plugin-1): Hello, this is a test."),
                 qPrintable(core.console.plainText()));

        // An id the plugin cannot serve fails back to the host, which goes on.
        for (qint16 bad : {qint16(5666), qint16(-1)}) {
            QVERIFY(!obj->ShowDialog(bad));
            QVERIFY(!obj->call<PluginContract::OnTalk>(bad, user, flags, msg, ping));
        }
        QVERIFY(core.console.plainText().contains("failed in ShowDialog"));
        QVERIFY(obj->call<PluginContract::OnTalk>(bot, user, flags, msg, ping));
        QCOMPARE(lines(PaneOf(1)).size(), 2);
        WindowOf(1)->hide();
    }
};

QTEST_MAIN(tst_lumetta)
#include "moc_LumettaFixture.cpp"
#include "tst_lumetta.moc"
