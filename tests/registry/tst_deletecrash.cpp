// Deleting bots is killed (SIGKILL) at random moments; whatever moment it
// hits, the next start-up finds Config.ini and Users.ini in step. The test
// program runs itself again as the child that deletes, so what is killed is
// the real start-up and Delete, writing real files.
#include "ChildProgram.h"

#include <console/MessageDoor.h>
#include <program/AddDelete.h>
#include <program/Core.h>
#include <program/Startup.h>
#include <registry/modINI.h>

#include <QCoreApplication>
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

namespace {

constexpr int kBots = 40;
constexpr int kKills = 50;
const char* const kChildFlag = "--delete-bots-in";

// Bot k is "bot<k>" in Config.ini and owns the one user "user<k>" in Users.ini.
void writeProgramFolder(const QString& folder) {
    QByteArray config, users;
    for (int k = 1; k <= kBots; ++k) {
        const QByteArray n = QByteArray::number(k);
        config +=
            "[" + n + "]\r\nUsername=bot" + n + "\r\nServer=127.0.0.1\r\nTag=plugin" + n + "\r\n";
        users += "[" + n + "]\r\nuser" + n + "=owner\r\n";
    }
    for (const auto& [name, data] : {std::pair{modINI::kConfig, config}, {modINI::kUsers, users}}) {
        QFile f(folder + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
}

// The child: start up in the folder, then delete random rows until none is left.
int deleteEverything(const QString& folder, unsigned seed) {
    RecordingDoor door;
    Core core(folder, &door);
    Startup::Startup(core);
    std::mt19937 random(seed);
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (const int rows = core.rowCount())
        AddDelete::DeleteBot(core, 1 + int(random() % unsigned(rows)));
    std::fputs("done\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

class tst_deletecrash : public QObject {
    Q_OBJECT

    // After the start-up that follows, both files hold the same bots, in their
    // first order, each with all its keys, and the rows show them.
    static void checkInStep(const QString& folder) {
        const bool cutShort = QFile::exists(folder + "/" + modINI::kJournal);
        RecordingDoor door;
        Core core(folder, &door);
        Startup::Startup(core);
        QVERIFY(!QFile::exists(folder + "/" + modINI::kJournal));
        QCOMPARE(core.console.plainText().contains(
                     "A bot deletion was cut short last time; it has been completed."),
                 cutShort);
        const QString log = core.console.plainText();
        QVERIFY2(!log.contains(".ini could not") && !log.contains(".journal could not"),
                 qPrintable(log));
        const QList<QByteArray> cfg = core.ini.sectionNames(core.pathOf(modINI::kConfig));
        const QList<QByteArray> users = core.ini.sectionNames(core.pathOf(modINI::kUsers));
        QCOMPARE(users.size(), cfg.size());
        QCOMPARE(core.rowCount(), int(cfg.size()));
        int last = 0;
        for (int i = 1; i <= cfg.size(); ++i) {
            const QByteArray s = QByteArray::number(i);
            QCOMPARE(cfg[i - 1], s);
            QCOMPARE(users[i - 1], s);
            const QByteArray name = modINI::ReadINI(core, s, "Username", modINI::kConfig);
            QVERIFY(name.startsWith("bot"));
            const int k = name.mid(3).toInt();
            QVERIFY2(k > last, name.constData());
            last = k;
            QCOMPARE(modINI::ReadINI(core, s, "Tag", modINI::kConfig), "plugin" + name.mid(3));
            const platform::IniEntries owned = core.ini.readSection(core.pathOf(modINI::kUsers), s);
            QCOMPARE(owned, platform::IniEntries({{"user" + name.mid(3), "owner"}}));
            QCOMPARE(core.GetBotName(i), name);
        }
    }

  private slots:
    void killedAtAnyMomentBothFilesAgree() {
        // A first child runs to the end, to learn how long all the deletes take.
        QTemporaryDir first;
        writeProgramFolder(first.path());
        QProcess child;
        QVERIFY(StartChild(child, {kChildFlag, first.path(), "1"}));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(child.waitForFinished(60000));
        const qint64 span = std::max<qint64>(clock.nsecsElapsed() / 1000, 1000);
        QCOMPARE(child.exitCode(), 0);
        checkInStep(first.path());
        QCOMPARE(QFile(first.path() + "/" + modINI::kConfig).size(), 0);

        std::mt19937 random(20240611);
        int cutShort = 0; // kills that left a deletion half done on disk
        for (int round = 0; round < kKills; ++round) {
            QTemporaryDir dir;
            writeProgramFolder(dir.path());
            QProcess victim;
            QVERIFY(StartChild(victim, {kChildFlag, dir.path(), QString::number(round + 2)}));
            std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
            ::kill(pid_t(victim.processId()), SIGKILL);
            QVERIFY(victim.waitForFinished(10000));
            cutShort += QFile::exists(dir.path() + "/" + modINI::kJournal);
            checkInStep(dir.path());
            if (QTest::currentTestFailed()) {
                qWarning("round %d, killed after up to %lld us", round, span);
                return;
            }
        }
        // The kills must have landed inside deletions, or this proved nothing.
        QVERIFY2(cutShort > 0, "no kill fell between the two files");
        qInfo("%d of %d kills cut a deletion short; all came back in step (all deletes: %lld us)",
              cutShort, kKills, span);
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kChildFlag) == 0)
        return deleteEverything(QString::fromLocal8Bit(argv[2]), unsigned(atoi(argv[3])));
    tst_deletecrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deletecrash.moc"
