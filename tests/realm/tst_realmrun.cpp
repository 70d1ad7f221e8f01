// Starting and stopping the realm: the loopback-only rule, the settings it insists on, ports,
// the run time limit, and the localrealm program with its command line and signals.

#include "RealmPeer.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace realmtest;

namespace {

// The program sits beside the test executables in the build folder, unless told otherwise.
QString programPath() {
    // qEnvironmentVariable() gives an empty string for a variable that is not set, so unset and
    // set-to-nothing both fall through to the program beside the tests.
    const QString given = qEnvironmentVariable("LOCALREALM_PROGRAM");
    if (!given.isEmpty())
        return given;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/localrealm");
}

// A file that cannot be opened reads as empty, which lets a caller poll a log that the program has
// not created yet.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestRealmRun : public QObject {
    Q_OBJECT

  private slots:
    void refusesNonLoopbackAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("any IPv4") << QStringLiteral("0.0.0.0");
        QTest::newRow("private network") << QStringLiteral("192.168.1.10");
        QTest::newRow("public") << QStringLiteral("8.8.8.8");
        QTest::newRow("next to 127/8") << QStringLiteral("128.0.0.1");
        QTest::newRow("any IPv6") << QStringLiteral("::");
        QTest::newRow("link-local IPv6") << QStringLiteral("fe80::1");
        // Refused although the IPv4 address inside it is loopback: the mapped IPv6 form does not
        // count.
        QTest::newRow("IPv4-mapped loopback") << QStringLiteral("::ffff:127.0.0.1");
        // A null string makes a null QHostAddress, so an address that was never set must be
        // refused as well.
        QTest::newRow("no address") << QString();
    }
    void refusesNonLoopbackAddresses() {
        QFETCH(QString, address);
        // Everything but the address comes from realmOptions(), so the address is what start() has
        // to complain about.
        LocalRealmOptions options = realmOptions("127.0.0.81");
        options.address = QHostAddress(address);
        LocalRealm realm(options);
        QVERIFY(!LocalRealm::isLoopbackAddress(options.address));
        QVERIFY(!realm.start());
        QVERIFY(!realm.isRunning());
        QVERIFY2(realm.errorString().contains(QStringLiteral("loopback")),
                 qPrintable(realm.errorString()));
    }

    void acceptsLoopbackAddresses_data() {
        QTest::addColumn<QString>("address");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1");
        // The whole 127/8 block counts, not just 127.0.0.1.
        QTest::newRow("end of 127/8") << QStringLiteral("127.255.255.254");
        QTest::newRow("IPv6") << QStringLiteral("::1");
    }
    void acceptsLoopbackAddresses() {
        QFETCH(QString, address);
        QVERIFY(LocalRealm::isLoopbackAddress(QHostAddress(address)));
    }

    void needsABnlsPassword() {
        LocalRealmOptions options = realmOptions("127.0.0.82");
        options.bnlsPassword.clear();
        LocalRealm realm(options);
        QVERIFY(!realm.start());
        QVERIFY(realm.errorString().contains(QStringLiteral("password")));
    }

    // Three realms share one address. The first holds the Battle.net port, the second fails on it
    // after being given a free BNLS port, and the third takes over that BNLS port.
    void busyPortIsReportedAndNothingLeftListening() {
        LocalRealm first(realmOptions("127.0.0.83"));
        QVERIFY2(first.start(), qPrintable(first.errorString()));

        LocalRealmOptions options = realmOptions("127.0.0.83");
        options.bnlsPort = 9368; // free: only the Battle.net port is taken
        LocalRealm second(options);
        QVERIFY(!second.start());
        QVERIFY2(second.errorString().contains(QStringLiteral("Battle.net on 127.0.0.83:6112")),
                 qPrintable(second.errorString()));

        // The BNLS port the failed start opened is free again.
        options.bnetPort = 6113;
        // The second realm is still in scope here, so port 9368 must have been released by its
        // failed start() and not by its destructor.
        LocalRealm third(options);
        QVERIFY2(third.start(), qPrintable(third.errorString()));
    }

    void systemChosenPortsAreReported() {
        LocalRealmOptions options = realmOptions("127.0.0.84");
        // Port 0 asks the system to pick a free port. After start() the realm must report the
        // numbers picked, not the zeros it was given.
        options.bnlsPort = 0;
        options.bnetPort = 0;
        LocalRealm realm(options);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        QVERIFY(realm.bnlsPort() != 0 && realm.bnetPort() != 0);
        QVERIFY(realm.bnlsPort() != realm.bnetPort());
        HostBot bot(realm, "RATS", "anywhere");
        QVERIFY(bot.logOnToChat());
    }

    void timeLimitStopsTheRealm() {
        LocalRealmOptions options = realmOptions("127.0.0.85");
        options.durationSec = 1;
        LocalRealm realm(options);
        // The spy is connected before start(), so no finished signal can be missed.
        QSignalSpy finished(&realm, &LocalRealm::finished);
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot bot(realm, "RATS", "early");
        QVERIFY(bot.logOnToChat());

        // The realm must stop by itself: nothing here calls stop() before the one-second limit.
        QVERIFY(waitUntil([&finished] { return finished.size() == 1; }));
        QVERIFY(!realm.isRunning());
        QVERIFY(bot.bnet.waitClosed());
        // The check above covers the connection that was already open; this new one shows that the
        // listening port is closed too.
        Peer late(Peer::Kind::Bnet);
        QVERIFY(!late.connectTo(realm.address(), realm.bnetPort()));

        // And it can be started again on the same address.
        QVERIFY2(realm.start(), qPrintable(realm.errorString()));
        HostBot again(realm, "RATS", "again");
        QVERIFY(again.logOnToChat());
        // Stopped by hand, as the options still carry the one-second limit and the second run need
        // not wait for it.
        realm.stop();
    }

    void programRunsForItsDuration() {
        if (!QFileInfo::exists(programPath()))
            QSKIP("the localrealm program is not built next to the tests");
        QProcess program;
        program.start(programPath(), {QStringLiteral("--address"), QStringLiteral("127.0.0.86"),
                                      QStringLiteral("--bnls-password"), QStringLiteral("pw"),
                                      QStringLiteral("--simulated-users"), QStringLiteral("2"),
                                      QStringLiteral("--duration"), QStringLiteral("1")});
        QVERIFY(program.waitForFinished(10000));
        // An exit code means something only after a normal exit, so the status is checked first.
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        const QByteArray out = program.readAllStandardOutput();
        // No port was given on the command line, so this line also pins the program's default
        // ports, 9367 and 6112.
        QVERIFY2(out.contains("listening: BNLS on 127.0.0.86:9367, Battle.net on 127.0.0.86:6112"),
                 out.constData());
        QVERIFY(out.contains("time limit of 1 s reached"));
    }

    void programRefusesBadSettings_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("complaint");
        const QString password = QStringLiteral("--bnls-password=pw");
        QTest::newRow("non-loopback") << QStringList{QStringLiteral("--address=10.0.0.1"), password}
                                      << 1 << QStringLiteral("loopback");
        QTest::newRow("no password") << QStringList{QStringLiteral("--address=127.0.0.87")} << 2
                                     << QStringLiteral("BNLS password");
        QTest::newRow("not an address")
            << QStringList{QStringLiteral("--address=realm.example"), password} << 2
            << QStringLiteral("IP address");
        // 70000 is above 65535, the highest port number there is.
        QTest::newRow("port out of range")
            << QStringList{QStringLiteral("--address=127.0.0.87"),
                           QStringLiteral("--bnet-port=70000"), password}
            << 2 << QStringLiteral("port number");
    }
    void programRefusesBadSettings() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, complaint);
        if (!QFileInfo::exists(programPath()))
            QSKIP("the localrealm program is not built next to the tests");
        QProcess program;
        program.start(programPath(), arguments);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), exitCode);
        const QString errors = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(errors.contains(complaint), qPrintable(errors));
    }

    void programServesUntilSigterm() {
        if (!QFileInfo::exists(programPath()))
            QSKIP("the localrealm program is not built next to the tests");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString passwordFile = dir.filePath(QStringLiteral("bnls-password"));
        const QString logFile = dir.filePath(QStringLiteral("realm.log"));
        QFile secret(passwordFile);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        // The file ends in a newline but the proof below is made without it, so the program must
        // not count the newline as part of the password.
        secret.write("from-a-file\n");
        secret.close();

        QProcess program;
        program.start(programPath(), {QStringLiteral("--address=127.0.0.88"),
                                      QStringLiteral("--bnls-password-file=") + passwordFile,
                                      QStringLiteral("--log=") + logFile});
        // The log reads as empty until the program creates it. Connecting before "listening"
        // appears could be too early.
        QVERIFY(waitUntil([&logFile] { return readFile(logFile).contains("listening"); }));

        Peer peer(Peer::Kind::Bnls);
        QVERIFY(peer.connectTo(QHostAddress(QStringLiteral("127.0.0.88")), 9367));
        peer.send(Body().str("tovak").bnls(0x0E));
        // The reply to 0x0E carries the code that the proof is computed from, together with the
        // password. A proof made for one code is not meant to fit another.
        const quint32 code = dwordAt(peer.nextOf(0x0E), 3);
        peer.send(Body().dword(bnlsProof("from-a-file", code)).bnls(0x0F));
        QCOMPARE(dwordAt(peer.nextOf(0x0F), 3), 0u);

        // On Unix terminate() sends SIGTERM. A program that did not handle it would be killed by
        // the signal and reported as CrashExit, so the normal exit with code 0 shows an orderly
        // stop.
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        // The peer was left connected on purpose: stopping must close its connection as well.
        QVERIFY(peer.waitClosed());
        const QByteArray log = readFile(logFile);
        QVERIFY(log.contains("bnls #1 authorized"));
        QVERIFY(log.contains("stopping"));
        // With --log given, nothing may go to standard output.
        QVERIFY(program.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestRealmRun)
#include "tst_realmrun.moc"
