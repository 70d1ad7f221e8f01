// Bots against the local realm with a real server's habits: a flood quota on
// what they say, and connections dropped all at once as in a restart.
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include <connection/BotConnection.h>
#include <connection/ConnectPath.h>
#include <connection/Disconnect.h>
#include <connection/modBNET.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <set>

namespace {

constexpr char kAddress[] = "127.0.21.20";

struct Rig {
    TestProgram p;
    LocalRealm realm;
    bool started = false;

    Rig(int bots, const LocalRealmOptions& options, const QByteArray& settings) : realm(options) {
        p.writeFile("Quorvil.ini",
                    "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=qwerty\r\nLogonTimeout=20\r\n" +
                        settings);
        QByteArray config;
        for (int i = 1; i <= bots; ++i)
            config +=
                "[" + QByteArray::number(i) + "]\r\nUsername=pace" + QByteArray::number(i) +
                "\r\nPassword=pw\r\nCDkey=1234567890123\r\nProduct=RATS\r\nServer=" + kAddress +
                "\r\nBNLS=" + kAddress + "\r\nHome=Pace\r\n";
        p.writeFile("Config.ini", config);
        if (!realm.start())
            return;
        p.start();
        started = true;
    }
    static LocalRealmOptions options() {
        LocalRealmOptions o;
        o.address = QHostAddress(QString::fromLatin1(kAddress));
        o.bnlsPassword = "qwerty";
        o.quiet = true;
        o.pingIntervalMs = 0;
        return o;
    }
    Core& core() { return p.core(); }
    QByteArray status(int row) { return core().botList.text(row, BotListModel::Status); }
    bool inChannel(int row) {
        return status(row) == "In Channel" &&
               core().botList.text(row, BotListModel::Channel) == "Pace";
    }
};

} // namespace

class tst_withrealm : public QObject {
    Q_OBJECT
  private slots:
    // A plugin's 30-line answer reaches the channel whole and in order under
    // the realm's quota, and the bot stays connected. Quota and pace are both
    // quicker than the defaults (a 0.8 s window, a line every 0.35 s) so the
    // test is short, with room for 0.6 s of bunching on a loaded machine.
    void thirtyLinesPassTheQuotaWholeAndInOrder() {
        LocalRealmOptions o = Rig::options();
        o.quotaLines = 5;
        o.quotaWindowMs = 800;
        Rig rig(1, o, "ChatBurst=1\r\nChatLineDelay=0.35\r\n");
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        QSignalSpy relayed(&rig.realm, &LocalRealm::chatRelayed);
        ConnectPath::ConnectBot(rig.core().net, 1, ConnectPath::Wording::Command);
        QTRY_VERIFY_WITH_TIMEOUT(rig.inChannel(1), 15000);
        for (int i = 1; i <= 30; ++i)
            modBNET::SendChatText(rig.core().net, "answer " + QByteArray::number(i) + " of 30", 1);
        QVERIFY(rig.core().console.plainText().contains("pace1 has 21 chat lines waiting"));
        QTRY_COMPARE_WITH_TIMEOUT(relayed.size(), 30, 30000);
        for (int i = 0; i < 30; ++i)
            QCOMPARE(relayed[i][2].toByteArray(), "answer " + QByteArray::number(i + 1) + " of 30");
        QCOMPARE(rig.realm.clientCount(), 1);
        QCOMPARE(rig.core().net.connection(1)->state(BotLink::Bnet),
                 QAbstractSocket::ConnectedState);
        QVERIFY(rig.inChannel(1));
    }

    // A restart drops every bot at once: each one the user did not close
    // shows that it waits, comes back by itself at its own moment, and is in
    // its channel again; the one the user closed stays closed.
    void botsDroppedTogetherComeBackSpreadOut() {
        Rig rig(6, Rig::options(), "RetryDelay=0.6\r\n");
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY_WITH_TIMEOUT(rig.inChannel(1) && rig.inChannel(2) && rig.inChannel(3) &&
                                     rig.inChannel(4) && rig.inChannel(5) && rig.inChannel(6),
                                 20000);
        Disconnect::DisconnectBot(rig.core().net, 6);
        QTRY_COMPARE(rig.realm.clientCount(), 5);

        QSignalSpy states(&rig.core().net, &BotConnections::statusChanged);
        QCOMPARE(rig.realm.dropAllClients(), 5);
        QTRY_COMPARE(rig.core().console.plainText().count("was disconnected unexpectedly."), 5);
        std::set<int> waits;
        for (int bot = 1; bot <= 5; ++bot)
            waits.insert(rig.core().net.connection(bot)->retryInterval());
        // The first delay plus up to half of it again, not the same for all.
        QVERIFY2(waits.size() > 1, "every bot waits alike");
        QVERIFY(*waits.begin() >= 600 && *waits.rbegin() <= 900);
        bool shown = false;
        for (const QList<QVariant>& s : states)
            shown |= s[1].toByteArray() == "Reconnecting in 1 s";
        QVERIFY(shown);
        QTRY_VERIFY_WITH_TIMEOUT(rig.inChannel(1) && rig.inChannel(2) && rig.inChannel(3) &&
                                     rig.inChannel(4) && rig.inChannel(5),
                                 20000);
        QCOMPARE(rig.realm.clientCount(), 5);
        QCOMPARE(rig.status(6), QByteArray("Disconnected"));
        QCOMPARE(rig.core().console.plainText().count("was disconnected unexpectedly."), 5);
    }
};

QTEST_MAIN(tst_withrealm)
#include "tst_withrealm.moc"
