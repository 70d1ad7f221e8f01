// What the program looks like on a real screen: white on black everywhere,
// the menus and message boxes included, and its icon on every window. With
// QUORVIL_SCREENSHOTS set, the pictures of docs/ are taken here as well.
#include "GuiRig.h"

#include <QFileInfo>

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.215");
const QByteArray kHome = "Op Demo";
// The chat window's fixed layout, in pixels at 96 dots per inch.
const QSize kChatLayout(11070 / 15, 6675 / 15);

int luma(QRgb c) {
    return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
}

// The share of a part of a picture that is near black, and its brightest pixel.
struct Shades {
    double dark = 0;
    int brightest = 0;
};
Shades shades(const QImage& image, QRect part = {}) {
    if (part.isNull())
        part = image.rect();
    part = part.intersected(image.rect());
    Shades s;
    qint64 dark = 0, all = 0;
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x) {
            const int l = luma(image.pixel(x, y));
            dark += l < 48;
            ++all;
            s.brightest = std::max(s.brightest, l);
        }
    s.dark = all ? double(dark) / double(all) : 0;
    return s;
}

void keepForDocs(const QImage& image, const char* name) {
    if (!qEnvironmentVariableIsSet("QUORVIL_SCREENSHOTS") || image.isNull())
        return;
    const QString docs =
        QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../docs");
    QVERIFY(image.save(QDir(docs).filePath(QString::fromLatin1(name))));
}

} // namespace

class tst_look : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    // Five bots of different products in their channel, as in the demo.
    void startDemo() {
        s = std::make_unique<Session>(d, kAddress, "lantern", kHome);
        QVERIFY(s->startRealm());
        const QByteArray a = s->watch.address();
        QByteArray config;
        const char* bots[][2] = {{"Ayla", "RATS"},
                                 {"Brann", "PXES"},
                                 {"Corin", "3RAW"},
                                 {"Dessa", "NB2W"},
                                 {"Evander", "VD2D"}};
        const char* keys[] = {"1234567890123", "2234567890123", "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                              "3234567890123", "4234567890123456"};
        for (int i = 0; i < 5; ++i)
            config += "[" + QByteArray::number(i + 1) + "]\r\nUsername=" + bots[i][0] +
                      "\r\nPassword=demo\r\nCDkey=" + keys[i] + "\r\nServer=" + a +
                      "\r\nBNLS=" + a + "\r\nHome=" + kHome + "\r\nProduct=" + bots[i][1] +
                      "\r\nPlugin=Lumetta\r\n";
        s->program.writeFile(QStringLiteral("Config.ini"), config);
        s->program.writeFile(
            QStringLiteral("Quorvil.ini"),
            Program::settings(
                "lantern", {a, "useast.example.net", "uswest.example.net", "europe.example.net"}));
        QVERIFY2(s->startProgram(5), s->program.output().constData());
        QVERIFY(s->connectAll());
    }

    // The size and the first pixels of a window's icon: enough to tell one
    // picture from another, and empty for a window without one.
    QByteArray icon(qulonglong id) const {
        QString format = QStringLiteral(" = $0");
        for (int i = 1; i < 64; ++i)
            format += QStringLiteral(", $%1").arg(i);
        return Desktop::value(
            d.run(QStringLiteral("xprop"),
                  {QStringLiteral("-id"), QString::number(id), QStringLiteral("-f"),
                   QStringLiteral("_NET_WM_ICON"), QStringLiteral("32c"), format,
                   QStringLiteral("_NET_WM_ICON")}));
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void theMainWindowAndItsTrayMenu() {
        startDemo();
        QVERIFY(d.activate(s->main));
        d.key({QStringLiteral("alt+t")});
        QTest::qWait(300);
        const QImage main = d.grab(s->main);
        QVERIFY(!main.isNull());
        const Shades m = shades(main);
        QVERIFY2(m.dark > 0.8, qPrintable(QString::number(m.dark)));
        QVERIFY(m.brightest > 200);
        keepForDocs(main, "mainwindow.png");

        QVERIFY(s->toTray());
        QVERIFY(s->openTrayMenu());
        const Window menu = s->program.popup(d);
        QVERIFY(menu);
        const Shades t = shades(d.grab(menu.id));
        QVERIFY2(t.dark > 0.8, qPrintable(QString::number(t.dark)));
        QVERIFY(t.brightest > 200);
        // The menu beside the icon it belongs to.
        const Window icon = s->program.trayIcon(d);
        const QImage screen = d.screen(s->program.pid());
        const QRect around =
            menu.client.united(icon.client).adjusted(-40, -20, 20, 10).intersected(screen.rect());
        keepForDocs(screen.copy(around), "traymenu.png");
        d.key({QStringLiteral("Escape")});
    }

    void theSetupDialogAndAMessageOverIt() {
        startDemo();
        QVERIFY(s->openAddBot());
        const qulonglong dialog = s->setupDialog();
        QVERIFY(s->menu(QStringLiteral("alt+f")));
        d.key({QStringLiteral("Down"), QStringLiteral("Return")}); // Connect All: the guard
        Window box;
        QVERIFY(waitFor(
            [&] {
                box = s->program.messageBox(d);
                return bool(box);
            },
            kWindowMs));
        // Painted, and the dialog in front of the main window.
        QVERIFY(waitFor([&] { return d.above(dialog, s->main); }, kWindowMs));
        QVERIFY(waitFor([&] { return shades(d.grab(box.id)).brightest > 200; }, kWindowMs));
        const Shades b = shades(d.grab(box.id));
        QVERIFY2(b.dark > 0.7, qPrintable(QString::number(b.dark)));
        QVERIFY(b.brightest > 200);
        const Shades c = shades(d.grab(dialog));
        QVERIFY2(c.dark > 0.7, qPrintable(QString::number(c.dark)));

        // Every window shows the program's icon.
        const QByteArray own = icon(s->main);
        QVERIFY2(own.startsWith("16, 16, "), own.constData());
        QCOMPARE(icon(dialog), own);
        QCOMPARE(icon(box.id), own);
        const Window frame = d.window(dialog);
        keepForDocs(d.screen(s->program.pid()).copy(frame.frame.adjusted(-10, -10, 10, 10)),
                    "messagebox.png");
        d.key({QStringLiteral("Return")});
    }

    void aChatWindowIsBlackAllOver() {
        startDemo();
        QVERIFY(s->toTray());
        QVERIFY(s->showChat(1));
        const qulonglong chat = d.activeWindow();
        QCOMPARE(icon(chat), icon(s->main));
        // Enough talk for the pane to need its scroll bar.
        s->watch.realm->broadcastChat(80, kHome);
        QTest::qWait(1000);
        const QImage shot = d.grab(chat);
        const int menuBar = shot.height() - kChatLayout.height();
        QVERIFY(menuBar > 0 && menuBar < 60);
        const int paneRight = 8295 / 15;
        const QRect scrollBar(paneRight - 16, menuBar + 20, 14, 300);
        const Shades bar = shades(shot, scrollBar);
        QVERIFY2(bar.dark > 0.5, qPrintable(QString::number(bar.dark)));
        QVERIFY2(bar.brightest > 60, "no scroll bar to be seen");

        // Enlarged, the pane grows into the room beside and below the design's
        // layout, and that room is black too (the chat's short lines, the
        // user list at the right and the send box at the bottom aside).
        const Window before = d.window(chat);
        d.click(Desktop::titleButton(before, 1));
        QVERIFY(waitFor([&] { return d.window(chat).client.width() > before.client.width() + 200; },
                        kWindowMs));
        QTest::qWait(300);
        const QImage big = d.grab(chat);
        // (The notification area at the bottom right stays above the window.)
        const int list = 2790 / 15 + 24; // the user list and the pane's scroll bar
        const QRect beside(kChatLayout.width() + 4, menuBar + 4,
                           big.width() - kChatLayout.width() - 8 - list,
                           big.height() - menuBar - 60);
        const QRect below(400, menuBar + kChatLayout.height() + 4, kChatLayout.width() - 408,
                          big.height() - menuBar - kChatLayout.height() - 40);
        for (const QRect& part : {beside, below}) {
            QVERIFY(part.width() > 50 && part.height() > 50);
            const Shades p = shades(big, part);
            QVERIFY2(p.dark > 0.999, qPrintable(QString::number(p.dark)));
        }
    }

    // The control that has the keyboard wears a mark that shows on black:
    // a push button, an option button, a row of the bot list.
    void theKeyboardsPlaceIsMarked_data() {
        QTest::addColumn<QString>("control");
        QTest::newRow("push button") << "button";
        QTest::newRow("option button") << "option";
        QTest::newRow("list row") << "row";
    }

    void theKeyboardsPlaceIsMarked() {
        QFETCH(QString, control);
        s = std::make_unique<Session>(d, kAddress, "lantern", kHome);
        QVERIFY2(s->start("mark", 3, {}), s->program.output().constData());
        qulonglong window = s->main;
        QRect part; // where the mark must be, in the window
        if (control == QLatin1String("row")) {
            QVERIFY(s->toRow(1));
            d.key({QStringLiteral("ctrl+Down")}); // the cursor on row 2, nothing more selected
            part = QRect(QPoint(0, 0), d.window(window).client.size());
        } else {
            QVERIFY(s->openAddBot());
            window = s->setupDialog();
            QVERIFY(waitFor([&] { return d.activeWindow() == window; }, kWindowMs));
            const Window w = d.window(window);
            QPoint at;
            if (control == QLatin1String("button")) {
                d.key({QStringLiteral("shift+Tab")}); // from the first box back to Cancel
                at = setupdialog::cancel(w);
            } else {
                at = setupdialog::at(w, 4080 + 240 + 600, 120 + 240 + 360 + 127); // Broodwar
                d.click(at);
            }
            part = QRect(at - w.client.topLeft() - QPoint(90, 14), QSize(180, 28));
        }
        auto marks = [&] {
            const QImage shot = d.grab(window);
            int n = 0;
            for (int y = part.top(); y <= part.bottom(); ++y)
                for (int x = part.left(); x <= part.right(); ++x) {
                    if (!shot.valid(x, y))
                        continue;
                    const QRgb c = shot.pixel(x, y);
                    n += qBlue(c) > 215 && qAbs(qGreen(c) - 0xc0) < 40 && qAbs(qRed(c) - 0x80) < 40;
                }
            return n;
        };
        QVERIFY2(waitFor([&] { return marks() >= 12; }, kWindowMs),
                 qPrintable(QString::number(marks())));
        const QString dir = QStringLiteral(QUORVIL_BUILD_DIR "/gui-shots");
        QDir().mkpath(dir);
        d.grab(window).save(dir + QStringLiteral("/focus-") + control + QStringLiteral(".png"));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_look)
#include "tst_look.moc"
