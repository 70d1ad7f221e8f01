// The installed program, as a user and a plugin author get it: the build
// installed into a temporary prefix and checked there, the desktop files
// validated by the desktop's own tools, the program folder chosen as an
// installed program must, the example plugin built out of the tree against
// the installed SDK and answering in the local realm, and the Debian package.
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

namespace {

const QString kAppId = QStringLiteral(QUORVIL_APP_ID);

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

Ran run(const QString& program, const QStringList& args,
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

int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

bool waitFor(const std::function<bool()>& ready, int timeoutMs) {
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

void writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(contents);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class tst_install : public QObject {
    Q_OBJECT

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

  private slots:
    void initTestCase() {
        QVERIFY(m_tmp.isValid());
        m_prefix = m_tmp.filePath(QStringLiteral("prefix"));
        const Ran r = run(QStringLiteral(QUORVIL_CMAKE),
                          {QStringLiteral("--install"), QStringLiteral(QUORVIL_BUILD_DIR),
                           QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(r.code == 0, qPrintable(r.describe()));
    }

    void installsEveryPartInItsPlace() {
        QStringList expected = {
            QStringLiteral("bin/quorvil"),
            QStringLiteral("lib/quorvil/libqvcomponent.so"),
            QStringLiteral("lib/quorvil/libquorvil_windows.so"),
            QStringLiteral("lib/systemd/user/quorvil.service"),
            QStringLiteral("lib/quorvil/Plugins/Lumetta.dll"),
            QStringLiteral("include/quorvil/plugins/PluginContract.h"),
            QStringLiteral("include/quorvil/plugins/QuorvilPlugin.h"),
            QStringLiteral("include/quorvil/platform/Component.h"),
            QStringLiteral("lib/cmake/Quorvil/QuorvilConfig.cmake"),
            QStringLiteral("lib/cmake/Quorvil/QuorvilConfigVersion.cmake"),
            QStringLiteral("lib/cmake/Quorvil/QuorvilPluginHelpers.cmake"),
            QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"),
            QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
            QStringLiteral("share/doc/quorvil/plugins.md"),
            QStringLiteral("share/doc/quorvil/examples/seen/CSeen.cpp"),
        };
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            expected
                << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(kAppId);
        for (const QString& file : expected)
            QVERIFY2(QFileInfo(installed(file)).isFile(), qPrintable(file));
        // Only the program goes on the path: no test, benchmark or tool.
        QCOMPARE(QDir(installed(QStringLiteral("bin"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("quorvil")});
    }

    void librariesAreFoundFromWhereTheyAreInstalled_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("runpath");
        QTest::newRow("program") << "bin/quorvil"
                                 << "$ORIGIN/../lib/quorvil";
        QTest::newRow("Lumetta") << "lib/quorvil/Plugins/Lumetta.dll"
                                 << "$ORIGIN/..";
    }
    void librariesAreFoundFromWhereTheyAreInstalled() {
        QFETCH(QString, file);
        QFETCH(QString, runpath);
        const Ran elf = run(QStringLiteral("readelf"), {QStringLiteral("-d"), installed(file)});
        QVERIFY2(elf.code == 0, qPrintable(elf.describe()));
        QVERIFY2(elf.out.contains("(RUNPATH)") &&
                     elf.out.contains("Library runpath: [" + runpath.toUtf8() + "]"),
                 elf.out.constData());
        // The loader's own answer: the component library is the installed one.
        const Ran ldd = run(QStringLiteral("ldd"), {installed(file)});
        QVERIFY2(ldd.code == 0 && !ldd.out.contains("not found"), qPrintable(ldd.describe()));
        const QRegularExpression line(QStringLiteral("libqvcomponent\\.so => (\\S+)"));
        const QRegularExpressionMatch m = line.match(QString::fromLocal8Bit(ldd.out));
        QVERIFY2(m.hasMatch(), ldd.out.constData());
        QCOMPARE(QFileInfo(m.captured(1)).canonicalFilePath(),
                 QFileInfo(installed(QStringLiteral("lib/quorvil/libqvcomponent.so")))
                     .canonicalFilePath());
    }

    void desktopEntryAndMetainfoPassTheirValidators() {
        const QString desktop =
            installed(QStringLiteral("share/applications/") + kAppId + QStringLiteral(".desktop"));
        const QString metainfo =
            installed(QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
        const Ran d = run(QStringLiteral("desktop-file-validate"), {desktop});
        QVERIFY2(d.finished, "desktop-file-validate is missing: scripts/setup.sh installs "
                             "desktop-file-utils");
        // Its warnings leave the exit code at 0: any output at all is a fault.
        QVERIFY2(d.code == 0 && d.out.trimmed().isEmpty() && d.err.trimmed().isEmpty(),
                 qPrintable(d.describe()));
        const Ran a = run(QStringLiteral("appstreamcli"),
                          {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(a.finished, "appstreamcli is missing: scripts/setup.sh installs appstream");
        QVERIFY2(a.code == 0, qPrintable(a.describe()));

        // The three files name each other.
        const QByteArray entry = readFile(desktop);
        QVERIFY(entry.contains("\nIcon=" + kAppId.toUtf8() + "\n"));
        QVERIFY(entry.contains("\nExec=quorvil\n"));
        const QByteArray meta = readFile(metainfo);
        QVERIFY(meta.contains("<id>" + kAppId.toUtf8() + "</id>"));
        QVERIFY(meta.contains("<launchable type=\"desktop-id\">" + kAppId.toUtf8() + ".desktop<"));
        QVERIFY(meta.contains("<screenshot type=\"default\">"));
        QVERIFY(meta.contains("mainwindow.png</image>"));
    }

    void menuIconIsTheWindowsIcon() {
        const QIcon windowIcon = ClientIcons::WindowIcon();
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
            const QImage file(installed(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(side).arg(kAppId)));
            QCOMPARE(file.size(), QSize(side, side));
            const QImage drawn = windowIcon.pixmap(QSize(side, side)).toImage();
            QVERIFY2(file.convertToFormat(QImage::Format_ARGB32) ==
                         drawn.convertToFormat(QImage::Format_ARGB32),
                     qPrintable(QString::number(side)));
        }
    }

    void commandLineWorksWithoutAWindowSystem_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("--version")
            << QStringList{"--version"} << 0 << "Quorvil " QUORVIL_VERSION "\n";
        QTest::newRow("-v") << QStringList{"-v"} << 0 << "Quorvil " QUORVIL_VERSION "\n";
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "--folder <dir>";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "--connect-all";
        QTest::newRow("unknown option")
            << QStringList{"--no-such-thing"} << 1 << "Unknown option 'no-such-thing'.";
        QTest::newRow("--folder without a value")
            << QStringList{"--folder"} << 1 << "Missing value after '--folder'.";
    }
    void commandLineWorksWithoutAWindowSystem() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, says);
        QProcessEnvironment env = desktopEnv(caseFolder(QStringLiteral("cli")));
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        const Ran r = run(program(), args, env, 20000);
        QCOMPARE(r.code, code);
        QVERIFY2((r.out + r.err).contains(says.toUtf8()), qPrintable(r.describe()));
        if (code == 0)
            QVERIFY2(r.err.isEmpty(), r.err.constData());
    }

    void installedProgramKeepsItsFilesInAPrivateUserFolder_data() {
        QTest::addColumn<QString>("xdgDataHome"); // relative to the case folder; "-" for unset
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("folder"); // relative to the case folder
        QTest::newRow("XDG_DATA_HOME") << "data" << QStringList{} << "data/Quorvil";
        QTest::newRow("default") << "-" << QStringList{} << "home/.local/share/Quorvil";
        // The base directory rules say a relative value is to be ignored.
        QTest::newRow("relative XDG_DATA_HOME")
            << "@relative/data" << QStringList{} << "home/.local/share/Quorvil";
        QTest::newRow("--folder") << "data" << QStringList{"--folder", "@chosen/here"}
                                  << "chosen/here";
    }
    void installedProgramKeepsItsFilesInAPrivateUserFolder() {
        QFETCH(QString, xdgDataHome);
        QFETCH(QStringList, args);
        QFETCH(QString, folder);
        const QString base = caseFolder(QString::fromLatin1(QTest::currentDataTag()));
        QProcessEnvironment env = desktopEnv(base + QStringLiteral("/home"));
        if (xdgDataHome.startsWith(u'@'))
            env.insert(QStringLiteral("XDG_DATA_HOME"), xdgDataHome.mid(1));
        else if (xdgDataHome != QLatin1String("-"))
            env.insert(QStringLiteral("XDG_DATA_HOME"), base + u'/' + xdgDataHome);
        for (QString& a : args)
            if (a.startsWith(u'@'))
                a = base + u'/' + a.mid(1);
        const QString expected = base + u'/' + folder;

        Running quorvil(program(), args, env);
        QVERIFY(quorvil.started());
        const bool ready = waitFor(
            [&] {
                for (const char* f : {"Config.ini", "Users.ini", "Quorvil.ini"})
                    if (!QFileInfo::exists(expected + u'/' + QLatin1String(f)))
                        return false;
                return true;
            },
            20000);
        QVERIFY2(ready, quorvil.output().constData());
        QVERIFY(quorvil.alive());
        quorvil.stop();

        QCOMPARE(modeOf(expected), 0700);
        QCOMPARE(modeOf(expected + QStringLiteral("/Plugins")), 0700);
        QCOMPARE(modeOf(expected + QStringLiteral("/Config.ini")), 0600);
        // Nothing was written beside the installed program, nor in the other places.
        QVERIFY(!QFileInfo::exists(installed(QStringLiteral("bin/Config.ini"))));
        for (const QString& other :
             {QStringLiteral("home/.local/share/Quorvil"), QStringLiteral("data/Quorvil")})
            if (other != folder)
                QVERIFY2(!QFileInfo::exists(base + u'/' + other), qPrintable(other));
    }

    void aFolderThatCannotBeUsedIsRefusedWithAReason() {
        const QString base = caseFolder(QStringLiteral("refused"));
        writeFile(base + QStringLiteral("/plain-file"), "not a folder");
        const Ran r =
            run(program(), {QStringLiteral("--folder"), base + QStringLiteral("/plain-file")},
                desktopEnv(base + QStringLiteral("/home")), 20000);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("Cannot use " + QFile::encodeName(base) +
                                "/plain-file as the program folder: it is not a folder."),
                 qPrintable(r.describe()));
    }

    // A program that is not installed keeps its files beside itself, as the
    // build folder always has.
    void programBesideItsFilesKeepsThemThere_data() {
        QTest::addColumn<QString>("marker");
        QTest::newRow("build folder") << "CMakeCache.txt";
        QTest::newRow("Config.ini beside the program") << "Config.ini";
        QTest::newRow("a copied folder") << "";
    }
    void programBesideItsFilesKeepsThemThere() {
        QFETCH(QString, marker);
        const QString base = caseFolder(QString::fromLatin1(QTest::currentDataTag()));
        const QString app = base + QStringLiteral("/app");
        QDir().mkpath(app);
        for (const char* f : {"quorvil", "libquorvil_windows.so", "libqvcomponent.so"})
            QVERIFY(QFile::copy(QStringLiteral(QUORVIL_BUILD_DIR "/") + QLatin1String(f),
                                app + u'/' + QLatin1String(f)));
        if (!marker.isEmpty())
            writeFile(app + u'/' + marker, "");
        Running quorvil(app + QStringLiteral("/quorvil"), {},
                        desktopEnv(base + QStringLiteral("/home")));
        QVERIFY(quorvil.started());
        QVERIFY2(
            waitFor([&] { return QFileInfo::exists(app + QStringLiteral("/Users.ini")); }, 20000),
            quorvil.output().constData());
        quorvil.stop();
        QVERIFY(!QFileInfo::exists(base + QStringLiteral("/home/.local/share/Quorvil")));
    }

    // The proof that the SDK and its guide are complete: a plugin built from
    // examples/ out of the tree, found by the installed program in the user's
    // folder, answering "!seen" in the local realm. A second plugin built the
    // same way, installed into the program's own plugin folder, does the
    // asking; a broken file of the example's name there shows the user's copy wins.
    void examplePluginAnswersInTheLocalRealm() {
        QString seenBuild;
        buildSeenAndInstallAsker(&seenBuild);
        if (QTest::currentTestFailed())
            return;

        const QString address = QStringLiteral("127.0.0.214");
        QByteArray password;
        for (int i = 0; i < 8; ++i)
            password += char('a' + QRandomGenerator::global()->bounded(26));
        LocalRealmOptions options;
        options.address = QHostAddress(address);
        options.bnlsPassword = password;
        options.firstChannel = "Op Seen";
        options.quiet = true;
        // Declared before the realm: it still reports while it is destroyed.
        QStringList log;
        QList<QPair<QByteArray, QByteArray>> said;
        LocalRealm realm(options);
        connect(&realm, &LocalRealm::logLine, this, [&log](const QString& l) { log << l; });
        connect(&realm, &LocalRealm::chatRelayed, this,
                [&said](const QByteArray&, const QByteArray& who, const QByteArray& line) {
                    said.append({who, line});
                });
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));

        const QString folder = caseFolder(QStringLiteral("realm")) + QStringLiteral("/program");
        writeSeenProgram(folder, seenBuild, address.toLatin1(), password);
        if (QTest::currentTestFailed())
            return;

        Running quorvil(program(),
                        {QStringLiteral("--folder"), folder, QStringLiteral("--connect-all")},
                        desktopEnv(caseFolder(QStringLiteral("realm-home"))));
        QVERIFY(quorvil.started());
        auto lineOf = [&said](const QByteArray& speaker, auto matches) {
            for (const auto& [who, text] : said)
                if (who == speaker && matches(text))
                    return text;
            return QByteArray();
        };
        auto answer = [&] {
            return lineOf("Watcher",
                          [](const QByteArray& t) { return t.startsWith("I last saw Leaver "); });
        };
        auto thanked = [&] {
            return !lineOf("Asker", [](const QByteArray& t) { return t == "thanks"; }).isEmpty();
        };
        const bool ok = waitFor([&] { return !answer().isEmpty() && thanked(); }, 60000);
        QStringList transcript;
        for (const auto& [who, text] : said)
            transcript << QString::fromLatin1("<" + who + "> " + text);
        QVERIFY2(ok, qPrintable(QStringLiteral("said:\n%1\nrealm:\n%2\nprogram:\n%3")
                                    .arg(transcript.join(u'\n'), log.join(u'\n'),
                                         QString::fromLocal8Bit(quorvil.output()))));
        QVERIFY2(
            QRegularExpression(
                QStringLiteral(
                    "^I last saw Leaver (just now|\\d+ seconds? ago), leaving the channel\\.$"))
                .match(QString::fromLatin1(answer()))
                .hasMatch(),
            answer().constData());
        quorvil.stop();

        // What the example saw is kept per bot in Users.ini, in the watcher's own section.
        const QByteArray users = readFile(folder + QStringLiteral("/Users.ini"));
        QVERIFY2(QRegularExpression(
                     QStringLiteral(
                         "\\[1\\]\\r?\\n(.*\\r?\\n)*leaver=seen\\|\\d+\\|leaving the channel"))
                     .match(QString::fromLatin1(users))
                     .hasMatch(),
                 users.constData());
    }

    // The service as systemd starts it: the installed unit passes systemd's
    // own check, and its command line, run as the unit runs it, brings the
    // bots online without windows. The example plugin answers; Lumetta,
    // which needs windows, is left out with a line.
    void serviceUnitRunsTheInstalledProgramWithoutWindows() {
        const QString unit = installed(QStringLiteral("lib/systemd/user/quorvil.service"));
        const Ran verify = run(QStringLiteral("systemd-analyze"), {QStringLiteral("verify"), unit});
        QVERIFY2(verify.code == 0 && verify.err.trimmed().isEmpty(), qPrintable(verify.describe()));
        const QString text = QString::fromUtf8(readFile(unit));
        const QRegularExpressionMatch exec =
            QRegularExpression(QStringLiteral("^ExecStart=(\\S+) (.*)$"),
                               QRegularExpression::MultilineOption)
                .match(text);
        QVERIFY2(exec.hasMatch(), qPrintable(text));
        QCOMPARE(exec.captured(1), program());
        QVERIFY(text.contains(QStringLiteral("Restart=on-failure")));

        QString seenBuild;
        buildSeenAndInstallAsker(&seenBuild);
        if (QTest::currentTestFailed())
            return;
        const QString home = caseFolder(QStringLiteral("unit-home"));
        QStringList args = exec.captured(2).split(u' ');
        for (QString& a : args)
            a.replace(QStringLiteral("%h"), home);
        QCOMPARE(args, (QStringList{QStringLiteral("--headless"), QStringLiteral("--folder"),
                                    home + QStringLiteral("/.local/share/Quorvil")}));

        const QString address = QStringLiteral("127.0.0.215");
        LocalRealmOptions options;
        options.address = QHostAddress(address);
        options.bnlsPassword = "unitpw";
        options.firstChannel = "Op Seen";
        options.quiet = true;
        QList<QPair<QByteArray, QByteArray>> said;
        LocalRealm realm(options);
        connect(&realm, &LocalRealm::chatRelayed, this,
                [&said](const QByteArray&, const QByteArray& who, const QByteArray& line) {
                    said.append({who, line});
                });
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        const QString folder = args.last();
        writeSeenProgram(folder, seenBuild, address.toLatin1(), "unitpw");
        QFile config(folder + QStringLiteral("/Config.ini"));
        QVERIFY(config.open(QIODevice::Append));
        config.write("[4]\r\nUsername=Windowed\r\nPassword=pw4\r\nCDkey=1234567890123\r\n"
                     "Server=" +
                     address.toLatin1() + "\r\nBNLS=" + address.toLatin1() +
                     "\r\nHome=Op Seen\r\nProduct=RATS\r\nPlugin=Lumetta\r\n");
        config.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        Running quorvil(exec.captured(1), args, env);
        QVERIFY(quorvil.started());
        QByteArray out;
        const bool answered = waitFor(
            [&] {
                for (const auto& [who, line] : said)
                    if (who == "Watcher" && line.startsWith("I last saw Leaver "))
                        return true;
                return false;
            },
            60000);
        // Its web page, served from what was installed: the login page, with 401.
        QByteArray page;
        if (answered) {
            QTcpSocket web;
            web.connectToHost(QHostAddress::LocalHost, 8790);
            if (web.waitForConnected(5000)) {
                web.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:8790\r\n\r\n");
                waitFor(
                    [&] {
                        page += web.readAll();
                        return web.state() == QAbstractSocket::UnconnectedState;
                    },
                    10000);
            }
        }
        quorvil.stop();
        out = quorvil.output();
        QVERIFY2(answered, out.constData());
        QVERIFY2(out.contains("The web page is at http://127.0.0.1:8790/") &&
                     out.contains("Web page access token"),
                 out.constData());
        QVERIFY2(page.startsWith("HTTP/1.1 401") && page.contains("id=\"secret\""),
                 page.constData());
        QVERIFY2(out.contains("Windowed's plugin \"Lumetta\" needs windows"), out.constData());
        QVERIFY(!out.contains("Watcher's plugin"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/Quorvil.log")).isFile());
    }

    // The plugin guide's own examples, taken from the page as a reader
    // copies them (each "`folder/file`:" line and the block after it), build
    // against the installed SDK without a single warning.
    void theGuidesPluginsBuildWithoutWarnings_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("library");
        QTest::newRow("shortest") << "hello"
                                  << "Hello.dll";
        QTest::newRow("without the base class") << "plain"
                                                << "Plain.dll";
    }
    void theGuidesPluginsBuildWithoutWarnings() {
        QFETCH(QString, folder);
        QFETCH(QString, library);
        QFile guide(QStringLiteral(QUORVIL_SOURCE_DIR "/docs/plugins.md"));
        QVERIFY(guide.open(QIODevice::ReadOnly));
        const QString page = QString::fromUtf8(guide.readAll());
        const QRegularExpression file(
            QStringLiteral("^`(%1/[A-Za-z0-9_.]+)`:[^\\n]*\\n+```[a-z]*\\n(.*?)^```").arg(folder),
            QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
        const QString source = m_tmp.filePath(QStringLiteral("guide"));
        int files = 0;
        for (auto it = file.globalMatch(page); it.hasNext(); ++files) {
            const QRegularExpressionMatch m = it.next();
            QDir().mkpath(source + u'/' + folder);
            writeFile(source + u'/' + m.captured(1), m.captured(2).toUtf8());
        }
        QCOMPARE(files, 2);
        const QString build =
            buildAgainstSdk(source + u'/' + folder, QStringLiteral("guide-") + folder,
                            {QStringLiteral("-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror")});
        QVERIFY(!build.isEmpty());
        QVERIFY(QFileInfo::exists(build + u'/' + library));
    }

    void debianPackageHoldsTheProgramAndNamesDebiansLibraries() {
        const QString out = m_tmp.filePath(QStringLiteral("deb"));
        const Ran c = run(QStringLiteral(QUORVIL_CPACK),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(QUORVIL_BUILD_DIR "/CPackConfig.cmake"),
                           QStringLiteral("-B"), out});
        QVERIFY2(c.code == 0, qPrintable(c.describe()));
        const QStringList debs =
            QDir(out).entryList({QStringLiteral("quorvil_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString deb = out + u'/' + debs.first();
        QVERIFY2(debs.first().startsWith(QStringLiteral("quorvil_" QUORVIL_VERSION "_")),
                 qPrintable(debs.first()));

        const Ran fields =
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-f"), deb, QStringLiteral("Package"), QStringLiteral("Depends")});
        QVERIFY2(fields.code == 0, qPrintable(fields.describe()));
        for (const char* dep : {"libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6network6",
                                "qt6-qpa-plugins", "zlib1g"})
            QVERIFY2(fields.out.contains(dep), fields.out.constData());
        QVERIFY2(!fields.out.contains("bncsutil"), fields.out.constData());
        QVERIFY(fields.out.contains("Package: quorvil\n"));

        const Ran list = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        QVERIFY2(list.code == 0, qPrintable(list.describe()));
        for (const QByteArray& path :
             {QByteArray("./usr/bin/quorvil"), QByteArray("./usr/lib/quorvil/libqvcomponent.so"),
              QByteArray("./usr/lib/quorvil/Plugins/Lumetta.dll"),
              "./usr/share/applications/" + kAppId.toUtf8() + ".desktop",
              "./usr/share/icons/hicolor/48x48/apps/" + kAppId.toUtf8() + ".png",
              "./usr/share/metainfo/" + kAppId.toUtf8() + ".metainfo.xml",
              QByteArray("./usr/lib/cmake/Quorvil/QuorvilConfig.cmake"),
              QByteArray("./usr/include/quorvil/plugins/QuorvilPlugin.h"),
              QByteArray("./usr/share/doc/quorvil/README.md"),
              QByteArray("./usr/share/doc/quorvil/copyright"),
              QByteArray("./usr/share/doc/quorvil/changelog.Debian.gz")})
            QVERIFY2(list.out.contains(" " + path + "\n"), path.constData());
        // Every picture and page the README links to is where the link
        // points, beside the installed README.
        QFile readme(QStringLiteral(QUORVIL_SOURCE_DIR "/README.md"));
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QRegularExpression link(QStringLiteral("\\]\\((docs/[^)\\s]+)\\)"));
        int links = 0;
        for (auto it = link.globalMatch(QString::fromUtf8(readme.readAll())); it.hasNext();
             ++links) {
            const QByteArray path = "./usr/share/doc/quorvil/" + it.next().captured(1).toUtf8();
            QVERIFY2(list.out.contains(" " + path + "\n"), path.constData());
        }
        QVERIFY(links >= 5);
    }
};

QTEST_MAIN(tst_install)
#include "tst_install.moc"
