// A bot's chat window as a person uses it: its caption says whose it is, it
// grows when made larger, it tells when the bot's connection ends and when
// the bot is back, and its lines read well on black.
#include "GuiRig.h"

#include <host/uisupport/BgrColor.h>

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.215");
constexpr int kBots = 3;

// Pixels inside `area` that are not the black of the background.
int inked(const QImage& shot, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(shot.pixel(x, y)) > 40)
                ++n;
    return n;
}

} // namespace

class tst_chatwindow : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    QList<QByteArray> joinedHome; // in the order the bots came into the home channel

    void startConnected() {
        s = std::make_unique<Session>(d, kAddress, "inkwell", "Op Window");
        QVERIFY2(s->start("talk", kBots, {"127.0.0.216"}), s->program.output().constData());
        joinedHome.clear();
        connect(s->watch.realm.get(), &LocalRealm::clientJoinedChannel, this,
                [this](const QByteArray& who, const QByteArray& channel) {
                    if (channel == s->home())
                        joinedHome << who;
                });
        QVERIFY(s->connectAll());
    }

    // What a chat pane shows, as a person gets it: click into it, select all, copy.
    QString paneText(qulonglong chat) {
        if (!d.activate(chat))
            return {};
        const Window w = d.window(chat);
        d.click(QPoint(w.client.left() + 60, w.client.top() + 80));
        d.key({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
        return d.clipboard();
    }

    qulonglong chatOf(const QByteArray& bot) const {
        const auto list = s->program.chatWindows(d);
        for (qulonglong id : list)
            if (Desktop::value(d.xprop(id, "_NET_WM_NAME")) == "\"Lumetta Plugin - " + bot + "\"")
                return id;
        return 0;
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void captionNamesTheBotAndTheWindowGrows() {
        startConnected();
        QVERIFY(s->toTray());
        QVERIFY(s->showChat(1));
        QVERIFY(s->showChat(2));
        // Two windows, each captioned with its own bot.
        QVERIFY(chatOf("talk1") && chatOf("talk2"));
        const qulonglong chat = chatOf("talk2");
        QCOMPARE(d.activeWindow(), chat);
        const Window before = d.window(chat);

        // Maximised, the window fills the screen; the send box runs along its
        // new bottom edge, and what is typed there goes out as the bot.
        QVERIFY(d.activate(chat));
        d.click(Desktop::titleButton(before, 1));
        QVERIFY(waitFor([&] { return d.window(chat).client.width() > before.client.width() + 300; },
                        kWindowMs));
        QTest::qWait(300);
        const Window big = d.window(chat);
        const QByteArray wide =
            "a line long enough to run past the design's pane, which ends at 553 pixels, "
            "when the pane is as wide as the screen";
        d.click(chatwindow::sendBox(big));
        d.type(QString::fromLatin1(wide));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return s->watch.said("talk2", wide) == 1; }, kWindowMs));
        QTest::qWait(500);

        const QImage shot = d.screen(s->program.pid());
        QVERIFY(shot.save(shotPath("chatwindow-maximised")));
        const QRect c = big.client;
        // The pane took the width: the bot's own long line is written on one
        // line far to the right of where the design's pane ends.
        QVERIFY2(inked(shot,
                       QRect(c.left() + 620, c.top() + 30, c.width() - 900, c.height() - 100)) > 50,
                 "nothing written right of the design's pane");
        // The list took the height: its frame runs down to just above the
        // send box at the right.
        const int listLeft = c.right() + 1 - 2790 / 15;
        QVERIFY2(inked(shot, QRect(listLeft - 2, c.bottom() - 60, 5, 30)) > 10,
                 "the user list does not reach the bottom");
    }

    void theWindowSaysWhenTheConnectionEndsAndWhenTheBotIsBack() {
        startConnected();
        QVERIFY(s->toTray());
        QVERIFY(s->showChat(2));
        const qulonglong chat = chatOf("talk2");
        QVERIFY(chat);

        QString pane;
        // talk2 is cut off by the server, then connected again from the main window.
        QVERIFY(s->watch.realm->dropClient("talk2"));
        QVERIFY2(waitFor(
                     [&] {
                         pane = paneText(chat);
                         return pane.contains(
                             QLatin1String("Disconnected: the server closed the connection."));
                     },
                     kWindowMs),
                 qPrintable(pane));
        const QImage shot = d.screen(s->program.pid());
        QVERIFY(shot.save(shotPath("chatwindow-cut-off")));

        QVERIFY(s->fromTray());
        s->watch.inChannel.clear();
        s->bots = 1; // Connect All passes over the bots still connected
        QVERIFY(s->connectAll());
        QVERIFY2(waitFor(
                     [&] {
                         pane = paneText(chat);
                         return pane.contains(QLatin1String("Back in Op Window"));
                     },
                     kLogonMs),
                 qPrintable(pane));
        const QStringList lines = pane.split(QLatin1Char('\n'));
        qsizetype cut = -1, joined = -1, back = -1;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].endsWith(
                    QLatin1String("] Disconnected: the server closed the connection.")))
                cut = i;
            else if (cut >= 0 && lines[i].endsWith(QLatin1String("] Joined Channel: Op Window")))
                joined = i;
            else if (lines[i].endsWith(
                         QLatin1String("] Back in Op Window after the connection ended.")))
                back = i;
        }
        // Each a line of its own, in the order things happened; said once.
        QVERIFY2(cut >= 0 && joined > cut && back == joined + 1, qPrintable(pane));
        QCOMPARE(pane.count(QLatin1String("Disconnected:")), 1);
        QVERIFY(d.screenshot(shotPath("chatwindow-back"), s->program.pid()));
    }

    void blueLinesReadOnBlack() {
        startConnected();
        QVERIFY(s->toTray());
        // The last bot in watches the first, the channel's operator, leave:
        // a flag update for the heir, one of the lines written in blue.
        QCOMPARE(joinedHome.size(), kBots);
        QVERIFY(s->showChat(joinedHome.last().right(1).toInt()));
        const qulonglong chat = chatOf(joinedHome.last());
        QVERIFY(chat);
        QVERIFY(s->watch.realm->dropClient(joinedHome.first()));
        QString pane;
        QVERIFY2(waitFor(
                     [&] {
                         pane = paneText(chat);
                         return pane.contains(QLatin1String("Flag Update: "));
                     },
                     kWindowMs),
                 qPrintable(pane));
        // Away from the line the click selected, then looked at.
        d.click(QPoint(d.window(chat).client.left() + 60, d.window(chat).client.top() + 30));
        QTest::qWait(300);
        const QImage shot = d.grab(chat);
        QVERIFY(shot.save(shotPath("chatwindow-blue-line")));
        // The brightest blue the pane shows: it keeps its hue (blue well above
        // red and green) and stands out from black at least 4.5 to 1.
        double best = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (c.blue() > 120 && c.blue() - std::max(c.red(), c.green()) > 60)
                    best = std::max(best, BgrColor::ContrastOnBlack(c));
            }
        QVERIFY2(best >= 4.5, qPrintable(QString::number(best)));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_chatwindow)
#include "tst_chatwindow.moc"
