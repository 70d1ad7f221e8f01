// The program is killed (SIGKILL) while it saves; whatever moment the kill
// hits, the next start finds each save whole or not at all, and every write
// of a plugin that had returned. The test program
// runs itself again as the child that saves, so what is killed is the real
// start-up and the real saves, writing real files.
#include "ChildProgram.h"

#include <console/MessageDoor.h>
#include <program/API.h>
#include <program/Core.h>
#include <program/Startup.h>
#include <registry/modINI.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kKills = 40;
const char* const kChildFlag = "--save-in";
const char* const kWriterFlag = "--write-users-in";

// Two whole settings of bot 1 that share no value: a proxy with a user, and none.
BotSettings settings(char which) {
    BotSettings s;
    const QByteArray v(1, which);
    s.Username = "user" + v;
    s.Password = "pass" + v;
    s.CDkey = "key" + v;
    s.CDkey2 = "key2" + v;
    s.Home = "home" + v;
    s.Server = "server" + v;
    s.BNLSServer = "bnls" + v;
    s.Plugin = "Plugin" + v;
    s.Product = which == 'a' ? "RATS" : "PX3W";
    s.Hashing = which == 'a';
    s.UseSOCKS = which == 'a';
    if (s.UseSOCKS) {
        s.SOCKSType = "5";
        s.SOCKSServer = "proxy" + v;
        s.SOCKSPort = "1080";
        s.SOCKSUser = "pu" + v;
        s.SOCKSPass = "pp" + v;
    }
    return s;
}

void writeProgramFolder(const QString& folder) {
    QByteArray config;
    for (int k = 1; k <= 30; ++k)
        config += "[" + QByteArray::number(k) + "]\r\nUsername=bot" + QByteArray::number(k) +
                  "\r\nNote=" + QByteArray(200, 'n') + "\r\n";
    QFile f(folder + "/" + modINI::kConfig);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(config);
    QDir(folder).mkpath("Plugins");
}

// The child: start up in the folder, then save bot 1 as "a", "b", "a", ...
int saveForever(const QString& folder) {
    RecordingDoor door;
    Core core(folder, &door);
    Startup::Startup(core);
    const QString path = core.pathOf(modINI::kConfig);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int i = 0;; ++i)
        settings(i % 2 ? 'b' : 'a').save(core.ini, path, 1);
}

// The child of the second test: a plugin's SetUserInfo, as fast as it goes,
// each write told on stdout once the call has returned.
int writeUsersForever(const QString& folder) {
    RecordingDoor door;
    Core core(folder, &door);
    Startup::Startup(core);
    API api(core);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    for (int i = 0;; ++i) {
        qint16 bot = qint16(1 + i % 3);
        api.SetUserInfo("user" + QByteArray::number(i), "seen " + QByteArray::number(i), bot);
        const QByteArray told = QByteArray::number(i) + '\n';
        if (::write(1, told.constData(), size_t(told.size())) != told.size())
            return 1;
    }
}

} // namespace

class tst_savecrash : public QObject {
    Q_OBJECT

  private slots:
    // A kill during the setup dialog's save leaves bot 1 as it was before or
    // as one of the saves made it, never a mix; nothing a save left behind
    // outlives the next start.
    void killedDuringASaveTheSectionIsWhole() {
        std::mt19937 random(20261225);
        int leftovers = 0;
        for (int round = 0; round < kKills; ++round) {
            QTemporaryDir dir;
            writeProgramFolder(dir.path());
            QProcess victim;
            QVERIFY(StartChild(victim, {kChildFlag, dir.path()}));
            std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
            ::kill(pid_t(victim.processId()), SIGKILL);
            QVERIFY(victim.waitForFinished(10000));
            leftovers += int(QDir(dir.path()).entryList({"Config.ini.*"}, QDir::Files).size());

            RecordingDoor door;
            Core core(dir.path(), &door);
            Startup::Startup(core);
            QCOMPARE(core.rowCount(), 30);
            BotSettings now;
            now.load(core.ini, core.pathOf(modINI::kConfig), 1, true);
            const bool whole = now == settings('a') || now == settings('b') ||
                               (now.Username == "bot1" && now.Password.isEmpty());
            QVERIFY2(whole, qPrintable("round " + QString::number(round) + ": " + now.Username +
                                       " " + now.Home + " " + now.SOCKSType));
            QVERIFY(QDir(dir.path()).entryList({"Config.ini.*"}, QDir::Files).isEmpty());
            for (int r = 2; r <= 30; ++r)
                QCOMPARE(core.GetBotName(r), "bot" + QByteArray::number(r));
        }
        qInfo("%d kills: no section mixed; %d left a temporary file, removed at the next start",
              kKills, leftovers);
    }

    // A kill while a plugin writes loses no write the host returned from.
    void killedDuringPluginWritesNoneIsLost();
};

void tst_savecrash::killedDuringPluginWritesNoneIsLost() {
    std::mt19937 random(7);
    int journals = 0, confirmed = 0;
    for (int round = 0; round < kKills; ++round) {
        QTemporaryDir dir;
        writeProgramFolder(dir.path());
        // A Users.ini of a good size, so a write that cost the file would show.
        QByteArray users;
        for (int b = 1; b <= 3; ++b) {
            users += "[" + QByteArray::number(b) + "]\r\n";
            for (int k = 0; k < 5000; ++k)
                users += "old" + QByteArray::number(k) + "=" + QByteArray(60, 'o') + "\r\n";
        }
        QFile f(dir.path() + "/" + modINI::kUsers);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(users) == users.size());
        f.close();
        QProcess victim;
        QVERIFY(StartChild(victim, {kWriterFlag, dir.path()}));
        std::this_thread::sleep_for(std::chrono::microseconds(1000 + random() % 30000));
        ::kill(pid_t(victim.processId()), SIGKILL);
        QVERIFY(victim.waitForFinished(10000));
        const QList<QByteArray> told = victim.readAllStandardOutput().trimmed().split('\n');
        const int last = told.isEmpty() || told.last().isEmpty() ? -1 : told.last().toInt();
        confirmed += last + 1;
        const bool journal = QFile::exists(dir.path() + "/Users.ini.journal");
        journals += journal;

        RecordingDoor door;
        Core core(dir.path(), &door);
        Startup::Startup(core);
        QVERIFY(!QFile::exists(dir.path() + "/Users.ini.journal"));
        QCOMPARE(core.console.plainText().contains(
                     "Users.ini now holds the changes made just before the program last stopped."),
                 journal);
        API api(core);
        for (int i = 0; i <= last; ++i) {
            qint16 bot = qint16(1 + i % 3);
            QCOMPARE(api.GetUserInfo("user" + QByteArray::number(i), bot),
                     "seen " + QByteArray::number(i));
        }
        qint16 one = 1;
        QCOMPARE(api.GetUserInfo("old4999", one), QByteArray(60, 'o'));
        if (QTest::currentTestFailed()) {
            qWarning("round %d, %d writes told", round, last + 1);
            return;
        }
    }
    QVERIFY2(journals > 0, "no kill fell while writes were in a journal");
    qInfo("%d kills after %d writes told in all: every one was there at the next start", kKills,
          confirmed);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], kChildFlag) == 0)
        return saveForever(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], kWriterFlag) == 0)
        return writeUsersForever(QString::fromLocal8Bit(argv[2]));
    tst_savecrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_savecrash.moc"
