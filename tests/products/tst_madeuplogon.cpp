// The made-up product of MadeUpProduct.h logging on through the real logon
// code, built with its row (MadeUpLayers.cmake), against loopback BNLS and
// Battle.net peers: every fact the logon takes from a product comes from
// that one row. A code the table does not know would ask BNLS for product 0,
// send one key, choose no NLS revision and take the older proof.

#include "connection/BotConnections.h"
#include "connection/ConnectPath.h"
#include "connection/SocketEvents.h"
#include "events/BnetBot.h"
#include "plugins/PluginSet.h"
#include "registry/Registry.h"

#include <logon/LogonPeers.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One run of the connection layer, wired as the program wires it.
struct Run {
    QTemporaryDir folder;
    Registry registry{folder.path(), nullptr};
    PluginSet plugins;
    BnetBot chat{registry, plugins};
    BotConnections net{registry, plugins, chat};

    // Bot 1 of the made-up product, both of its servers on `address`.
    BotConnection& bot(const QByteArray& address, bool hashing) {
        SocketEvents::Wire(net);
        QObject::connect(&net, &BotConnections::statusChanged, &registry, &Registry::setStatus);
        BotRecord& b = registry.bot(1);
        b.Username = "tester";
        b.Password = "secret";
        b.CDkey = "1111222233334";
        b.CDkey2 = "5555666677778";
        b.Product = "QVRL";
        b.Server = address;
        b.BNLSServer = address;
        b.Hashing = hashing;
        registry.botList.appendRow(0, "tester", address, {});
        registry.setRowToBot(1, 1);
        registry.setBotToRow(1, 1);
        registry.setBotCount(1);
        registry.settings.BNLSPassword = "qwerty";
        return *net.create(1);
    }
};

} // namespace

using LogonWire::bnlsBody;
using LogonWire::body;

class tst_madeuplogon : public QObject {
    Q_OBJECT
  private slots:
    void logsOnThroughBnls();
    void localRoadTakesItsFilesAndVersionByte();
};

void tst_madeuplogon::logsOnThroughBnls() {
    const QString address = QStringLiteral("127.0.0.97");
    LogonServers peers(address);
    QVERIFY(peers.listening());
    // A logon type of neither proof, so the product decides.
    peers.script.logonType = 1;
    FakePeer& bnls = peers.bnls;
    FakePeer& bnet = peers.bnet;
    Run run;
    ConnectPath::ConnectBot(run.bot(address.toLatin1(), false), ConnectPath::Wording::Command);
    QTRY_VERIFY(run.registry.console.plainText().contains("Logon passed."));

    // BNLS is asked for the row's product, and its NLS revision is chosen
    // before Battle.net is even reached (the server left the choice open).
    QCOMPARE(bnlsBody(bnls.lastFrame(0x10)), Wire::dword(99));
    QCOMPARE(bnls.count(0x0D), 1);
    QCOMPARE(bnls.ids().indexOf(0x0D), bnls.ids().indexOf(0x10) + 1);
    QCOMPARE(bnlsBody(bnls.lastFrame(0x09)).left(4), Wire::dword(99));

    // The product's code goes out as it is, with the version byte BNLS gave.
    QCOMPARE(body(bnet.lastFrame(0x50)).mid(0, 16),
             Wire::dword(0) + "68XIQVRL" + Wire::dword(0xD3));

    // Two keys: both hashed by BNLS, both in SID_AUTH_CHECK.
    QCOMPARE(bnls.count(0x01), 0);
    QVERIFY(bnls.lastFrame(0x0C).contains("1111222233334") &&
            bnls.lastFrame(0x0C).contains("5555666677778"));
    const QByteArray check = body(bnet.lastFrame(0x51));
    QCOMPARE(Wire::dwordAt(check, 12), 2u);
    QVERIFY(check.contains(QByteArray(36, 'K')) && check.contains(QByteArray(36, 'L')));

    // The NLS account logon, not the older proof, and chat entered as the product.
    QCOMPARE(bnls.count(0x02), 1);
    QCOMPARE(bnet.count(0x53), 1);
    QCOMPARE(bnet.count(0x54), 1);
    QCOMPARE(bnet.count(0x3A), 0);
    QTRY_COMPARE(bnet.count(0x0B), 1);
    QCOMPARE(body(bnet.lastFrame(0x0B)), QByteArray("QVRL"));
}

void tst_madeuplogon::localRoadTakesItsFilesAndVersionByte() {
    const QString address = QStringLiteral("127.0.0.98");
    FakePeer bnet(FakePeer::Kind::Bnet, address, 6112);
    QVERIFY(bnet.listening());
    Run run;
    BotConnection& c = run.bot(address.toLatin1(), true);

    // Without the row's hash folder there is no connect, and the line names it.
    ConnectPath::ConnectBot(c, ConnectPath::Wording::Command);
    QVERIFY(run.registry.console.plainText().contains(run.folder.path() + "/QVTG"));
    QCOMPARE(bnet.connectionCount(), 0);

    QVERIFY(QDir(run.folder.path()).mkdir(QStringLiteral("QVTG")));
    for (const char* name : {"qvtest.exe", "qvstorm.dll", "qvnet.snp"}) {
        QFile f(run.folder.path() + "/QVTG/" + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    ConnectPath::ConnectBot(c, ConnectPath::Wording::Command);
    QVERIFY(bnet.waitForFrame(0x50));
    QCOMPARE(body(bnet.lastFrame(0x50)).mid(4, 12), "68XIQVRL" + Wire::dword(0x77));
    QCOMPARE(run.registry.HashFiles.HashFile1, run.folder.path() + "/QVTG/qvtest.exe");
}

QTEST_MAIN(tst_madeuplogon)
#include "tst_madeuplogon.moc"
