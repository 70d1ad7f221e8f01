// What a hostile server can do to the console over a real connection: text
// with line breaks cannot make a line of its own, and a flood of packets the
// program does not know leaves a bounded log of short lines.
#include <chat/ChatRig.h>

#include <program/API.h>

#include <QRegularExpression>

using Wire::bnet;
using Wire::dword;
using Wire::nt;

namespace {

const QByteArray kForged = "hi\r\n[00:00:00] <Admin> FAKE LINE";

// The forged text stays inside the one line the program began, its line
// break shown as marks; every line still begins with the program's stamp.
void checkNotForged(Console& con) {
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList lines = con.plainText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.takeLast(), QString());
    int forged = 0;
    for (const QString& line : lines) {
        QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        if (line.contains(QLatin1String("FAKE LINE"))) {
            ++forged;
            QVERIFY2(line.contains(QStringLiteral("hi\u240D\u240A[00:00:00] <Admin> FAKE LINE")),
                     qPrintable(line));
        }
    }
    QCOMPARE(forged, 1);
    // The view shows the same: one block per line, the forged text inside one.
    QTextDocument* doc = con.document();
    QCOMPARE(doc->blockCount(), con.lineCount() + 1);
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().contains(QLatin1String("FAKE LINE")))
            QVERIFY2(stamp.match(b.text()).hasMatch() &&
                         b.text().contains(QStringLiteral("hi\u240D\u240A[")),
                     qPrintable(b.text()));
}

} // namespace

class tst_consolefeed : public QObject {
    Q_OBJECT
  private slots:
    void serverTextCannotForgeALine_data() {
        QTest::addColumn<quint8>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("address");
        QTest::newRow("message box") << quint8(0x19) << dword(0) + nt(kForged) << "127.0.0.183";
        QTest::newRow("unique name")
            << quint8(0x0A) << nt(kForged) + nt("RATS 0 0 0 0 0 0 0 0 RATS") + nt("a")
            << "127.0.0.184";
        QTest::newRow("ad banner")
            << quint8(0x15)
            << dword(1) + dword(0) + dword(0) + dword(0) + nt(kForged) + nt("http://x")
            << "127.0.0.185";
    }
    void serverTextCannotForgeALine() {
        QFETCH(quint8, id);
        QFETCH(QByteArray, body);
        QFETCH(QString, address);
        ChatRig rig(address, {{{"Username", "a"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        rig.server->sendBnet(id, body, conn);
        QTRY_VERIFY(rig.core->console.plainText().contains(QLatin1String("FAKE LINE")));
        checkNotForged(rig.core->console);
    }

    // A plugin that passes on what it was told goes through the Host API.
    void pluginTextCannotForgeALine() {
        ChatRig rig(QStringLiteral("127.0.0.186"), {{{"Username", "a"}}});
        API api(*rig.core);
        qint16 id = 1;
        api.WriteConsole(kForged, id);
        checkNotForged(rig.core->console);
        QVERIFY(rig.core->console.plainText().contains(
            QStringLiteral("(plugin-1): hi\u240D\u240A[00:00:00] <Admin> FAKE LINE\r\n")));
    }

    // Thousands of unknown packets, some of 30 KB: every one is reported, on
    // two short lines, and the log keeps only the newest lines.
    void floodOfUnknownPacketsStaysBounded() {
        const QString address = QStringLiteral("127.0.0.187");
        ChatRig rig(address, {{{"Username", "a"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        const int packets = Console::kMaxLines * 2;
        QByteArray stream;
        for (int i = 0; i < packets; ++i) {
            const bool big = i % 500 == 0;
            stream += bnet(0x99, QByteArray(big ? 30000 : 200, char(i)));
        }
        stream += bnet(0x98, QByteArray(30000, 'z'));
        rig.server->send(stream, conn);
        Console& con = rig.core->console;
        QTRY_VERIFY_WITH_TIMEOUT(con.plainText().contains(QLatin1String("Unhandled Packet: 0x98")),
                                 60000);
        QTRY_VERIFY(con.plainText().endsWith(QLatin1String(" ... (30004 bytes)\r\n")));

        QVERIFY2(con.lineCount() <= Console::kMaxLines,
                 qPrintable(QString::number(con.lineCount())));
        QVERIFY(con.plainText().size() <= Console::kMaxChars);
        QVERIFY(con.document()->characterCount() <= Console::kMaxChars + 1);
        QCOMPARE(con.document()->blockCount(), con.lineCount() + 1);
        // Short dumps: the first 64 bytes, then the length when there is more.
        const QStringList lines = con.plainText().split(QStringLiteral("\r\n"));
        int dumps = 0;
        for (const QString& line : lines) {
            if (!line.startsWith(QLatin1Char('[')) ||
                !line.mid(11).startsWith(QLatin1String(" FF ")))
                continue;
            ++dumps;
            QVERIFY2(line.size() <= 11 + 64 * 3 + 24, qPrintable(line));
            QVERIFY2(line.endsWith(QLatin1String(" bytes)")), qPrintable(line));
        }
        QVERIFY(dumps >= Console::kMaxLines * 9 / 10 / 2 - 1);
        QVERIFY(lines.contains(QRegularExpression(QStringLiteral(
            "^\\[..:..:..\\]  FF 99 34 75( [0-9A-F]{2}){60} \\.\\.\\. \\(30004 bytes\\)$"))));
    }
};

QTEST_MAIN(tst_consolefeed)
#include "tst_consolefeed.moc"
