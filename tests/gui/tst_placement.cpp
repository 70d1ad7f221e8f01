// Windows where a person can reach them, on a small screen: the setup dialog
// and the chat windows open over the main window and wholly on the screen,
// with the caret where typing goes; after a message box the keyboard is back
// in the window that raised it.
#include "GuiRig.h"

#include <QHash>

#include <algorithm>

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.230");
const QSize kScreen(1280, 900);

// Whether a picture holds more than a flat fill: a box that shows its text
// and buttons, not one left blank.
bool shown(const QImage& image) {
    QHash<QRgb, int> count;
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = std::max(most, ++count[image.pixel(x, y)]);
    return !image.isNull() && most < image.width() * image.height() * 97 / 100;
}

} // namespace

class tst_placement : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    void startProgram() {
        s = std::make_unique<Session>(d, kAddress, "place", "Op Place");
        QVERIFY2(s->start("pl", 2, {}), s->program.output().constData());
    }
    void keep(const char* name) { d.screenshot(shotPath(QLatin1String(name)), s->program.pid()); }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d, kScreen); }

    void overTheMainWindowAndWhollyOnTheScreen_data() {
        QTest::addColumn<QPoint>("mainAt"); // the main window's frame, dragged there
        QTest::addColumn<bool>("centred");  // room to centre over it
        QTest::newRow("main window in the middle") << QPoint(370, 250) << true;
        QTest::newRow("main window low on the right") << QPoint(760, 560) << false;
    }

    void overTheMainWindowAndWhollyOnTheScreen() {
        QFETCH(QPoint, mainAt);
        QFETCH(bool, centred);
        startProgram();
        const QRect screen(QPoint(0, 0), kScreen);
        s->dragMainBy(mainAt - d.window(s->main).frame.topLeft());
        QVERIFY(d.activate(s->main));
        const Window main = d.window(s->main);
        QVERIFY2((main.frame.topLeft() - mainAt).manhattanLength() < 40,
                 qPrintable(rectText(main.frame)));

        d.key({key("ctrl+n")});
        QVERIFY(waitFor([&] { return s->setupDialog() != 0; }, kWindowMs));
        QVERIFY(waitFor([&] { return d.activeWindow() == s->setupDialog(); }, kWindowMs));
        const Window dialog = d.window(s->setupDialog());
        keep(centred ? "setup-dialog-centred" : "setup-dialog-low-right");
        QVERIFY2(waitFor([&] { return screen.contains(d.window(dialog.id).frame); }, kWindowMs),
                 qPrintable(rectText(d.window(dialog.id).frame)));
        // Over the main window: centred on it where there is room, else
        // pushed only as far as the screen's edge makes it.
        const QRect placed = d.window(dialog.id).frame;
        const QString where = rectText(placed) + QStringLiteral(" over ") + rectText(main.frame);
        if (centred)
            QVERIFY2((placed.center() - main.frame.center()).manhattanLength() <= 4,
                     qPrintable(where));
        else
            QVERIFY2(placed.contains(main.frame.center()) &&
                         (placed.right() >= screen.right() - 4 ||
                          placed.bottom() >= screen.bottom() - 4),
                     qPrintable(where));
        // The caret in the first box, Done in reach of the pointer.
        d.type(QStringLiteral("placed"));
        d.click(setupdialog::done(d.window(dialog.id)));
        QVERIFY(waitFor([&] { return !s->setupDialog(); }, kWindowMs));
        QVERIFY(
            waitFor([&] { return s->program.readFile("Config.ini").contains("Username=placed"); },
                    kWindowMs));

        QVERIFY(s->toRow(1));
        d.key({key("Return")});
        QVERIFY(waitFor([&] { return s->program.chatWindows(d).size() == 1; }, kWindowMs));
        const qulonglong chatId = s->program.chatWindows(d).first();
        QVERIFY(waitFor([&] { return d.activeWindow() == chatId; }, kWindowMs));
        const Window chat = d.window(chatId);
        keep(centred ? "chat-window-centred" : "chat-window-low-right");
        QVERIFY2(screen.contains(chat.frame), qPrintable(rectText(chat.frame)));
        QVERIFY(screen.contains(chatwindow::sendBox(chat)));
        if (centred)
            QVERIFY2(
                (chat.frame.center() - main.frame.center()).manhattanLength() <= 4,
                qPrintable(rectText(chat.frame) + QStringLiteral(" over ") + rectText(main.frame)));
        // Typing goes to the send box at once.
        d.type(QStringLiteral("hello"));
        d.key({key("ctrl+a"), key("ctrl+c")});
        QCOMPARE(d.clipboard(), QStringLiteral("hello"));
    }

    // Closed and opened again after the main window moved, the dialog is
    // over the main window where it is now, not where the dialog last was.
    void theDialogIsCentredEachTimeItOpens() {
        startProgram();
        for (const QPoint mainAt : {QPoint(500, 330), QPoint(150, 100)}) {
            s->dragMainBy(mainAt - d.window(s->main).frame.topLeft());
            QVERIFY(d.activate(s->main));
            const Window main = d.window(s->main);
            d.key({key("ctrl+n")});
            QVERIFY(waitFor([&] { return d.activeWindow() == s->setupDialog(); }, kWindowMs));
            const QRect placed = d.window(s->setupDialog()).frame;
            QVERIFY2(
                (placed.center() - main.frame.center()).manhattanLength() <= 4,
                qPrintable(rectText(placed) + QStringLiteral(" over ") + rectText(main.frame)));
            d.key({key("Escape")});
            QVERIFY(waitFor([&] { return !s->setupDialog(); }, kWindowMs));
        }
    }

    void theKeyboardComesBackAfterAMessageBox_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("the setup dialog's refusal") << "dialog";
        QTest::newRow("the main window's question") << "main";
    }

    void theKeyboardComesBackAfterAMessageBox() {
        QFETCH(QString, from);
        startProgram();
        qulonglong raiser = s->main;
        if (from == QLatin1String("dialog")) {
            QVERIFY(d.activate(s->main));
            d.key({key("ctrl+n")});
            QVERIFY(waitFor([&] { return s->setupDialog() != 0; }, kWindowMs));
            raiser = s->setupDialog();
            QVERIFY(waitFor([&] { return d.activeWindow() == raiser; }, kWindowMs));
            // A v4 proxy without an address: Done refuses.
            d.click(setupdialog::socksV4(d.window(raiser)));
            d.key({key("Return")});
        } else {
            QVERIFY(s->toRow(1));
            d.key({key("Delete")});
        }
        const Window box = s->waitForMessageBox();
        QVERIFY(box);
        QVERIFY(waitFor([&] { return d.activeWindow() == box.id; }, kWindowMs));
        // The box shows its text, however it lies over the window that raised it.
        QVERIFY(waitFor([&] { return shown(d.grab(box.id)); }, kWindowMs));
        keep(from == QLatin1String("dialog") ? "message-over-dialog" : "question-over-main");
        d.key({from == QLatin1String("dialog") ? key("Return") : key("n")});
        QVERIFY(waitFor([&] { return !s->program.messageBox(d); }, kWindowMs));
        QVERIFY(waitFor([&] { return d.activeWindow() == raiser; }, kWindowMs));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_placement)
#include "tst_placement.moc"
