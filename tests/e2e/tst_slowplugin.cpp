// A plugin that holds the window's thread: the other bots' logons are not
// charged for it, and the slow call is named on the console.
#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <tools/localrealm/LocalRealm.h>

#include <connection/ConnectPath.h>
#include <events/BnetBot.h>
#include <plugins/PluginObject.h>
#include <program/Core.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace {

struct Holding {
    const char* member;
    int ms;
    bool loop;
};

void holdIn(const Holding& h) {
    qApp->setProperty("blocker.member", QByteArray(h.member));
    qApp->setProperty("blocker.ms", h.ms);
    qApp->setProperty("blocker.loop", h.loop);
}

void holdNowhere() {
    qApp->setProperty("blocker.member", QByteArray());
}

QByteArray bots(int count, const QByteArray& address) {
    QByteArray out;
    for (int i = 1; i <= count; ++i)
        out += "[" + QByteArray::number(i) + "]\r\nUsername=slow" + QByteArray::number(i) +
               "\r\nPassword=pw\r\nCDkey=1234567890123\r\nServer=" + address +
               "\r\nBNLS=" + address +
               "\r\nHome=Op Slow\r\nProduct=RATS\r\nPlugin=" + (i == 1 ? "Blocker" : "Recorder") +
               "\r\n";
    return out;
}

QStringList linesWith(Core& core, const QString& text) {
    QStringList out;
    for (const QString& line : core.console.plainText().split(QStringLiteral("\r\n")))
        if (line.contains(text))
            out << line.mid(11); // past the stamp
    return out;
}

} // namespace

class tst_slowplugin : public QObject {
    Q_OBJECT
  private slots:
    void cleanup() { holdNowhere(); }

    // Bots 2 to 6 are on their way to chat when bot 1's plugin holds the
    // thread past their whole deadline: they still get in, on their first
    // connection, and bot 1's plugin is named once.
    void otherBotsDeadlinesLeaveOutThePluginsTime() {
        LocalRealmOptions o;
        o.address = QHostAddress(QStringLiteral("127.0.42.1"));
        o.bnlsPassword = "qwerty";
        o.quiet = true;
        LocalRealm realm(o);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        TestProgram p;
        p.installRecorder();
        p.installPlugin(QStringLiteral("Blocker.dll"), QStringLiteral("Blocker.dll"));
        p.setLogonTimes(3, 1);
        p.writeFile("Config.ini", bots(6, "127.0.42.1"));
        Core& core = p.start();
        QVERIFY(core.plugin(1));

        for (int id = 2; id <= 6; ++id)
            ConnectPath::ConnectBot(core.net, id, ConnectPath::Wording::Command);
        holdIn({"OnChannel", 3500, false});
        qint16 blocker = 1;
        core.chat.DispatchMessage(Wire::chatEvent(7, 0, 0, "", "Held"), blocker);
        holdNowhere();

        auto allIn = [&] {
            for (int row = 2; row <= 6; ++row)
                if (core.botList.text(row, BotListModel::Status) != "In Channel")
                    return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(allIn(), 15000);
        QCOMPARE(linesWith(core, "did not reach chat"), QStringList());
        for (int row = 2; row <= 6; ++row)
            QCOMPARE(
                linesWith(core, "slow" + QString::number(row) + " is Connecting to BNLS").size(),
                1);
        QCOMPARE(linesWith(core, "plugin Blocker took"),
                 QStringList("slow1's plugin Blocker took 3.5 s in OnChannel; the program could "
                             "do nothing else meanwhile."));
    }

    // A deadline with nothing of a plugin's in it still ends a silent logon on time.
    void aSilentServerStillStallsOnTime() {
        FakePeer bnls(FakePeer::Kind::Bnls, QStringLiteral("127.0.42.2"), 9367);
        QVERIFY(bnls.listening());
        TestProgram p;
        p.installRecorder();
        p.installPlugin(QStringLiteral("Blocker.dll"), QStringLiteral("Blocker.dll"));
        p.setLogonTimes(1, 60);
        p.writeFile("Config.ini", bots(2, "127.0.42.2"));
        Core& core = p.start();
        QElapsedTimer t;
        t.start();
        ConnectPath::ConnectBot(core.net, 2, ConnectPath::Wording::Command);
        QTRY_VERIFY_WITH_TIMEOUT(!linesWith(core, "slow2 did not reach chat within 1 s").isEmpty(),
                                 5000);
        QVERIFY2(t.elapsed() < 2500, qPrintable(QString::number(t.elapsed())));
    }

    // Which calls are named: those that held the thread about a second or
    // more, whatever the member; a wait in an event loop of the plugin's own
    // is not holding it.
    void slowCallsAreNamedOnce_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("loop");
        QTest::addColumn<QString>("line");
        QTest::newRow("LoadForm at start-up")
            << QByteArray("LoadForm") << 1300 << false
            << "slow1's plugin Blocker took 1.3 s in LoadForm; the program could do nothing "
               "else meanwhile.";
        QTest::newRow("a chat event") << QByteArray("OnTalk") << 1200 << false
                                      << "slow1's plugin Blocker took 1.2 s in OnTalk; the "
                                         "program could do nothing else meanwhile.";
        QTest::newRow("a quick call") << QByteArray("OnTalk") << 300 << false << QString();
        QTest::newRow("an event loop of its own")
            << QByteArray("OnTalk") << 1500 << true << QString();
    }
    void slowCallsAreNamedOnce() {
        QFETCH(QByteArray, member);
        QFETCH(int, ms);
        QFETCH(bool, loop);
        QFETCH(QString, line);
        TestProgram p;
        p.installPlugin(QStringLiteral("Blocker.dll"), QStringLiteral("Blocker.dll"));
        p.writeFile("Config.ini", bots(1, "127.0.42.3"));
        holdIn({member.constData(), ms, loop});
        Core& core = p.start();
        qint16 id = 1;
        if (member != "LoadForm")
            core.chat.DispatchMessage(Wire::chatEvent(5, 0, 0, "someone", "hi"), id);
        holdNowhere();
        QCOMPARE(linesWith(core, "plugin Blocker took"),
                 line.isEmpty() ? QStringList() : QStringList(line));
    }
};

QTEST_MAIN(tst_slowplugin)
#include "tst_slowplugin.moc"
