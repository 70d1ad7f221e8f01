// The real host core with the real Lumetta library against the local realm.
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include <connection/ConnectPath.h>
#include <platform/Component.h>
#include <plugins/PluginContract.h>
#include <plugins/PluginObject.h>
#include <program/API.h>

#include <QApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextEdit>

namespace {

// A SOCKS 4 proxy that really relays: one request, a grant, then bytes both ways.
class RelayProxy : public QObject {
  public:
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    RelayProxy(const QString& address, quint16 port) {
        m_server.listen(QHostAddress(address), port);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = m_server.nextPendingConnection())
                serve(in);
        });
    }
    // Set by the first connection only and left alone by later ones, so a test can compare it byte
    // for byte.
    QByteArray firstRequest;

  private:
    // The outgoing socket is a child of the incoming one and is deleted with it. Its state doubles
    // as the phase: unconnected means the request is still to come, anything else means bytes are
    // to be relayed.
    void serve(QTcpSocket* in) {
        auto* out = new QTcpSocket(in);
        connect(in, &QTcpSocket::readyRead, in, [this, in, out] {
            if (out->state() == QAbstractSocket::UnconnectedState) {
                // Eight fixed bytes and the zero that ends an empty user id make nine.
                const QByteArray req = in->read(9);
                if (firstRequest.isEmpty())
                    firstRequest = req;
                // Going through quint8 keeps bytes above 127 positive: 7f 00 00 9a gives
                // 127.0.0.154.
                const QString host = QStringLiteral("%1.%2.%3.%4")
                                         .arg(quint8(req[4]))
                                         .arg(quint8(req[5]))
                                         .arg(quint8(req[6]))
                                         .arg(quint8(req[7]));
                // The port comes high byte first: 17 e0 is 0x17e0, or 6112.
                const quint16 port = quint16(quint8(req[2]) << 8 | quint8(req[3]));
                out->connectToHost(host, port);
                // The grant, 5a in the second byte, waits for the outgoing connection, so the
                // client sends nothing on before there is somewhere to relay it.
                connect(out, &QTcpSocket::connected, in,
                        [in] { in->write(QByteArray::fromHex("005a000000000000")); });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                return;
            }
            out->write(in->readAll());
        });
    }
    QTcpServer m_server;
};

// Writes one section per bot, numbered from 1, with the realm's address for both servers. The
// extra text lands at the end of every section, so it needs its own line breaks.
QByteArray config(int bots, const QByteArray& address, const QByteArray& extra = {}) {
    QByteArray out;
    // Handed out in turn: bot 6 gets the last and bot 7 the first again, so twenty bots cover them
    // all.
    const char* products[] = {"RATS", "PXES", "NB2W", "VD2D", "3RAW", "PX3W"};
    for (int i = 1; i <= bots; ++i)
        out += "[" + QByteArray::number(i) + "]\r\nUsername=e2e" + QByteArray::number(i) +
               "\r\nPassword=pw" + QByteArray::number(i) +
               "\r\nCDkey=1234567890123\r\nServer=" + address + "\r\nBNLS=" + address +
               "\r\nHome=Op E2E\r\nProduct=" + products[(i - 1) % 6] + "\r\nPlugin=Lumetta\r\n" +
               extra;
    return out;
}

// The realm is declared after the program and is therefore destroyed before it.
struct Rig {
    TestProgram p;
    LocalRealm realm;
    bool started = false; // the realm listens and the program has started
    Rig(const QString& address, int bots, const QByteArray& extra = {}) : realm(options(address)) {
        p.installPlugin(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                        QStringLiteral("Lumetta.dll"));
        // The password must be the one set in options(), or the realm and the program would not
        // agree.
        p.writeFile("Quorvil.ini", "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=qwerty\r\n");
        p.writeFile("Config.ini", config(bots, address.toLatin1(), extra));
        // A test checks `started`: a failed check here would only leave the constructor.
        if (!realm.start())
            return;
        // Started last, once the plugin and both ini files are in place and the realm is
        // listening.
        p.start();
        started = true;
    }
    // Static because the constructor calls it while the realm is still being initialised.
    static LocalRealmOptions options(const QString& address) {
        LocalRealmOptions o;
        o.address = QHostAddress(address);
        o.bnlsPassword = "qwerty";
        o.quiet = true;
        return o;
    }
    Core& core() { return p.core(); }
    // In the home channel, not merely in the first one a logon lands in.
    bool allInChannel() {
        // Rows count from 1. The channel must match the Home that config() writes.
        for (int r = 1; r <= core().rowCount(); ++r)
            if (core().botList.text(r, BotListModel::Status) != "In Channel" ||
                core().botList.text(r, BotListModel::Channel) != "Op E2E")
                return false;
        return true;
    }
};

// The pane of the one bot whose window is shown: every other window is hidden first.
QString chatTextOf(Core& core, qint16 botId) {
    // With these hidden, the one visible window found further down has to be the one ShowDialog
    // brought up.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle().startsWith(QLatin1String("Lumetta Plugin")))
            w->hide();
    // A bot without a plugin, or a dialog that is refused, gives an empty text.
    auto plugin = core.plugin(botId);
    if (!plugin || !plugin->ShowDialog(botId))
        return {};
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith(QLatin1String("Lumetta Plugin")))
            if (auto* pane = w->findChild<QTextEdit*>(QStringLiteral("rtbChat")))
                return pane->toPlainText();
    return {};
}

} // namespace

// Each test takes loopback addresses of its own, so no realm or proxy has to share an address and
// port with one from another test.
class tst_e2e : public QObject {
    Q_OBJECT
  private slots:
    void connectAllBringsTwentyBotsIntoTheChannel() {
        Rig rig("127.0.0.150", 20);
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY_WITH_TIMEOUT(rig.allInChannel(), 30000);
        // Asks the realm as well, so the result doesn't rest on the bot list alone.
        QCOMPARE(rig.realm.channelMembers("Op E2E").size(), 20);
        QVERIFY(rig.core().console.plainText().contains("Logged on as e2e1"));
        QVERIFY(!rig.core().console.plainText().contains("could not be created"));
        QVERIFY(rig.core().plugin(20));
        for (int r = 1; r <= 20; ++r)
            QCOMPARE(rig.core().botList.text(r, BotListModel::Channel), QByteArray("Op E2E"));
    }

    void aLineFromOneBotShowsInAnothersWindow() {
        Rig rig("127.0.0.151", 2);
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY_WITH_TIMEOUT(rig.allInChannel(), 20000);
        QTest::qWait(100);
        // Bot 1 talks through its Host API, as its plugin's send box does.
        API api(rig.core());
        QByteArray text = "hello from one";
        qint16 one = 1;
        api.SendText(text, one);
        qint16 two = 2;
        // The pane is read anew on every try, since the line has to travel through the realm to
        // reach bot 2.
        QTRY_VERIFY2(chatTextOf(rig.core(), two).contains("<e2e1> hello from one"),
                     qPrintable(chatTextOf(rig.core(), two)));
        // Bot 1's own window has its line through OnMeTalk, and bot 2's line is not there.
        const QString own = chatTextOf(rig.core(), one);
        QVERIFY(own.contains("<e2e1> hello from one"));
        QVERIFY(own.contains("Joined Channel: Op E2E"));
    }

    void aDroppedConnectionIsReportedOnce() {
        Rig rig("127.0.0.152", 2);
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY_WITH_TIMEOUT(rig.allInChannel(), 20000);
        // The realm's side closes the connection, so for the bot it comes unasked.
        QVERIFY(rig.realm.dropClient("e2e2"));
        QTRY_COMPARE_WITH_TIMEOUT(
            rig.core().console.plainText().count("was disconnected unexpectedly."), 1, 5000);
        // The wait above ends at the first report; this pause gives a second one time to turn up
        // before the recount.
        QTest::qWait(1500);
        QCOMPARE(rig.core().console.plainText().count("was disconnected unexpectedly."), 1);
        QVERIFY(rig.core().console.plainText().contains("e2e2 was disconnected unexpectedly."));
        // Bot 1 must not be touched by the loss of bot 2's connection.
        QCOMPARE(rig.core().botList.text(1, BotListModel::Status), QByteArray("In Channel"));
    }

    void throughASocks4Proxy() {
        // Listens before the rig exists, at the address and port named in the bot's SOCKS settings
        // below.
        RelayProxy proxy("127.0.0.153", 1080);
        Rig rig("127.0.0.154", 1,
                "UseSOCKS=1\r\nSOCKSType=4\r\nSOCKSServer=127.0.0.153\r\nSOCKSPort=1080\r\n");
        QVERIFY2(rig.started, qPrintable(rig.realm.errorString()));
        QVERIFY(rig.core().bot(1).UseSOCKS);
        ConnectPath::ConnectAll(rig.core().net);
        QTRY_VERIFY_WITH_TIMEOUT(rig.allInChannel(), 20000);
        QCOMPARE(proxy.firstRequest, QByteArray::fromHex("040117e07f00009a00"));
        const QString log = rig.core().console.plainText();
        QVERIFY(log.contains("e2e1 has connected to SOCKS"));
        // A missing BNCS line would give -1 on the right and fail, so this also proves that the
        // line is there.
        QVERIFY(log.indexOf("e2e1 has connected to SOCKS") <
                log.indexOf("e2e1 has connected to BNCS"));
    }
};

QTEST_MAIN(tst_e2e)
#include "tst_e2e.moc"
