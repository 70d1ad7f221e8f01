// Whole logons of the program against the local realm, as against a real
// server and BNLS: new accounts, Warcraft III: TFT on both logons, refusals.
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include <connection/BotConnection.h>
#include <connection/ConnectPath.h>
#include <connection/LogonWatch.h>

#include <QSignalSpy>
#include <QTest>

namespace {

struct Rig {
    TestProgram p;
    LocalRealm realm;
    bool started = false;

    // One bot a (product, account) pair, all on the BNLS road.
    Rig(const char* address, const QList<QPair<QByteArray, QByteArray>>& bots,
        const LocalRealmOptions& options, const QByteArray& settings = {})
        : realm(options) {
        p.writeFile("Quorvil.ini",
                    "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=qwerty\r\n" + settings);
        QByteArray config;
        for (int i = 0; i < bots.size(); ++i)
            config += "[" + QByteArray::number(i + 1) + "]\r\nUsername=" + bots[i].second +
                      "\r\nPassword=pw\r\nCDkey=1234567890123\r\nProduct=" + bots[i].first +
                      "\r\nServer=" + address + "\r\nBNLS=" + address + "\r\nHome=Roads\r\n";
        p.writeFile("Config.ini", config);
        if (!realm.start())
            return;
        p.start();
        started = true;
    }
    static LocalRealmOptions options(const char* address) {
        LocalRealmOptions o;
        o.address = QHostAddress(QString::fromLatin1(address));
        o.bnlsPassword = "qwerty";
        o.quiet = true;
        o.pingIntervalMs = 0;
        // Look at version bytes and keys as a real server does.
        o.strictCheck = true;
        o.requireAccounts = true;
        return o;
    }
    Core& core() { return p.core(); }
    QByteArray status(int row) { return core().botList.text(row, BotListModel::Status); }
    bool allInChannel() {
        for (int r = 1; r <= core().rowCount(); ++r)
            if (status(r) != "In Channel")
                return false;
        return true;
    }
};

} // namespace

class tst_realmroads : public QObject {
    Q_OBJECT
  private slots:
    // New bots of every logon each create their own account and come in on
    // their first connection.
    void everyNewBotCreatesItsAccountAndLogsOn() {
        const char* address = "127.0.21.30";
        Rig rig(address,
                {{"RATS", "new1"},
                 {"3RAW", "new2"},
                 {"PX3W", "new3"},
                 {"RATS", "new4"},
                 {"3RAW", "new5"},
                 {"NB2W", "new6"}},
                Rig::options(address));
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        QSignalSpy created(&rig.realm, &LocalRealm::accountCreated);
        QSignalSpy connected(&rig.realm, &LocalRealm::clientConnected);
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.allInChannel(), qPrintable(rig.core().console.plainText()),
                                  20000);
        QCOMPARE(created.size(), 6);
        QCOMPARE(connected.size(), 6);
        for (int bot = 1; bot <= 6; ++bot)
            QVERIFY(rig.core().net.createAccountTried(bot));
        QCOMPARE(rig.core().console.plainText().count("created the account"), 3);
    }

    // Warcraft III: TFT through BNLS (product 8), on an account Warcraft III
    // made on its NLS road: the server names NLS, and the bot follows.
    void tftLogsOnToAnAccountMadeByWarcraft3() {
        const char* address = "127.0.21.31";
        Rig rig(address, {{"3RAW", "shared"}, {"PX3W", "shared"}}, Rig::options(address));
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        ConnectPath::ConnectBot(rig.core().net, 1, ConnectPath::Wording::Command);
        QTRY_COMPARE_WITH_TIMEOUT(rig.status(1), QByteArray("In Channel"), 15000);
        QVERIFY(rig.realm.hasAccount("shared"));
        ConnectPath::ConnectBot(rig.core().net, 2, ConnectPath::Wording::Command);
        QTRY_VERIFY2_WITH_TIMEOUT(rig.status(2) == "In Channel",
                                  qPrintable(rig.core().console.plainText()), 15000);
        QCOMPARE(rig.core().console.plainText().count("Logged on as shared"), 2);
        QVERIFY(!rig.core().console.plainText().contains("Logon failed"));
    }

    // A slow server is a fault, not a refusal: an answer later than the
    // deadline closes the bot and tries it again, one in time lets it in.
    void slowAnswersAreWaitedForOrRetried_data() {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("inTime");
        QTest::newRow("slow, in time") << 500 << true;
        QTest::newRow("later than the deadline") << 1500 << false;
    }
    void slowAnswersAreWaitedForOrRetried() {
        QFETCH(int, delayMs);
        QFETCH(bool, inTime);
        const char* address = "127.0.21.33";
        LocalRealmOptions o = Rig::options(address);
        o.requireAccounts = false;
        o.answerDelayMs = delayMs;
        Rig rig(address, {{"RATS", "patient"}}, o, "LogonTimeout=1\r\nRetryDelay=0.2\r\n");
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        QSignalSpy connected(&rig.realm, &LocalRealm::clientConnected);
        ConnectPath::ConnectBot(rig.core().net, 1, ConnectPath::Wording::Command);
        if (inTime) {
            QTRY_COMPARE_WITH_TIMEOUT(rig.status(1), QByteArray("In Channel"), 10000);
            QCOMPARE(connected.size(), 1);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(connected.size() >= 2, 10000);
        QVERIFY(rig.core().console.plainText().contains(
            "patient did not reach chat within 1 s (waiting for the server's version challenge); "
            "closed, next try in 0.2 s."));
    }

    // A server that refuses the logon is not asked again: no deadline, no retry.
    void refusedLogonIsNotRetried() {
        const char* address = "127.0.21.32";
        LocalRealmOptions o = Rig::options(address);
        o.requireAccounts = false;
        o.refuseLogonStatus = 6;
        Rig rig(address, {{"RATS", "closed1"}, {"3RAW", "closed2"}}, o,
                "LogonTimeout=0.5\r\nRetryDelay=0.2\r\n");
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        QSignalSpy connected(&rig.realm, &LocalRealm::clientConnected);
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY(rig.status(1) == "Logon Refused" && rig.status(2) == "Logon Refused");
        QTest::qWait(1200);
        QCOMPARE(connected.size(), 2);
        QVERIFY(rig.core().console.plainText().contains("closed1's logon was refused (status 6)."));
        QVERIFY(rig.core().console.plainText().contains("closed2's logon was refused (status 6)."));
        QVERIFY(!rig.core().console.plainText().contains("next try"));
        QVERIFY(!rig.core().net.connection(1)->inLogon() &&
                !rig.core().net.connection(2)->inLogon());
    }
};

QTEST_MAIN(tst_realmroads)
#include "tst_realmroads.moc"
