// Typing into the program's send boxes, with the keyboard a person uses:
// what is typed reaches the realm as chat of the right bots, once.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.205");
constexpr int kBots = 3;
// Long enough for a second copy of a line to arrive, were one sent.
constexpr int kSettleMs = 500;

} // namespace

class tst_chatinput : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    void startConnected() {
        s = std::make_unique<Session>(d, kAddress, "quillpen", "Op Typing");
        QVERIFY2(s->start("type", kBots, {"127.0.0.206", "127.0.0.207", "127.0.0.208"}),
                 s->program.output().constData());
        QVERIFY(s->connectAll());
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void enterInAChatWindowSendsAsItsBot_data() {
        QTest::addColumn<QString>("enter");
        QTest::newRow("Return") << "Return";
        QTest::newRow("keypad Enter") << "KP_Enter";
    }

    void enterInAChatWindowSendsAsItsBot() {
        QFETCH(QString, enter);
        startConnected();
        QVERIFY(s->toTray());
        QVERIFY(s->showChat(2));
        const qulonglong chat = d.activeWindow();
        QVERIFY(s->program.chatWindows(d).contains(chat));

        d.click(chatwindow::sendBox(d.window(chat)));
        d.type(QStringLiteral("hello from two"));
        d.key({enter});
        QVERIFY(waitFor([&] { return s->watch.said("type2", "hello from two") > 0; }, kWindowMs));
        // The box is empty again: the next line goes out on its own.
        d.type(QStringLiteral("test"));
        d.key({enter});
        QVERIFY(waitFor([&] { return s->watch.said("type2", "test") > 0; }, kWindowMs));
        QTest::qWait(kSettleMs);
        QCOMPARE(s->watch.said("type2", "hello from two"), 1);
        QCOMPARE(s->watch.said("type2", "test"), 1);
        for (const auto& [who, text] : s->watch.chat)
            QCOMPARE(who, QByteArray("type2"));

        // "test" also leaves a line of the bot's plugin in the host's console.
        QVERIFY(s->fromTray());
        QString console;
        QVERIFY2(waitFor(
                     [&] {
                         console = s->consoleText();
                         return console.contains(QLatin1String("Logged on as"));
                     },
                     kWindowMs),
                 qPrintable(console));
        QCOMPARE(console.count(QStringLiteral("type2(plugin-2): Hello, this is a test.")), 1);
    }

    void theMainSendBoxTalksThroughEveryBot_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Return") << "Return";
        QTest::newRow("keypad Enter") << "KP_Enter";
        QTest::newRow("Send button") << "click";
    }

    void theMainSendBoxTalksThroughEveryBot() {
        QFETCH(QString, how);
        startConnected();
        QVERIFY(d.activate(s->main));
        const Window w = d.window(s->main);
        d.click(mainwindow::sendBox(w));
        d.type(QStringLiteral("hello everyone"));
        if (how == QLatin1String("click"))
            d.click(mainwindow::sendButton(w));
        else
            d.key({how});
        QVERIFY(waitFor(
            [&] {
                for (int bot = 1; bot <= kBots; ++bot)
                    if (!s->watch.said("type" + QByteArray::number(bot), "hello everyone"))
                        return false;
                return true;
            },
            kWindowMs));
        QTest::qWait(kSettleMs);
        QCOMPARE(s->watch.chat.size(), kBots);
        const QString console = s->consoleText();
        QCOMPARE(console.count(QStringLiteral("<All Bots> hello everyone")), 1);
        // The box was emptied: a second line is sent alone.
        d.click(mainwindow::sendBox(w));
        d.type(QStringLiteral("again"));
        d.key({QStringLiteral("Return")});
        QVERIFY(waitFor([&] { return s->watch.chat.size() == 2 * kBots; }, kWindowMs));
        QCOMPARE(s->watch.said("type1", "again"), 1);
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_chatinput)
#include "tst_chatinput.moc"
