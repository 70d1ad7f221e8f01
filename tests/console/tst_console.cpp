// Console lines: stamp, colours, line ends, always appended at the end; lines
// written in one turn land in one edit; the log stays bounded; received text
// stays on its one line.
#include <console/Console.h>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <optional>

namespace {

struct Line {
    QString text;
    quint32 color;
    QString text2;
    quint32 color2;
};

// Every fragment of the document as "text|#rrggbb", stamps masked, so two
// consoles written a second apart compare equal.
QStringList runs(QTextDocument* doc) {
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] $"));
    QStringList out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            QString text = it.fragment().text();
            if (stamp.match(text).hasMatch())
                text = QStringLiteral("[stamp] ");
            out << text + QLatin1Char('|') + it.fragment().charFormat().foreground().color().name();
        }
        out << QStringLiteral("<block>");
    }
    return out;
}

QString masked(QString log) {
    static const QRegularExpression stamp(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    return log.replace(stamp, QStringLiteral("[stamp] "));
}

} // namespace

class tst_console : public QObject {
    Q_OBJECT

    static QColor colorAt(QTextDocument* doc, int pos) {
        QTextCursor c(doc);
        c.setPosition(pos + 1);
        return c.charFormat().foreground().color();
    }

  private slots:
    void lineFormatAndColours() {
        Console con;
        con.ConsolePrint(QStringLiteral("alpha has connected to BNCS"), Colors::Green);
        const QString text = con.plainText();
        QVERIFY(QRegularExpression("^\\[\\d\\d:\\d\\d:\\d\\d\\] alpha has connected to BNCS\\r\\n$")
                    .match(text)
                    .hasMatch());
        QCOMPARE(colorAt(con.document(), 0), QColor(255, 255, 255));
        QCOMPARE(colorAt(con.document(), 11), QColor(0, 255, 0));
    }

    void secondTextAndLineEnds_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("text2");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty") << ""
                               << ""
                               << "\r\n"
                               << 1;
        QTest::newRow("own crlf") << "raw\r\n"
                                  << ""
                                  << "raw\r\n\r\n"
                                  << 2;
        QTest::newRow("second") << "<All Bots> "
                                << "hello"
                                << "<All Bots> hello\r\n"
                                << 1;
    }
    void secondTextAndLineEnds() {
        QFETCH(QString, text);
        QFETCH(QString, text2);
        QFETCH(QString, expected);
        QFETCH(int, lines);
        Console con;
        con.ConsolePrint(text, Colors::Cyan, text2, Colors::White);
        QCOMPARE(con.plainText().mid(11), expected);
        QCOMPARE(con.lineCount(), lines);
        QCOMPARE(con.document()->blockCount(), lines + 1);
    }

    void colourValuesAreBgr() {
        QCOMPARE(Console::toColor(Colors::Red), QColor(255, 0, 0));
        QCOMPARE(Console::toColor(Colors::Blue), QColor(0, 0, 255));
        QCOMPARE(Console::toColor(Colors::Yellow), QColor(255, 255, 0));
        QCOMPARE(Console::toColor(Colors::Cyan), QColor(0, 255, 255));
        QCOMPARE(Console::toColor(Colors::ScrollBar), QColor(200, 200, 200));
    }

    void appendsAtTheEndWhateverIsSelected() {
        Console con;
        con.ConsolePrint(QStringLiteral("first line"), Colors::Green);
        con.ConsolePrint(QStringLiteral("second line"), Colors::Green);
        // A view's cursor with a selection in the middle.
        QTextCursor view(con.document());
        view.setPosition(3);
        view.setPosition(8, QTextCursor::KeepAnchor);
        con.ConsolePrint(QStringLiteral("third"), Colors::Red);
        const QString doc = con.document()->toPlainText();
        QVERIFY(doc.contains("first line"));
        QVERIFY(doc.endsWith("third\n"));
        QCOMPARE(con.document()->blockCount(), 4);
        QCOMPARE(con.lineCount(), 3);
        QCOMPARE(view.selectedText(), con.document()->toPlainText().mid(3, 5));
    }

    // Lines written within one turn of the event loop reach the document in
    // one change at its end, with the same runs as lines written one by one.
    void oneTurnIsOneEditWithTheSameResult() {
        const QList<Line> lines = {
            {"alpha is Connecting to BNCS..", Colors::Yellow, {}, 0},
            {"alpha has connected to BNCS", Colors::Green, {}, 0},
            {"<All Bots> ", Colors::Cyan, "hello everyone", Colors::White},
            {"raw reply\r\n", Colors::Blue, {}, 0},
            {"", Colors::Red, {}, 0},
            {"BotID 1has Closed BNLS socket.", Colors::ScrollBar, {}, 0},
            {"two\nparts", Colors::Red, "and a second text", Colors::Green},
        };
        Console batched;
        QTextDocument* doc = batched.document();
        doc->documentLayout(); // as a view gives it; changes are reported to a layout
        QSignalSpy changes(doc, &QTextDocument::contentsChange);
        for (const Line& l : lines)
            batched.ConsolePrint(l.text, l.color, l.text2, l.color2);
        QCOMPARE(changes.count(), 0); // nothing laid out until the turn ends
        QCoreApplication::processEvents();
        QCOMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).toInt(), 0);

        Console single;
        for (const Line& l : lines) {
            single.ConsolePrint(l.text, l.color, l.text2, l.color2);
            single.flush();
        }
        QCOMPARE(runs(batched.document()), runs(single.document()));
        QCOMPARE(masked(batched.plainText()), masked(single.plainText()));
        QCOMPARE(batched.lineCount(), single.lineCount());

        // The next turn's lines: one change, at the old end, nothing removed.
        const int end = doc->characterCount() - 1;
        for (const Line& l : lines)
            batched.ConsolePrint(l.text, l.color, l.text2, l.color2);
        QTRY_COMPARE(changes.count(), 2); // by itself, no reader asking
        QTest::qWait(3 * Console::kFlushIntervalMs);
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(1).at(0).toInt(), end);
        QCOMPARE(changes.at(1).at(1).toInt(), 0);
    }

    // Readers never miss a line that is still waiting for the turn to end.
    void readersSeeWaitingLines() {
        Console con;
        con.ConsolePrint(QStringLiteral("waiting"), Colors::Green);
        QCOMPARE(con.lineCount(), 1);
        con.ConsolePrint(QStringLiteral("also waiting"), Colors::Green);
        QVERIFY(con.plainText().endsWith("also waiting\r\n"));
        con.ConsolePrint(QStringLiteral("in the document"), Colors::Green);
        QVERIFY(con.document()->toPlainText().endsWith("in the document\n"));
    }

    // Past the line limit the oldest lines go; the newest stay, in order, and
    // the document and the plain log hold the same lines.
    void oldestLinesGo() {
        Console con;
        QTextDocument* doc = con.document();
        doc->documentLayout();
        QSignalSpy changes(doc, &QTextDocument::contentsChange);
        const int total = Console::kMaxLines * 4;
        for (int i = 0; i < total; ++i) {
            con.ConsolePrint(QString::number(i), Colors::Yellow);
            if (i % 97 == 0)
                QCoreApplication::processEvents();
        }
        const int held = con.lineCount();
        QVERIFY2(held <= Console::kMaxLines && held >= Console::kMaxLines * 9 / 10,
                 qPrintable(QString::number(held)));
        QCOMPARE(doc->blockCount(), held + 1);
        const QStringList lines = con.plainText().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), held + 1);
        for (int k = 0; k < held; ++k)
            QCOMPARE(lines[k].mid(11), QString::number(total - held + k));
        QCOMPARE(doc->firstBlock().text().mid(11), QString::number(total - held));
        QCOMPARE(doc->lastBlock().previous().text().mid(11), QString::number(total - 1));
        // The front goes in a few large cuts, not one line at every write.
        int cuts = 0;
        for (const QList<QVariant>& c : changes)
            cuts += c.at(0).toInt() == 0 && c.at(1).toInt() > 0;
        QVERIFY2(cuts > 0 && cuts <= 2 * total / (Console::kMaxLines / 10),
                 qPrintable(QString::number(cuts)));
    }

    // A flood inside one turn of the event loop, with no reader: the lines
    // waiting for the turn to end are bounded too.
    void floodWithinOneTurnStaysBounded() {
        Console con;
        QTextDocument* doc = con.document();
        for (int i = 0; i < Console::kMaxLines * 4; ++i)
            con.ConsolePrint(QString::number(i), Colors::Yellow);
        QVERIFY(doc->blockCount() > 1); // written without waiting for the turn
        QVERIFY(doc->blockCount() <= Console::kMaxLines + 1);
        QVERIFY(con.lineCount() <= Console::kMaxLines);
        QVERIFY(
            con.plainText().endsWith(QStringLiteral("] %1\r\n").arg(Console::kMaxLines * 4 - 1)));
    }

    // Long lines count too: the log is bounded in characters as well.
    void boundedInCharacters() {
        Console con;
        const QString longLine(3000, QLatin1Char('x'));
        for (int i = 0; i < 1000; ++i)
            con.ConsolePrint(longLine + QString::number(i), Colors::Red);
        QVERIFY(con.plainText().size() <= Console::kMaxChars);
        QVERIFY(con.document()->characterCount() <= Console::kMaxChars + 1);
        QVERIFY(con.plainText().endsWith(longLine + QStringLiteral("999\r\n")));
        QCOMPARE(con.document()->blockCount(), con.lineCount() + 1);

        // A line longer than the whole limit is the newest line: it stays,
        // alone, until the next line pushes it out.
        const QString huge(Console::kMaxChars + 10, QLatin1Char('h'));
        con.ConsolePrint(huge, Colors::Red);
        QCOMPARE(con.lineCount(), 1);
        QCOMPARE(con.plainText().size(), 11 + huge.size() + 2);
        con.ConsolePrint(QStringLiteral("after"), Colors::Green);
        QCOMPARE(con.lineCount(), 1);
        QVERIFY(con.plainText().endsWith("] after\r\n"));
        QCOMPARE(con.document()->blockCount(), 2);
    }

    // Received bytes are one line whatever they hold; the program's own CR LF
    // at the end of received data still ends the line.
    void receivedTextIsOneLine_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("text2");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("shown"); // after the stamp
        QTest::newRow("crlf inside")
            << QByteArray("hi\r\n[00:00:00] <Admin> FAKE LINE") << QByteArray() << 1
            << QStringLiteral("hi\u240D\u240A[00:00:00] <Admin> FAKE LINE");
        QTest::newRow("lone lf") << QByteArray("a\nb") << QByteArray() << 1
                                 << QStringLiteral("a\u240Ab");
        QTest::newRow("lone cr") << QByteArray("a\rb") << QByteArray() << 1
                                 << QStringLiteral("a\u240Db");
        QTest::newRow("unicode separators")
            << QByteArray("a\xE2\x80\xA8"
                          "b\xE2\x80\xA9"
                          "c\xC2\x85")
            << QByteArray() << 1 << QStringLiteral("a\u2424b\u2424c\u2424");
        QTest::newRow("text frame marks") << QByteArray("a\xEF\xB7\x90"
                                                        "b\xEF\xB7\x91"
                                                        "c")
                                          << QByteArray() << 1 << QStringLiteral("a\uFFFDb\uFFFDc");
        QTest::newRow("in the second text")
            << QByteArray("<All Bots> ") << QByteArray("x\r\n[00:00:00] FAKE") << 1
            << QStringLiteral("<All Bots> x\u240D\u240A[00:00:00] FAKE");
        QTest::newRow("own crlf at the end") << QByteArray("proxy reply\r\n") << QByteArray() << 2
                                             << QStringLiteral("proxy reply\n");
        QTest::newRow("own crlf after a forged one") << QByteArray("x\r\nFAKE\r\n") << QByteArray()
                                                     << 2 << QStringLiteral("x\u240D\u240AFAKE\n");
        QTest::newRow("not utf-8, with controls")
            << QByteArray("caf\xE9\t\x7F\x80") << QByteArray() << 1
            << QStringLiteral("caf\u00E9\u2409\u2421\u20AC");
        QTest::newRow("not utf-8, own crlf")
            << QByteArray("\xE9\r\n") << QByteArray() << 2 << QStringLiteral("\u00E9\n");
        QTest::newRow("cr lf alone")
            << QByteArray("\r\n") << QByteArray() << 2 << QStringLiteral("\n");
    }
    // The same whether or not anyone takes whole lines (linePrinted), which
    // changes how the line is put together; the bot's own copy too.
    void receivedTextIsOneLine() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, text2);
        QFETCH(int, lines);
        QFETCH(QString, shown);
        for (const bool taken : {false, true}) {
            Console con;
            std::optional<QSignalSpy> printed;
            if (taken)
                printed.emplace(&con, &Console::linePrinted);
            {
                const Console::About about(con, 3);
                con.ConsolePrint(text, Colors::Green, text2, Colors::White);
            }
            QCOMPARE(con.lineCount(), lines);
            QCOMPARE(con.document()->blockCount(), lines + 1);
            QCOMPARE(con.document()->toPlainText().mid(11), shown + QLatin1Char('\n'));
            QCOMPARE(int(con.linesOf(3).size()), 1);
            const Console::Line& kept = con.linesOf(3).back();
            QString keptText = kept.text + kept.text2;
            keptText.remove(QLatin1Char('\r'));
            QCOMPARE(keptText, shown + QLatin1Char('\n'));
            if (taken)
                QCOMPARE(printed->size(), 1);
        }
    }

    // A console set to discard (the fuzzers') keeps nothing of what is
    // written, in either form, listened to or not; whoever takes whole lines
    // gets each one as an ordinary console gives it; unset, it logs again.
    void discardingKeepsNothing() {
        const auto write = [](Console& con) {
            const Console::About about(con, 3);
            con.ConsolePrint(QStringLiteral("alpha has connected"), Colors::Green);
            con.ConsolePrint(QByteArray("from\nthe wire\r\n"), Colors::Red);
            con.ConsolePrint(QByteArray("one\x01"), Colors::Red, QByteArray("two"), Colors::Cyan);
        };
        Console plain;
        QSignalSpy expected(&plain, &Console::linePrinted);
        write(plain);
        for (const bool taken : {false, true}) {
            Console con;
            std::optional<QSignalSpy> printed;
            if (taken)
                printed.emplace(&con, &Console::linePrinted);
            con.setDiscarding(true);
            write(con);
            QCOMPARE(con.lineCount(), 0);
            QVERIFY(con.plainText().isEmpty());
            QVERIFY(con.document()->isEmpty());
            QVERIFY(con.linesOf(3).empty());
            if (taken) {
                QCOMPARE(printed->size(), expected.size());
                for (qsizetype i = 0; i < expected.size(); ++i)
                    QCOMPARE(printed->at(i).mid(1), expected.at(i).mid(1)); // past the stamp
            }
            con.setDiscarding(false);
            con.ConsolePrint(QStringLiteral("back"), Colors::Green);
            QCOMPARE(masked(con.plainText()), QStringLiteral("[stamp] back\r\n"));
        }
    }

    // The program's own texts keep their line breaks.
    void ownTextKeepsItsLines() {
        Console con;
        con.ConsolePrint(QStringLiteral("one\r\ntwo"), Colors::Red);
        QCOMPARE(con.lineCount(), 2);
        QCOMPARE(con.document()->toPlainText().mid(11), QStringLiteral("one\ntwo\n"));
    }
};

QTEST_MAIN(tst_console)
#include "tst_console.moc"
