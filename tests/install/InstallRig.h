#pragma once

// What the tests of the installed program share: the build installed into a
// temporary prefix, programs run there and waited for, and plugins built out
// of the tree against the installed SDK.
#include <tools/localrealm/LocalRealm.h>

#include <ui/ClientIcons.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <sys/stat.h>

inline const QString kAppId = QStringLiteral(QUORVIL_APP_ID);

struct Ran {
    int code = -1;
    bool finished = false;
    QByteArray out, err;
    QString describe() const {
        return QStringLiteral("exit %1\n%2\n%3")
            .arg(code)
            .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(err));
    }
};

inline Ran run(const QString& program, const QStringList& args,
               const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
               int timeoutMs = 150000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Ran r;
    if (!p.waitForStarted(10000)) {
        r.err = "cannot start " + program.toLocal8Bit() + ": " + p.errorString().toLocal8Bit();
        return r;
    }
    r.finished = p.waitForFinished(timeoutMs);
    if (!r.finished) {
        p.kill();
        p.waitForFinished(5000);
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

inline int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

inline bool waitFor(const std::function<bool()>& ready, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ready()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    return true;
}

// A GUI program started for a test and ended with it: killed rather than
// closed, as a session's end would, since nothing is to be saved.
class Running {
  public:
    Running(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
        m_p.setProcessEnvironment(env);
        m_p.start(program, args);
    }
    ~Running() { stop(); }
    bool started() { return m_p.waitForStarted(10000); }
    bool alive() const { return m_p.state() == QProcess::Running; }
    void stop() {
        if (m_p.state() == QProcess::NotRunning)
            return;
        m_p.terminate();
        if (!m_p.waitForFinished(5000)) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    QByteArray output() { return m_p.readAllStandardOutput() + m_p.readAllStandardError(); }

  private:
    QProcess m_p;
};

inline void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(contents);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class InstallRig {
  protected:
    QTemporaryDir m_tmp;
    QString m_prefix;

    QString installed(const QString& relative) const { return m_prefix + u'/' + relative; }
    QString program() const { return installed(QStringLiteral("bin/quorvil")); }

    // A fresh folder of the temporary tree for one case.
    QString caseFolder(const QString& name) const {
        const QString dir = m_tmp.filePath(QStringLiteral("cases/") + name);
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        return dir;
    }

    // What the program sees when a person starts it from the menu: the
    // offscreen platform stands in for the desktop.
    static QProcessEnvironment desktopEnv(const QString& home) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Configures and builds a CMake project out of the tree against the
    // installed SDK; the build folder comes back.
    QString buildAgainstSdk(const QString& sourceDir, const QString& name,
                            const QStringList& extra = {}) {
        const QString build = m_tmp.filePath(QStringLiteral("build-") + name);
        QStringList configure = {QStringLiteral("-S"),
                                 sourceDir,
                                 QStringLiteral("-B"),
                                 build,
                                 QStringLiteral("-G"),
                                 QStringLiteral(QUORVIL_GENERATOR),
                                 QStringLiteral("-DCMAKE_PREFIX_PATH=") + m_prefix,
                                 QStringLiteral("-DCMAKE_CXX_COMPILER=" QUORVIL_CXX),
                                 QStringLiteral("-DCMAKE_BUILD_TYPE=RelWithDebInfo")};
        if (!QStringLiteral(QUORVIL_MAKE_PROGRAM).isEmpty())
            configure << QStringLiteral("-DCMAKE_MAKE_PROGRAM=" QUORVIL_MAKE_PROGRAM);
        configure << extra;
        const Ran c = run(QStringLiteral(QUORVIL_CMAKE), configure);
        if (c.code != 0) {
            qWarning().noquote() << c.describe();
            return {};
        }
        const Ran b = run(QStringLiteral(QUORVIL_CMAKE), {QStringLiteral("--build"), build});
        if (b.code != 0) {
            qWarning().noquote() << b.describe();
            return {};
        }
        return build;
    }

    // The example built out of the tree against the installed SDK (its build
    // folder in *seenBuild), and the asking plugin built the same way and
    // installed into the program's own plugin folder beside a broken file of
    // the example's name, so the user's copy has to win.
    void buildSeenAndInstallAsker(QString* seenBuild) {
        *seenBuild = buildAgainstSdk(QStringLiteral(QUORVIL_SOURCE_DIR "/examples/seen"),
                                     QStringLiteral("seen"));
        QVERIFY(!seenBuild->isEmpty());
        // Ready to be copied anywhere: no build paths, no empty (current folder) entry.
        const Ran elf = run(QStringLiteral("readelf"),
                            {QStringLiteral("-d"), *seenBuild + QStringLiteral("/Seen.dll")});
        QVERIFY2(elf.out.contains("Library runpath: [$ORIGIN/..]"), elf.out.constData());
        const QString askerBuild = buildAgainstSdk(
            QStringLiteral(QUORVIL_SOURCE_DIR "/tests/install/asker"), QStringLiteral("asker"));
        QVERIFY(!askerBuild.isEmpty());
        const Ran inst =
            run(QStringLiteral(QUORVIL_CMAKE),
                {QStringLiteral("--install"), askerBuild, QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(inst.code == 0, qPrintable(inst.describe()));
        QVERIFY(QFileInfo::exists(installed(QStringLiteral("lib/quorvil/Plugins/Asker.dll"))));
        writeFile(installed(QStringLiteral("lib/quorvil/Plugins/Seen.dll")), "not a library");
    }

    // A program folder with the example in the user's Plugins/ and three bots
    // in the realm's "Op Seen": the watcher (the example), one that says bye
    // and leaves, and one that asks the watcher about it until answered.
    void writeSeenProgram(const QString& folder, const QString& seenBuild,
                          const QByteArray& address, const QByteArray& password) {
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/Plugins")));
        QVERIFY(QFile::copy(seenBuild + QStringLiteral("/Seen.dll"),
                            folder + QStringLiteral("/Plugins/Seen.dll")));
        writeFile(folder + QStringLiteral("/Quorvil.ini"),
                  "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=" + password + "\r\n");
        auto bot = [&](int row, const QByteArray& name, const QByteArray& plugin,
                       const QByteArray& extra) {
            return "[" + QByteArray::number(row) + "]\r\nUsername=" + name + "\r\nPassword=pw" +
                   QByteArray::number(row) + "\r\nCDkey=1234567890123\r\nServer=" + address +
                   "\r\nBNLS=" + address + "\r\nHome=Op Seen\r\nProduct=RATS\r\nPlugin=" + plugin +
                   "\r\n" + extra;
        };
        writeFile(folder + QStringLiteral("/Config.ini"),
                  bot(1, "Watcher", "Seen", "") +
                      bot(2, "Leaver", "Asker",
                          "AskerWaitFor=Watcher\r\nAskerSay=bye all|/join Op Elsewhere\r\n") +
                      bot(3, "Asker", "Asker",
                          "AskerWaitFor=Watcher\r\nAskerRepeat=!seen Leaver\r\n"
                          "AskerUntil=I last saw Leaver\r\n"));
    }

    // The build installed into the temporary prefix, once per test program.
    void install() {
        QVERIFY(m_tmp.isValid());
        m_prefix = m_tmp.filePath(QStringLiteral("prefix"));
        const Ran r = run(QStringLiteral(QUORVIL_CMAKE),
                          {QStringLiteral("--install"), QStringLiteral(QUORVIL_BUILD_DIR),
                           QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(r.code == 0, qPrintable(r.describe()));
    }
};
