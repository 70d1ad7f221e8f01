// The web page in a real browser against the program without windows and
// the local realm: browser.mjs (puppeteer-core driving Debian's Chromium)
// does what a person does; this starts the realm in-process, so what the
// realm relayed can be checked, and the real program beside it.
#include <tools/localrealm/LocalRealm.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>

// A single test runs three parties in a fixed order: the realm on this thread, then the program,
// then node with the browser script. Each needs something from the one before it: the program
// needs the realm's address, and the script needs the token the program prints.
class tst_browser : public QObject {
    Q_OBJECT

    static void tie(QProcess& p) {
        // Runs in the child between fork and exec, so it must be set before start(). The kernel
        // then kills the child when its parent dies, and a crashed test leaves no process holding
        // the port.
        p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }

  private slots:
    void aPersonLogsInWatchesTalksAndDisconnects() {
        const QString webtest = QStringLiteral(QUORVIL_BUILD_DIR "/webtest");
        const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        // A missing tool skips the test rather than failing it, since that says nothing about the
        // program.
        if (chromium.isEmpty() || node.isEmpty() ||
            !QFileInfo::exists(webtest + QStringLiteral("/node_modules/puppeteer-core")))
            QSKIP("Chromium, node or puppeteer-core is missing: scripts/setup.sh installs them");

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray address = "127.0.0.72";
        // A channel name made of markup. Shown as text it is merely odd; inserted as HTML, its
        // onerror would run and set window.pwned.
        const QByteArray htmlChannel = "<img src=x onerror=window.pwned=1><b>Op</b>";
        const QString said = dir.filePath(QStringLiteral("said.txt"));
        QFile saidFile(said);
        // Unbuffered, so the browser script, a separate process, can read each line as soon as it
        // is relayed. The file is declared before the realm and so outlives the handler that
        // writes to it.
        QVERIFY(saidFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered));

        LocalRealmOptions o;
        o.address = QHostAddress(QString::fromLatin1(address));
        // Must equal BNLSPassword in the Quorvil.ini written below, just as firstChannel must
        // equal the Home of bots 1 to 4.
        o.bnlsPassword = "webpw";
        o.firstChannel = "Op Web";
        o.simulatedUsers = 3;
        o.talkIntervalMs = 1500;
        o.quiet = true;
        LocalRealm realm(o);
        // Connected before start(), so no relayed line is missed. Each one becomes the speaker, a
        // tab and the text.
        connect(&realm, &LocalRealm::chatRelayed, this,
                [&saidFile](const QByteArray&, const QByteArray& who, const QByteArray& text) {
                    saidFile.write(who + '\t' + text + '\n');
                });
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));

        // The file closes when the lambda returns, so its contents are on disk before the program
        // starts.
        auto write = [&](const QString& name, const QByteArray& contents) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        };
        // QFile::copy does not create folders, so this one has to exist first.
        QDir(dir.path()).mkpath(QStringLiteral("Plugins"));
        QVERIFY(QFile::copy(QStringLiteral(QUORVIL_BUILD_DIR "/Plugins/Lumetta.dll"),
                            dir.filePath(QStringLiteral("Plugins/Lumetta.dll"))));
        // The port has to match the one in QUORVIL_URL further down.
        write(QStringLiteral("Quorvil.ini"),
              "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=webpw\r\n[Web]\r\nPort=18791\r\n");
        QByteArray config;
        QStringList names;
        for (int i = 1; i <= 5; ++i) {
            // For i = 1 this gives the name web1 and the password passweb1. All five passwords
            // start with "passweb", which is what the output is searched for at the end.
            const QByteArray n = "web" + QByteArray::number(i);
            names << QString::fromLatin1(n);
            config += "[" + QByteArray::number(i) + "]\r\nUsername=" + n + "\r\nPassword=pass" + n +
                      "\r\nCDkey=1234567890123\r\nServer=" + address + "\r\nBNLS=" + address +
                      "\r\nHome=" + (i == 5 ? htmlChannel : "Op Web") +
                      "\r\nProduct=RATS\r\nPlugin=Lumetta\r\n";
        }
        write(QStringLiteral("Config.ini"), config);

        QProcess program;
        tie(program);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(QStringLiteral(QUORVIL_BUILD_DIR "/quorvil"),
                      {QStringLiteral("--headless"), QStringLiteral("--folder"), dir.path()});
        QVERIFY(program.waitForStarted(10000));
        QByteArray out;
        // Skips whatever stands before the first colon and captures the unbroken word after it:
        // "access token (web): abc" gives "abc".
        const QRegularExpression tokenLine(QStringLiteral("access token [^:]*: (\\S+)"));
        QString token;
        QElapsedTimer t;
        t.start();
        // Matches against all output so far, since a line can be split between two reads. Waiting
        // with qWait also keeps the realm on this thread answering.
        while (token.isEmpty() && t.elapsed() < 15000) {
            QTest::qWait(50);
            out += program.readAllStandardOutput();
            const auto m = tokenLine.match(QString::fromUtf8(out));
            if (m.hasMatch())
                token = m.captured(1);
        }
        QVERIFY2(!token.isEmpty(), out.constData());

        // Kept in the build folder, not the temporary one, so the pictures remain after the test.
        const QString shots = QStringLiteral(QUORVIL_BUILD_DIR "/web-screenshots");
        QDir().mkpath(shots);
        QProcess browser;
        tie(browser);
        // Starts from the system's environment, so node and Chromium keep PATH and the rest.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORVIL_URL"), QStringLiteral("http://127.0.0.1:18791/"));
        env.insert(QStringLiteral("QUORVIL_TOKEN"), token);
        env.insert(QStringLiteral("QUORVIL_SHOTS"), shots);
        env.insert(QStringLiteral("QUORVIL_REALM_SAID"), said);
        env.insert(QStringLiteral("QUORVIL_BOTS"), names.join(u','));
        env.insert(QStringLiteral("QUORVIL_HTML_CHANNEL"), QString::fromLatin1(htmlChannel));
        env.insert(QStringLiteral("QUORVIL_CHROMIUM"), chromium);
        env.insert(QStringLiteral("HOME"),
                   dir.path()); // Chromium's profile stays in the test's folder
        browser.setProcessEnvironment(env);
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.setWorkingDirectory(webtest);
        browser.start(node, {webtest + QStringLiteral("/browser.mjs")});
        QVERIFY(browser.waitForStarted(10000));
        // The same timer now measures the browser alone, which gets 180 seconds.
        t.restart();
        // The realm runs on this thread: keep it answering while the browser works.
        while (browser.state() != QProcess::NotRunning && t.elapsed() < 180000)
            QTest::qWait(50);
        // A killed browser does not count as a normal exit, so a hang fails the check below, with
        // its report printed.
        if (browser.state() != QProcess::NotRunning)
            browser.kill();
        browser.waitForFinished(5000);
        const QByteArray report = browser.readAll();
        out += program.readAllStandardOutput();
        QVERIFY2(browser.exitStatus() == QProcess::NormalExit && browser.exitCode() == 0,
                 (report + "\n--- program:\n" + out.right(4000)).constData());
        // Exit code 0 alone is not enough: the script must also have reached its summary with no
        // failure.
        QVERIFY(report.contains(" passed, 0 failed"));
        // Nothing the page was sent carries a password or a key: the
        // program's output does not either.
        QVERIFY(!out.contains("passweb") && !out.contains("1234567890123"));

        // On Unix this sends SIGTERM. The program has to end by itself within six seconds and
        // return 0.
        program.terminate();
        QVERIFY(program.waitForFinished(6000));
        QCOMPARE(program.exitCode(), 0);
    }
};

// Sockets, timers and processes need only a core application, so the test itself runs without a
// display.
QTEST_GUILESS_MAIN(tst_browser)
#include "tst_browser.moc"
