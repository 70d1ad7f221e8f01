// Console lines: stamp, colours, line ends, always appended at the end.
#include <ui/Console.h>

#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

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
        QTest::newRow("empty") << "" << "" << "\r\n" << 1;
        QTest::newRow("own crlf") << "raw\r\n" << "" << "raw\r\n\r\n" << 2;
        QTest::newRow("second") << "<All Bots> " << "hello" << "<All Bots> hello\r\n" << 1;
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
    }

    void nothingIsTrimmed() {
        Console con;
        for (int i = 0; i < 20000; ++i)
            con.ConsolePrint(QString::number(i), Colors::Yellow);
        QCOMPARE(con.lineCount(), 20000);
        QVERIFY(con.document()->toPlainText().contains("\n0\n") ||
                con.document()->toPlainText().mid(11).startsWith("0\n"));
    }
};

QTEST_MAIN(tst_console)
#include "tst_console.moc"
