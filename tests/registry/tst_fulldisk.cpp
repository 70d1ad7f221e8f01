// Saves on a full disk: a small tmpfs is filled to the last page, and every
// kind of save must then fail without touching the old file, say why in the
// system's words once (not once per save), and once more when a save works
// again. The test mounts the tmpfs in a mount namespace of its own, which
// needs root; without it the test is skipped.
#include <support/TestProgram.h>

#include <program/AddDelete.h>
#include <program/Startup.h>
#include <registry/modINI.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using platform::IniStore;
using Op = platform::IniStore::Operation;

namespace {

QString g_noMount; // why no tmpfs can be mounted here, when it cannot

const QString kFull = QStringLiteral("No space left on device");

// A tmpfs of `kilobytes` at a fresh folder, unmounted when done.
class SmallDisk {
  public:
    explicit SmallDisk(int kilobytes) {
        const QByteArray at = QFile::encodeName(m_dir.path());
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
        m_mounted = ::mount("tmpfs", at.constData(), "tmpfs", 0, options.constData()) == 0;
        if (!m_mounted)
            m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString folder() const { return m_dir.path(); }

    // Fills what is left with one file, to the last byte the disk takes.
    bool fill() {
        const int fd = ::open(QFile::encodeName(path("filler")).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'x');
        while (::write(fd, block.constData(), size_t(block.size())) > 0) {
        }
        while (::write(fd, "x", 1) > 0) {
        }
        ::close(fd);
        return true;
    }
    void free() { QFile::remove(path("filler")); }

    // What is in the folder besides the filler: no temporary may stay behind.
    QStringList files() const {
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("filler"));
        return names;
    }

  private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_error;
};

QByteArray contents(const QString& p) {
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray botSection(int n, int padding) {
    const QByteArray k = QByteArray::number(n);
    return "[" + k + "]\r\nUsername=bot" + k +
           "\r\nServer=127.0.0.1\r\nNote=" + QByteArray(padding, 'n') + "\r\n";
}

} // namespace

class tst_fulldisk : public QObject {
    Q_OBJECT
  private slots:
    void init() {
        if (!g_noMount.isEmpty())
            QSKIP(qPrintable(g_noMount));
    }

    // Every change the store makes, small (one page, which a buffered write
    // hides) and large, is refused on a full disk with the old bytes kept.
    void everySaveKeepsTheOldFile_data() {
        QTest::addColumn<int>("padding");
        QTest::newRow("3,000 bytes") << 3000;
        QTest::newRow("40,000 bytes") << 40000;
    }
    void everySaveKeepsTheOldFile() {
        QFETCH(int, padding);
        SmallDisk disk(256);
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        const QString a = disk.path("Config.ini"), b = disk.path("Users.ini");
        const QByteArray aOld = botSection(1, padding) + botSection(2, 10) + botSection(3, 10);
        const QByteArray bOld = "[1]\r\nu1=x\r\n[2]\r\nu2=y\r\n[3]\r\nu3=z\r\n";
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::WriteOnly) && fa.write(aOld) == aOld.size());
        QVERIFY(fb.open(QIODevice::WriteOnly) && fb.write(bOld) == bOld.size());
        fa.close();
        fb.close();

        IniStore ini;
        QStringList faults, recovered;
        ini.setFaultReporter([&](const QString& path, Op, const QString& reason) {
            faults << QFileInfo(path).fileName() + "|" + reason;
        });
        ini.setRecoveryReporter(
            [&](const QString& path) { recovered << QFileInfo(path).fileName(); });
        QByteArray v;
        QVERIFY(ini.read(a, "1", "Username", &v)); // cached: a failed save must not stick in it
        QVERIFY(disk.fill());

        for (int round = 0; round < 20; ++round) {
            QVERIFY(!ini.write(a, "1", "Username", "changed"));
            QVERIFY(!ini.editSection(a, "2", {{"Username", "new"}, {"Server", {}, true}}));
            QVERIFY(!ini.replaceSection(a, "3", {{"K", QByteArray(padding, 'k')}}));
            QVERIFY(!ini.deleteSection(a, "2"));
            QVERIFY(!ini.closeUpNumberedSections(a, 1, 3));
            QVERIFY(!ini.closeUpNumberedSections({a, b}, 1, 3, disk.path("Settings.journal")));
            QVERIFY(!ini.write(disk.path("New.ini"), "1", "A", QByteArray(padding, 'a')));
        }
        QCOMPARE(contents(a), aOld);
        QCOMPARE(contents(b), bOld);
        QVERIFY(ini.read(a, "1", "Username", &v));
        QCOMPARE(v, QByteArray("bot1"));
        QCOMPARE(disk.files(), QStringList({"Config.ini", "Users.ini"}));
        // One line per file, in the system's words, however many saves failed.
        faults.sort();
        QCOMPARE(faults, QStringList({"Config.ini|" + kFull, "New.ini|" + kFull,
                                      "Settings.journal|" + kFull}));
        QVERIFY(recovered.isEmpty());

        disk.free();
        QVERIFY(ini.write(a, "1", "Username", "changed"));
        QVERIFY(ini.write(a, "1", "Username", "again"));
        QCOMPARE(recovered, QStringList({"Config.ini"}));
        QVERIFY(contents(a).startsWith("[1]\r\nUsername=again\r\n"));
    }

    // The program on a full disk: saves from the setup dialog's schema, a
    // plugin's writes and a Delete all leave Config.ini whole; the user reads
    // one red line with the reason and one green line once it works again,
    // and the next start loads every bot.
    void theProgramLosesNoBot() {
        SmallDisk disk(256);
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        QByteArray config;
        for (int n = 1; n <= 4; ++n)
            config += botSection(n, 700);
        QFile f(disk.path("Config.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(config) == config.size());
        f.close();
        QDir(disk.folder()).mkpath("Plugins");
        {
            RecordingDoor door;
            Core core(disk.folder(), &door);
            Startup::Startup(core);
            QCOMPARE(core.rowCount(), 4);
            QVERIFY(disk.fill());
            for (int i = 0; i < 40; ++i) {
                BotSettings s = core.bot(1 + i % 4);
                s.Home = "Channel " + QByteArray::number(i);
                QVERIFY(!s.save(core.ini, core.pathOf(modINI::kConfig), 1 + i % 4));
                QVERIFY(!modINI::WriteINI(core, "2", "PluginKey", "v", modINI::kConfig));
            }
            AddDelete::DeleteBot(core, 2);
            QCOMPARE(core.rowCount(), 4);
            QCOMPARE(contents(disk.path("Config.ini")), config);
            const QString log = core.console.plainText();
            QCOMPARE(log.count(kFull), 2); // Config.ini once, the delete's journal once
            QCOMPARE(log.count("Config.ini could not be written: " + kFull +
                               ". The change was not saved."),
                     1);

            disk.free();
            QVERIFY(modINI::WriteINI(core, "2", "PluginKey", "v", modINI::kConfig));
            QVERIFY(modINI::WriteINI(core, "2", "PluginKey", "w", modINI::kConfig));
            QCOMPARE(core.console.plainText().count("Config.ini can be written again"), 1);
        }
        RecordingDoor door;
        Core again(disk.folder(), &door);
        Startup::Startup(again);
        QCOMPARE(again.rowCount(), 4);
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(again.GetBotName(n), "bot" + QByteArray::number(n));
    }
};

int main(int argc, char** argv) {
    // A mount namespace of our own, before any thread starts, so that the
    // test's mounts are nobody else's.
    if (::unshare(CLONE_NEWNS) != 0)
        g_noMount = QStringLiteral("no mount namespace of our own (") +
                    QString::fromLocal8Bit(std::strerror(errno)) +
                    QStringLiteral("): a full tmpfs needs root");
    else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        g_noMount = QStringLiteral("mounts cannot be made private: ") +
                    QString::fromLocal8Bit(std::strerror(errno));
    QCoreApplication app(argc, argv);
    tst_fulldisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fulldisk.moc"
