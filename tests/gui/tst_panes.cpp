// The console and a chat pane as a person works with them: Find with
// Ctrl+F, then the context menu's Select All, Copy, Save to File and Clear.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.235");

} // namespace

class tst_panes : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    // A point inside the pane and the window it is in, for the console or
    // the first bot's chat pane.
    struct Pane {
        qulonglong window = 0;
        QPoint inside;
        QPoint sendBox;
    };
    Pane open(bool console) {
        Pane p;
        if (console) {
            p.window = s->main;
            d.activate(p.window);
            d.key({QStringLiteral("alt+o")});
            const Window w = d.window(p.window);
            p.inside = QPoint(w.client.left() + 60, w.client.top() + 120);
            p.sendBox = mainwindow::sendBox(w);
        } else {
            s->toTray();
            s->showChat(1);
            p.window = d.activeWindow();
            const Window w = d.window(p.window);
            p.inside = QPoint(w.client.left() + 60, w.client.top() + 80);
            p.sendBox = chatwindow::sendBox(w);
        }
        return p;
    }
    // Right button in the pane, then a menu item by its access key.
    bool menuItem(const Pane& p, const QString& key) {
        d.click(p.inside, 3);
        if (!s->program.waitForPopup(d))
            return false;
        d.key({key});
        return true;
    }
    QString copied(const Pane& p) {
        d.activate(p.window);
        if (!menuItem(p, QStringLiteral("a")) || !menuItem(p, QStringLiteral("c")))
            return {};
        return d.clipboard();
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void findCopySaveAndClear_data() {
        QTest::addColumn<bool>("console");
        QTest::addColumn<QString>("known");
        QTest::newRow("console") << true << "Logon passed.";
        QTest::newRow("chat pane") << false << "Joined Channel: Op Panes";
    }

    void findCopySaveAndClear() {
        QFETCH(bool, console);
        QFETCH(QString, known);
        s = std::make_unique<Session>(d, kAddress, "blotter", "Op Panes");
        QVERIFY2(s->start("pane", 1, {"127.0.0.236"}), s->program.output().constData());
        QVERIFY(s->connectAll());
        const Pane pane = open(console);
        QVERIFY(pane.window);
        QVERIFY(d.activate(pane.window));

        // Find: Ctrl+F, the text, Enter; Escape closes the bar and the match
        // stays selected in the pane for Ctrl+C.
        d.click(pane.inside);
        d.key({QStringLiteral("ctrl+f")});
        d.type(known);
        d.key({QStringLiteral("Return")});
        QTest::qWait(300);
        QVERIFY(d.screenshot(shotPath(QStringLiteral("find-") + QTest::currentDataTag()),
                             s->program.pid()));
        d.key({QStringLiteral("Escape"), QStringLiteral("ctrl+c")});
        QVERIFY(waitFor([&] { return d.clipboard() == known; }, kWindowMs));

        // Select All and Copy from the context menu.
        d.click(pane.inside, 3);
        QVERIFY(s->program.waitForPopup(d));
        QVERIFY(d.screenshot(shotPath(QStringLiteral("menu-") + QTest::currentDataTag()),
                             s->program.pid()));
        d.key({QStringLiteral("Escape")});
        const QString all = copied(pane);
        QVERIFY2(all.contains(known) && all.count(QLatin1Char('\n')) >= 2, qPrintable(all));

        // Save to File: the dialog, a path typed, Enter.
        const QString path =
            s->program.folder() + QStringLiteral("/saved-%1.txt").arg(console ? 1 : 2);
        QVERIFY(menuItem(pane, QStringLiteral("s")));
        QVERIFY(waitFor(
            [&] {
                return !d.windowsOf(s->program.pid(), QStringLiteral("^Save to File$")).isEmpty();
            },
            kWindowMs));
        QTest::qWait(300);
        d.key({QStringLiteral("ctrl+a")});
        d.type(path);
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return QFileInfo::exists(path); }, kWindowMs));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY2(text.contains(known), qPrintable(text));

        // Clear: the pane starts afresh; what is written next is all it holds.
        QVERIFY(d.activate(pane.window));
        QVERIFY(menuItem(pane, QStringLiteral("l")));
        d.click(pane.sendBox);
        d.type(QStringLiteral("after clear"));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return s->watch.said("pane1", "after clear") == 1; }, kWindowMs));
        QString after;
        QVERIFY2(waitFor(
                     [&] {
                         after = copied(pane);
                         return after.contains(QLatin1String("after clear"));
                     },
                     kWindowMs),
                 qPrintable(after));
        QVERIFY2(!after.contains(known), qPrintable(after));
        QVERIFY(after.count(QLatin1Char('\n')) <= 2);
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_panes)
#include "tst_panes.moc"
