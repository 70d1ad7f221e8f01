// The installed SDK, as a plugin author gets it: the example plugin built
// out of the tree against the installed SDK and answering in the local realm,
// the service unit running it without windows, and the plugin guide's own
// examples building without a warning.
#include "InstallRig.h"

class tst_installsdk : public QObject, InstallRig {
    Q_OBJECT

  private slots:
    void initTestCase() { install(); }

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
};

QTEST_MAIN(tst_installsdk)
#include "tst_installsdk.moc"
