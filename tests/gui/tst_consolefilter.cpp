// Narrowing the console to one bot, as a person does it: a right click on
// the bot's row, the pop-up's entry, and back to every bot by the bar's button.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.42.30");
constexpr int kBots = 3;

// The bot list's row (1-based), from the window's design: the list starts
// 900 twips below the menu bar, under its header.
QPoint botRow(const Window& w, int row, int menuBar) {
    constexpr int kHeader = 20, kRow = 16;
    return QPoint(w.client.left() + 8 + 60,
                  w.client.top() + menuBar + 900 / 15 + kHeader + (row - 1) * kRow + kRow / 2);
}

// The "Show All Bots" button at the right end of the bar over the console.
QPoint showAllButton(const Window& w, int menuBar) {
    return QPoint(w.client.right() - 8 - 45, w.client.top() + menuBar + 900 / 15 + 16);
}

} // namespace

class tst_consolefilter : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    // With QUORVIL_GUI_SHOTS set, the screen at each step is kept to look at.
    void keepShot(const char* step) {
        if (qEnvironmentVariableIsSet("QUORVIL_GUI_SHOTS"))
            keepScreenshot(d, "consolefilter", step, s->program.pid());
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void oneBotsLinesFromTheBotList() {
        s = std::make_unique<Session>(d, kAddress, "quillpen", "Op Filter");
        QVERIFY2(s->start("flt", kBots, {}), s->program.output().constData());
        QVERIFY(s->connectAll());
        QVERIFY(waitFor(
            [&] { return s->consoleText().contains(QLatin1String("flt3 has connected to BNCS")); },
            kWindowMs));

        QVERIFY(d.activate(s->main));
        d.key({QStringLiteral("alt+t")});
        const Window w = d.window(s->main);
        const int menuBar = qEnvironmentVariableIntValue("GUI_MENUBAR_PX") ?: 23;
        d.click(botRow(w, 2, menuBar), 3);
        QVERIFY(s->program.waitForPopup(d));
        d.key({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});

        QString shown;
        QVERIFY2(waitFor(
                     [&] {
                         shown = s->consoleText();
                         return shown.contains(QLatin1String("flt2 has connected to BNCS")) &&
                                !shown.contains(QLatin1String("flt1"));
                     },
                     kWindowMs),
                 qPrintable(shown));
        keepShot("filtered");
        QVERIFY(!shown.contains(QLatin1String("flt3")));
        // Its lines that name no bot are its own too.
        QVERIFY(shown.contains(QLatin1String("Logon passed.")));
        QVERIFY(shown.contains(QLatin1String("flt2 is Connecting to BNLS")));

        d.click(showAllButton(d.window(s->main), menuBar));
        QVERIFY2(waitFor(
                     [&] {
                         shown = s->consoleText();
                         return shown.contains(QLatin1String("flt1")) &&
                                shown.contains(QLatin1String("flt3"));
                     },
                     kWindowMs),
                 qPrintable(shown));
        keepShot("all");
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_consolefilter)
#include "tst_consolefilter.moc"
