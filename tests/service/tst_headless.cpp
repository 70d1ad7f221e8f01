// The program without windows, run as a service runs: the real program in a
// folder of its own against the local realm, steered by signals, read from
// its standard output, its log file and the realm.
#include <tools/localrealm/LocalRealm.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

// One bot's section of Config.ini; the sections are joined to make the file. Row 2 gets the
// password secret2, so a search for "secret" finds any bot's password.
QByteArray botSection(int row, const QByteArray& name, const QByteArray& plugin,
                      const QByteArray& address, const QByteArray& home) {
    return "[" + QByteArray::number(row) + "]\r\nUsername=" + name + "\r\nPassword=secret" +
           QByteArray::number(row) + "\r\nCDkey=1234567890123\r\nServer=" + address +
           "\r\nBNLS=" + address + "\r\nHome=" + home + "\r\nProduct=RATS\r\nPlugin=" + plugin +
           "\r\n";
}

// Returns false once the time is up. The realm lives in this process, and qWait() runs the event
// loop that lets it serve the bots and emit its signals.
bool waitFor(const std::function<bool()>& ready, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

} // namespace

// The slots run in the order they are declared and share one realm and one running program. Each
// starts from the state the one before it left: the hangup test needs the three bots connected,
// and the last test ends the program.
class tst_headless : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalRealm> m_realm;
    QByteArray m_address = "127.0.0.61";
    // Who joined each channel last. A disconnect does not remove a name, so whether a bot has left
    // must be read from m_gone.
    QSet<QByteArray> m_inHome, m_inElsewhere;
    // One entry per disconnect, in order and with repeats, so a test can count how often a bot
    // left.
    QList<QByteArray> m_gone;
    QProcess m_proc;
    // Reading the pipe empties it, so everything since the start is gathered here for later
    // checks.
    QByteArray m_out;

    // The file is closed on return, so a signal sent next finds the whole text on disk.
    void write(const QString& name, const QByteArray& contents) {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }
    // A file that cannot be opened reads as empty.
    QByteArray read(const QString& name) {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QByteArray output() {
        m_out += m_proc.readAllStandardOutput();
        return m_out;
    }
    // The kernel's list of what the running program has mapped, which names its shared libraries.
    // Empty if the process is gone.
    QByteArray maps() {
        QFile f(QStringLiteral("/proc/%1/maps").arg(m_proc.processId()));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        LocalRealmOptions o;
        o.address = QHostAddress(QString::fromLatin1(m_address));
        // The same password stands as BNLSPassword in the Quorvil.ini written below; change both
        // together.
        o.bnlsPassword = "realmpw";
        o.quiet = true;
        m_realm = std::make_unique<LocalRealm>(o);
        // Connected before the realm starts, so no join is missed.
        connect(m_realm.get(), &LocalRealm::clientJoinedChannel, this,
                [this](const QByteArray& who, const QByteArray& channel) {
                    // Taken out of both sets first, so a bot is in one at most, and in neither
                    // after joining some other channel.
                    m_inHome.remove(who);
                    m_inElsewhere.remove(who);
                    if (channel == "Op Home")
                        m_inHome.insert(who);
                    else if (channel == "Op Elsewhere")
                        m_inElsewhere.insert(who);
                });
        connect(m_realm.get(), &LocalRealm::clientDisconnected, this,
                [this](const QByteArray& who) { m_gone.append(who); });
        QVERIFY2(m_realm->start(), qPrintable(m_realm->errorString()));

        QDir(m_dir.path()).mkpath(QStringLiteral("Plugins"));
        // One plugin that needs windows and one that needs none.
        for (const char* from : {"Plugins/Lumetta.dll", "testplugins/Recorder.dll"})
            QVERIFY(QFile::copy(QStringLiteral(QUORVIL_BUILD_DIR "/") + QLatin1String(from),
                                m_dir.filePath(QStringLiteral("Plugins/") +
                                               QFileInfo(QLatin1String(from)).fileName())));
        write(QStringLiteral("Quorvil.ini"),
              "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=realmpw\r\n"
              "[Service]\r\nLogMaxKB=16\r\nLogKeep=2\r\n[Web]\r\nEnabled=0\r\n");
        // Two bots use the plugin that needs windows and one uses the other; the checks on the
        // output name them accordingly.
        write(QStringLiteral("Config.ini"),
              botSection(1, "alpha", "Lumetta", m_address, "Op Home") +
                  botSection(2, "beta", "Recorder", m_address, "Op Home") +
                  botSection(3, "gamma", "Lumetta", m_address, "Op Home"));

        // Runs in the child before the program is loaded. If the test dies, the kernel kills the
        // program too, and no stray one keeps running.
        m_proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The desktop the test is run from must not lend the program a display or a choice of
        // platform.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_proc.setProcessEnvironment(env);
        m_proc.start(QStringLiteral(QUORVIL_BUILD_DIR "/quorvil"),
                     {QStringLiteral("--headless"), QStringLiteral("--folder"), m_dir.path()});
        QVERIFY(m_proc.waitForStarted(10000));
    }

    // Every bot connects by itself and reaches its channel, without a display
    // and without the widget library; the plugin that needs windows is not
    // made, one line per bot, and the other one is.
    void runsEveryBotWithoutWindows() {
        // Waiting for all three first means the maps and the output below cover the whole way into
        // the channel.
        QVERIFY2(waitFor([&] { return m_inHome.size() == 3; }, 30000), output().constData());
        const QByteArray mapped = maps();
        // Also shows that the list could be read: an empty one would pass both checks that follow.
        QVERIFY(mapped.contains("libQt6Core"));
        QVERIFY2(!mapped.contains("libQt6Widgets"), "the widget library is loaded");
        QVERIFY(!mapped.contains("libquorvil_windows"));

        const QByteArray out = output();
        QVERIFY2(!out.contains('\x1b'), "colour codes on a pipe");
        const QString text = QString::fromUtf8(out);
        for (const char* bot : {"alpha", "gamma"})
            QCOMPARE(text.count(QStringLiteral("%1's plugin \"Lumetta\" needs windows")
                                    .arg(QLatin1String(bot))),
                     1);
        QVERIFY(!text.contains(QStringLiteral("beta's plugin")));
        // Date, time, level, bot, the console's own words.
        const QRegularExpression line(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d WARN  \\[alpha\\] alpha is "
                           "Connecting to BNLS\\.\\.$"),
            QRegularExpression::MultilineOption);
        // The multiline option lets ^ and $ match at each line, so one complete line of the output
        // has to fit.
        QVERIFY2(line.match(text).hasMatch(), out.constData());
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("INFO  \\[beta\\] beta has connected to BNCS"))));
        // No password or key reaches the output.
        QVERIFY(!out.contains("secret") && !out.contains("1234567890123"));
    }

    // SIGHUP: a changed section reconnects its bot, a section gone from the
    // end takes its bot away, a new one connects; the first bot is untouched.
    void hangupAppliesConfigIniWithoutTouchingTheOthers() {
        // Disconnects from before this point are left out of the counts below.
        const int goneBefore = int(m_gone.size());
        // Only beta's Home differs and the third section is missing, hence 1 changed and 1
        // removed.
        write(QStringLiteral("Config.ini"),
              botSection(1, "alpha", "Lumetta", m_address, "Op Home") +
                  botSection(2, "beta", "Recorder", m_address, "Op Elsewhere"));
        ::kill(pid_t(m_proc.processId()), SIGHUP);
        // Both effects are awaited, as the two bots act independently and either may finish first.
        QVERIFY2(waitFor([&] { return m_inElsewhere.contains("beta") && m_gone.contains("gamma"); },
                         20000),
                 output().constData());
        QVERIFY(output().contains("1 changed, 0 added, 1 removed"));

        // The first two sections are repeated unchanged, so delta in row 3 is the only difference:
        // 0 changed, 1 added.
        write(QStringLiteral("Config.ini"),
              botSection(1, "alpha", "Lumetta", m_address, "Op Home") +
                  botSection(2, "beta", "Recorder", m_address, "Op Elsewhere") +
                  botSection(3, "delta", "Recorder", m_address, "Op Home"));
        ::kill(pid_t(m_proc.processId()), SIGHUP);
        QVERIFY2(waitFor([&] { return m_inHome.contains("delta"); }, 20000), output().constData());
        QVERIFY(output().contains("0 changed, 1 added, 0 removed"));
        // alpha never left; beta left once, for its new channel's connect.
        QVERIFY(!m_gone.mid(goneBefore).contains("alpha"));
        QVERIFY(m_inHome.contains("alpha"));
        // Exactly one: the second hangup must not have reconnected beta again.
        QCOMPARE(m_gone.mid(goneBefore).count("beta"), 1);
        QVERIFY(m_proc.state() == QProcess::Running);
    }

    // SIGTERM ends the run within five seconds: every bot disconnected, the
    // files whole, the log on disk and private.
    void terminateEndsCleanlyWithinFiveSeconds() {
        // Kept to show that stopping leaves the configuration byte for byte as it was.
        const QByteArray config = read(QStringLiteral("Config.ini"));
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(m_proc.processId()), SIGTERM);
        // Blocks without running the event loop, so the realm in this process handles nothing
        // while the program shuts down.
        QVERIFY(m_proc.waitForFinished(5000));
        QVERIFY2(t.elapsed() < 5000, QByteArray::number(t.elapsed()).constData());
        QCOMPARE(m_proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_proc.exitCode(), 0);
        // The realm notices the disconnects only now that the event loop runs again. Beta is not
        // asked for, because its entry from the hangup test would satisfy the check.
        QVERIFY(
            waitFor([&] { return m_gone.contains("alpha") && m_gone.contains("delta"); }, 3000));
        QCOMPARE(read(QStringLiteral("Config.ini")), config);
        const QByteArray log = read(QStringLiteral("Quorvil.log"));
        QVERIFY2(log.contains("Quorvil has stopped."), log.constData());
        // The last line was written out to its end.
        QVERIFY(log.endsWith('\n'));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_dir.filePath(QStringLiteral("Quorvil.log"))), &st), 0);
        // The mask drops the file type and keeps the permission bits; 0600 is read and write for
        // the owner alone.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
};

// Uses a QCoreApplication, so the test needs no display either and still has the event loop that
// the realm depends on.
QTEST_GUILESS_MAIN(tst_headless)
#include "tst_headless.moc"
