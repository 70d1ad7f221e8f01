// The bots' sockets never go through a proxy they were not given: not one
// from the environment or the desktop, nor one set for the whole process.
#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include <connection/BotConnection.h>
#include <connection/ConnectPath.h>
#include <program/Core.h>

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// Where every proxy of the test points: it must never see a connection.
constexpr char kTrap[] = "127.0.42.10";
constexpr quint16 kTrapPort = 3128;

void setNoProxyAnywhere() {
    qunsetenv("all_proxy");
    qunsetenv("http_proxy");
    qunsetenv("ALL_PROXY");
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

} // namespace

class tst_noproxy : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { setNoProxyAnywhere(); }

    void botsGoDirectOrThroughTheirOwnSocks_data() {
        QTest::addColumn<QString>("proxy");
        QTest::newRow("environment, as the desktop's settings give it") << "environment";
        QTest::newRow("set for the whole process, as a plugin might") << "process";
    }
    void botsGoDirectOrThroughTheirOwnSocks() {
        QFETCH(QString, proxy);
        QTcpServer trap;
        QVERIFY(trap.listen(QHostAddress(QString::fromLatin1(kTrap)), kTrapPort));
        int trapped = 0;
        connect(&trap, &QTcpServer::newConnection, &trap, [&] {
            while (QTcpSocket* s = trap.nextPendingConnection()) {
                ++trapped;
                s->abort();
            }
        });
        const QByteArray at = QByteArray(kTrap) + ":" + QByteArray::number(kTrapPort);
        if (proxy == "environment") {
            qputenv("all_proxy", "socks5://" + at);
            qputenv("ALL_PROXY", "socks5://" + at);
            qputenv("http_proxy", "http://" + at);
            QNetworkProxyFactory::setUseSystemConfiguration(true);
        } else {
            QNetworkProxy::setApplicationProxy(
                QNetworkProxy(QNetworkProxy::Socks5Proxy, QString::fromLatin1(kTrap), kTrapPort));
        }

        LocalRealmOptions o;
        o.address = QHostAddress(QStringLiteral("127.0.42.11"));
        o.bnlsPassword = "qwerty";
        o.quiet = true;
        LocalRealm realm(o);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        FakePeer socks(FakePeer::Kind::Raw, QStringLiteral("127.0.42.12"), 1080);
        QVERIFY(socks.listening());

        TestProgram p;
        p.installRecorder();
        p.writeFile("Quorvil.ini", "[Program]\r\nBNLSPassword=qwerty\r\n");
        const QByteArray common = "Password=pw\r\nCDkey=1234567890123\r\nServer=127.0.42.11\r\n"
                                  "Home=Op Direct\r\nProduct=RATS\r\nPlugin=Recorder\r\n";
        p.writeFile("Config.ini",
                    "[1]\r\nUsername=direct\r\nBNLS=127.0.42.11\r\n" + common +
                        "[2]\r\nUsername=socks\r\nBNLS=127.0.42.11\r\n" + common +
                        "UseSOCKS=1\r\nSOCKSType=4\r\nSOCKSServer=127.0.42.12\r\nSOCKSPort=1080\r\n"
                        "[3]\r\nUsername=named\r\nBNLS=quorvil-peer.invalid\r\n" +
                        common);
        // The bots' sockets are the network loop's own, which knows of no
        // proxy: what goes where is seen at the trap.
        Core& core = p.start();

        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        ConnectPath::ConnectBot(core.net, 2, ConnectPath::Wording::Command);
        // A proxy would be handed a host name unresolved: here the name is
        // looked up, and fails.
        ConnectPath::ConnectBot(core.net, 3, ConnectPath::Wording::Command);
        QTRY_COMPARE_WITH_TIMEOUT(core.botList.text(1, BotListModel::Status),
                                  QByteArray("In Channel"), 10000);
        // The bot's own SOCKS 4 request reached its own proxy, and nothing else did.
        QVERIFY(socks.waitForFrames(1));
        QVERIFY(socks.raw().startsWith(QByteArray::fromHex("040117e07f002a0b")));
        QTRY_VERIFY_WITH_TIMEOUT(
            core.console.plainText().contains("named could not connect to BNLS"), 15000);
        QCOMPARE(trapped, 0);
    }
};

QTEST_MAIN(tst_noproxy)
#include "tst_noproxy.moc"
