// The console as the main window shows it: each write leaves an empty
// selection at the end, and the newest line stays in sight, also when the
// window changes size.
#include <ui/WindowRig.h>

#include <console/Console.h>
#include <program/Core.h>
#include <ui/ConsoleView.h>

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

class tst_consoleview : public QObject {
    Q_OBJECT

    struct Shown {
        WindowRig rig{QList<Bot>{}};
        ConsoleView* view = nullptr;
        Shown() {
            rig.w->show();
            view = qobject_cast<ConsoleView*>(rig.w->rtbCon());
        }
        Console& console() { return rig.core().console; }
        // Writes n lines and waits until the view has them, as it gets them
        // by itself, without anyone reading the log.
        void write(int n, const QString& what = QStringLiteral("line")) {
            const QString last = what + QLatin1Char(' ') + QString::number(n - 1);
            for (int i = 0; i < n; ++i)
                console().ConsolePrint(what + QLatin1Char(' ') + QString::number(i), Colors::Green);
            QTRY_VERIFY(view->document()->lastBlock().previous().text().endsWith(last));
            QCoreApplication::processEvents();
        }
        bool atEnd() const {
            QScrollBar* bar = view->verticalScrollBar();
            return bar->maximum() > 0 && bar->value() == bar->maximum();
        }
        // The newest line is inside the visible part of the view.
        bool newestLineInSight() const {
            QTextDocument* doc = view->document();
            const QTextBlock last = doc->lastBlock().previous();
            QTextCursor c(last);
            const QRect r = view->cursorRect(c);
            return view->viewport()->rect().contains(r.center());
        }
    };

  private slots:
    void theWindowShowsTheConsoleView() {
        Shown s;
        QVERIFY(s.view);
        QVERIFY(QTest::qWaitForWindowExposed(s.rig.w.get()));
        QVERIFY(s.view->isReadOnly());
        QCOMPARE(s.view->document(), s.console().document());
        QCOMPARE(s.view->palette().color(QPalette::Base), QColor(Qt::black));
        // Drawn black under the window's style sheet, with the lines in their colours.
        s.write(1, QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
        const QImage shot = s.view->viewport()->grab().toImage();
        QCOMPARE(QColor(shot.pixel(shot.width() - 3, shot.height() - 3)), QColor(Qt::black));
        bool green = false;
        for (int y = 0; y < std::min(shot.height(), 40) && !green; ++y)
            for (int x = 0; x < shot.width() && !green; ++x)
                green = QColor(shot.pixel(x, y)) == QColor(0, 255, 0);
        QVERIFY(green);
    }

    void writeClearsTheSelectionToTheEnd() {
        Shown s;
        s.write(5);
        // The user highlights part of the second line.
        QTextCursor sel(s.view->document());
        sel.setPosition(s.view->document()->findBlockByNumber(1).position() + 2);
        sel.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 6);
        s.view->setTextCursor(sel);
        const QString highlighted = s.view->textCursor().selectedText();
        QVERIFY(!highlighted.isEmpty());
        const QString before = s.view->document()->toPlainText();

        s.console().ConsolePrint(QStringLiteral("newest"), Colors::Red);
        QTRY_VERIFY(!s.view->textCursor().hasSelection());
        const QTextCursor after = s.view->textCursor();
        QVERIFY(!after.hasSelection());
        QCOMPARE(after.position(), s.view->document()->characterCount() - 1);
        // Nothing was overwritten: the old text is all there, the new line after it.
        QVERIFY(s.view->document()->toPlainText().startsWith(before));
        QVERIFY(s.view->document()->toPlainText().endsWith("] newest\n"));
    }

    void followsTheNewestLineThroughResizes_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("narrower") << 260 << 400;
        QTest::newRow("wider") << 1100 << 400;
        QTest::newRow("lower") << 700 << 220;
        QTest::newRow("taller") << 700 << 900;
    }
    void followsTheNewestLineThroughResizes() {
        QFETCH(int, width);
        QFETCH(int, height);
        Shown s;
        s.rig.w->resize(700, 400);
        QVERIFY(QTest::qWaitForWindowExposed(s.rig.w.get()));
        // Long lines, so a change of width changes how many rows they wrap to.
        s.write(300, QStringLiteral("a long line that wraps when the console is narrow enough "
                                    "to need more than one row for it"));
        QVERIFY(s.atEnd());
        QVERIFY(s.newestLineInSight());
        s.rig.w->resize(width, height);
        QTest::qWait(50);
        QVERIFY(s.atEnd());
        QVERIFY(s.newestLineInSight());
        s.write(3);
        QVERIFY(s.atEnd());
        QVERIFY(s.newestLineInSight());
    }

    // Scrolled up by the user, the view stays where it is through a resize;
    // the next write brings the end back, as every write puts the
    // insertion point there.
    void scrolledAwayStaysUntilTheNextWrite() {
        Shown s;
        s.rig.w->resize(700, 400);
        QVERIFY(QTest::qWaitForWindowExposed(s.rig.w.get()));
        s.write(300);
        QScrollBar* bar = s.view->verticalScrollBar();
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        QCOMPARE(bar->value(), 0);
        QVERIFY(!s.view->followsEnd());
        s.rig.w->resize(500, 350);
        QTest::qWait(50);
        QCOMPARE(bar->value(), 0);
        s.write(1);
        QVERIFY(s.atEnd());
        QVERIFY(s.newestLineInSight());
    }
};

QTEST_MAIN(tst_consoleview)
#include "tst_consoleview.moc"
