// What a hostile or merely chatty peer makes of the console: one short line
// per thing it says, never a page.
#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/ConnectPath.h>
#include <connection/modBNET.h>
#include <program/Core.h>

#include <QTest>
#include <QTextBlock>

namespace {

QStringList lines(Core& core) {
    QStringList out = core.console.plainText().split(QStringLiteral("\r\n"));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    for (QString& l : out)
        l = l.mid(11); // past the stamp
    return out;
}

} // namespace

class tst_consolelines : public QObject {
    Q_OBJECT
  private slots:
    // A proxy answering with hundreds of kilobytes of no known reply: each
    // arrival is one line of its first bytes and its length.
    void aFloodingProxyGetsShortLines() {
        TestProgram p;
        p.writeFile("STAR/starcraft.exe", "x");
        p.writeFile("STAR/storm.dll", "x");
        p.writeFile("STAR/battle.snp", "x");
        FakePeer proxy(FakePeer::Kind::Raw, "127.0.42.20", 1080);
        p.writeFile("Config.ini",
                    "[1]\r\nUsername=p\r\nServer=127.0.0.1\r\nProduct=RATS\r\nUseSOCKS=1\r\n"
                    "SOCKSType=4\r\nSOCKSServer=127.0.42.20\r\nSOCKSPort=1080\r\n");
        Core& core = p.start();
        core.bot(1).Hashing = true;
        ConnectPath::ConnectBot(core.net, 1, ConnectPath::Wording::Command);
        QTRY_COMPARE(proxy.raw().size(), 9);
        const QByteArray flood = QByteArray::fromHex("005d") + QByteArray(546000 - 2, 'A');
        proxy.send(flood);
        // Every byte of it is shown as a line of its own arrival, however it was cut.
        qint64 told = 0;
        QTRY_VERIFY([&] {
            told = 0;
            for (const QString& l : lines(core)) {
                const qsizetype at = l.indexOf(QLatin1String(" ... ("));
                if (at >= 0)
                    told += l.mid(at + 6).section(QLatin1Char(' '), 0, 0).toLongLong();
            }
            return told >= 546000 - 64; // a last piece may be short enough to show whole
        }());
        const QString first = lines(core).filter(QStringLiteral("AAAA")).first();
        QCOMPARE(first.left(64 + 6),
                 QChar(0x2400) + QStringLiteral("]") + QString(62, QLatin1Char('A')) + " ... (");
        for (const QString& l : lines(core))
            QVERIFY2(l.size() <= 64 + 30, qPrintable(l.left(100)));
        QCOMPARE(core.botList.text(1, BotListModel::Status), QByteArray("Connected to SOCKS"));
    }

    // The server's request for an e-mail address, as a real server sends it
    // right after the logon: one plain line about the bot, not a dump.
    void theEmailRequestIsOneLine() {
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nUsername=mail\r\nServer=127.0.0.1\r\nProduct=RATS\r\n");
        Core& core = p.start();
        const qsizetype before = lines(core).size();
        modBNET::ParseBnetPacket(core.net, QByteArray::fromHex("ff590400"), 1);
        QCOMPARE(lines(core).mid(before),
                 QStringList("mail was asked to register an e-mail address; none is sent."));
        // The stamp in white, the message in yellow.
        const QTextBlock last = core.console.document()->lastBlock().previous();
        QTextBlock::iterator it = last.begin();
        QVERIFY(!(++it).atEnd());
        QCOMPARE(it.fragment().charFormat().foreground().color(), Console::toColor(Colors::Yellow));
    }
};

QTEST_MAIN(tst_consolelines)
#include "tst_consolelines.moc"
