// localrealm: runs the local realm until SIGINT, SIGTERM or the --duration limit.

#include "LocalRealm.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Index 0 is the end main() watches and index 1 the end the handler writes to. They sit at file
// scope because a signal handler gets no argument through which to reach them.
int signalPipe[2] = {-1, -1};

// Only async-signal-safe work here: one byte into the pipe, read by the event loop.
void onSignal(int) {
    const char byte = 1;
    // The result is taken but not acted on, as a handler has no way to report a failed write.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

// Makes the socket pair before registering the handlers, since onSignal() writes to it as soon as
// a signal comes. It has to succeed before main() builds its notifier on signalPipe[0].
bool installSignalHandlers() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR in code that does not expect that.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Exit status 2 sets a bad command line apart from the 1 that main() returns when set-up fails. As
// this never returns, callers can go on after the check as if the value were good. std::exit does
// not unwind the stack, so the callers' local objects are not destroyed.
[[noreturn]] void usageError(const QString& message) {
    std::fprintf(stderr, "localrealm: %s\n", qPrintable(message));
    std::exit(2);
}

quint16 portValue(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const uint port = parser.value(name).toUInt(&ok);
    // Text, an empty value and a negative number all clear ok. The upper bound keeps the cast
    // below from wrapping: 65536 would otherwise turn into 0, which asks for any free port.
    if (!ok || port > 65535)
        usageError(
            QStringLiteral("--%1 needs a port number, not \"%2\"").arg(name, parser.value(name)));
    return quint16(port);
}

// An option that was not given yields its default from kOptions, which is parsed in the same way.
// Only the lower bound is checked here; limits such as 200 simulated users are not applied.
int intValue(const QCommandLineParser& parser, const QString& name) {
    bool ok = false;
    const int value = parser.value(name).toInt(&ok);
    if (!ok || value < 0)
        usageError(QStringLiteral("--%1 needs a number of 0 or more, not \"%2\"")
                       .arg(name, parser.value(name)));
    return value;
}

QByteArray readPasswordFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        usageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // Trimming removes the line ending, but also any spaces around the password. An empty file
    // gives an empty password, which optionsFrom() then refuses.
    return file.readLine().trimmed();
}

// Fills the options from the parsed command line and leaves through usageError() at the first bad
// value, so a returned object has passed every check here. quotaLineBytes and quotaKillAt have no
// switch and keep the defaults of the struct.
LocalRealmOptions optionsFrom(const QCommandLineParser& parser) {
    LocalRealmOptions options;
    const QString address = parser.value(QStringLiteral("address"));
    // QHostAddress parses numeric addresses and does no name lookup, so "localhost" is mapped by
    // hand. Any other host name gives a null address and is refused below. Whether the address is
    // a loopback one is not tested here.
    options.address = address.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0
                          ? QHostAddress(QHostAddress::LocalHost)
                          : QHostAddress(address);
    if (options.address.isNull())
        usageError(QStringLiteral("--address needs an IP address, not \"%1\"").arg(address));
    options.bnlsPort = portValue(parser, QStringLiteral("bnls-port"));
    options.bnetPort = portValue(parser, QStringLiteral("bnet-port"));

    if (parser.isSet(QStringLiteral("bnls-password")))
        options.bnlsPassword = parser.value(QStringLiteral("bnls-password")).toUtf8();
    // Read second, so the file wins when both password options are given.
    if (parser.isSet(QStringLiteral("bnls-password-file")))
        options.bnlsPassword = readPasswordFile(parser.value(QStringLiteral("bnls-password-file")));
    if (options.bnlsPassword.isEmpty())
        usageError(QStringLiteral("a BNLS password is needed: --bnls-password or "
                                  "--bnls-password-file"));

    if (parser.isSet(QStringLiteral("refuse-check"))) {
        bool ok = false;
        // Base 0 lets the prefix choose the base: "0x201" and "513" both give 513, while "0201" is
        // read as octal and gives 129.
        const uint code = parser.value(QStringLiteral("refuse-check")).toUInt(&ok, 0);
        // 0 is refused because in refuseCheckCode it means that every check is accepted, the
        // opposite of what the switch asks for.
        if (!ok || code == 0 || code > 0xFFFF)
            usageError(QStringLiteral("--refuse-check needs a result code such as 0x201"));
        options.refuseCheckCode = code;
    }
    options.strictCheck = parser.isSet(QStringLiteral("strict-check"));
    options.requireAccounts = parser.isSet(QStringLiteral("require-accounts"));
    for (const QString& entry : parser.values(QStringLiteral("account"))) {
        // Splits at the first colon, so a password may contain colons: "bob:a:b" is the name "bob"
        // with the password "a:b". A result of -1 means there is no colon and 0 an empty name;
        // both are refused. "bob:" is accepted with an empty password.
        const qsizetype colon = entry.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            usageError(QStringLiteral("--account needs NAME:PASSWORD, not \"%1\"").arg(entry));
        // A name repeated with the same spelling keeps its last password. The map compares case,
        // so "Bob" and "bob" stay two entries at this stage.
        options.accounts.insert(entry.left(colon).toUtf8(), entry.mid(colon + 1).toUtf8());
    }
    options.verifyPasswords = !parser.isSet(QStringLiteral("no-password-check"));
    options.reportNoEmail = parser.isSet(QStringLiteral("no-email"));
    // Parsed as decimal only, so "0x06" is refused here although --refuse-check takes such a
    // prefix.
    options.refuseLogonStatus = quint32(intValue(parser, QStringLiteral("refuse-logon")));
    options.quotaLines = intValue(parser, QStringLiteral("quota-lines"));
    options.quotaWindowMs = intValue(parser, QStringLiteral("quota-window"));
    options.answerDelayMs = intValue(parser, QStringLiteral("answer-delay"));
    options.firstChannel = parser.value(QStringLiteral("channel")).toUtf8();
    options.simulatedUsers = intValue(parser, QStringLiteral("simulated-users"));
    options.talkIntervalMs = intValue(parser, QStringLiteral("talk-interval"));
    options.pingIntervalMs = intValue(parser, QStringLiteral("ping-interval"));
    options.writerThreads = intValue(parser, QStringLiteral("writer-threads"));
    options.durationSec = intValue(parser, QStringLiteral("duration"));
    options.logFile = parser.value(QStringLiteral("log"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    return options;
}

// The command line, one row per option: name, help, value name, default.
struct OptionRow {
    // An empty valueName makes the option a plain switch that takes no value. An empty fallback
    // means there is no default, and value() then returns an empty string.
    QString name, help, valueName, fallback;
};

// The names must match the strings optionsFrom() asks for. A row read through portValue() or
// intValue() also needs a numeric default, because an empty string does not parse and would end
// every run that leaves the option out.
const OptionRow kOptions[] = {
    {QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
     QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")},
    {QStringLiteral("bnls-port"), QStringLiteral("BNLS port (0: any free one)."),
     QStringLiteral("PORT"), QStringLiteral("9367")},
    {QStringLiteral("bnet-port"), QStringLiteral("Battle.net port (0: any free one)."),
     QStringLiteral("PORT"), QStringLiteral("6112")},
    {QStringLiteral("bnls-password"),
     QStringLiteral("Password shared with the bots."),
     QStringLiteral("TEXT"),
     {}},
    {QStringLiteral("bnls-password-file"),
     QStringLiteral("Read the BNLS password from the first line of FILE."),
     QStringLiteral("FILE"),
     {}},
    {QStringLiteral("refuse-check"),
     QStringLiteral("Refuse every version and key check with CODE (e.g. 0x201)."),
     QStringLiteral("CODE"),
     {}},
    {QStringLiteral("strict-check"),
     QStringLiteral("Refuse unknown products, wrong version bytes and malformed keys."),
     {},
     {}},
    {QStringLiteral("require-accounts"),
     QStringLiteral("Unknown accounts must be created before they can log on."),
     {},
     {}},
    {QStringLiteral("account"),
     QStringLiteral("An account that exists from the start (repeatable)."),
     QStringLiteral("NAME:PASSWORD"),
     {}},
    {QStringLiteral("no-password-check"),
     QStringLiteral("Take any password proof (for bots that hash locally)."),
     {},
     {}},
    {QStringLiteral("no-email"),
     QStringLiteral("Answer Warcraft III logons with \"no e-mail address registered\"."),
     {},
     {}},
    {QStringLiteral("refuse-logon"),
     QStringLiteral("Refuse every account logon with STATUS (e.g. 6, a closed account)."),
     QStringLiteral("STATUS"), QStringLiteral("0")},
    {QStringLiteral("quota-lines"),
     QStringLiteral("Flood quota: the N-th line within the window is refused, the 10th "
                    "closes the connection (0: no quota; servers often use 5)."),
     QStringLiteral("N"), QStringLiteral("0")},
    {QStringLiteral("quota-window"), QStringLiteral("The flood quota's window."),
     QStringLiteral("MS"), QStringLiteral("5000")},
    {QStringLiteral("answer-delay"),
     QStringLiteral("Answer the version challenge MS late, as a busy server does."),
     QStringLiteral("MS"), QStringLiteral("0")},
    {QStringLiteral("channel"), QStringLiteral("Name of the first channel."),
     QStringLiteral("NAME"), QStringLiteral("Lobby")},
    {QStringLiteral("simulated-users"),
     QStringLiteral("Simulated users in the first channel (0 to 200)."), QStringLiteral("N"),
     QStringLiteral("0")},
    {QStringLiteral("talk-interval"),
     QStringLiteral("Milliseconds between two lines of the simulated users."), QStringLiteral("MS"),
     QStringLiteral("5000")},
    {QStringLiteral("ping-interval"),
     QStringLiteral("Milliseconds between pings to logged-on bots (0: only the first)."),
     QStringLiteral("MS"), QStringLiteral("30000")},
    {QStringLiteral("writer-threads"),
     QStringLiteral("Threads beside the main one that write a busy channel's events out "
                    "(0 to 16)."),
     QStringLiteral("N"), QStringLiteral("2")},
    {QStringLiteral("duration"), QStringLiteral("Stop after SEC seconds (0: never)."),
     QStringLiteral("SEC"), QStringLiteral("0")},
    {QStringLiteral("log"),
     QStringLiteral("Append the log to FILE instead of stdout."),
     QStringLiteral("FILE"),
     {}},
    {QStringLiteral("quiet"), QStringLiteral("Write no log."), {}, {}},
};

} // namespace

// Returns 0 after a signal or the time limit and 1 when set-up fails. The application object comes
// first because the realm and the notifier depend on it; being declared later, they are also
// destroyed before it.
int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("localrealm"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A loopback Battle.net chat server and BNLS server for bots under test."));
    parser.addHelpOption();
    for (const OptionRow& row : kOptions)
        parser.addOption(QCommandLineOption(row.name, row.help, row.valueName, row.fallback));
    // Handles --help and unknown options by itself and ends the process for them, so only a
    // well-formed command line gets past this call.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        usageError(QStringLiteral("unexpected argument \"%1\"")
                       .arg(parser.positionalArguments().constFirst()));

    LocalRealm realm(optionsFrom(parser));
    // Done before start(), so a signal that arrives while the realm is starting leaves its byte in
    // the socket and is acted on once the event loop runs.
    if (!installSignalHandlers()) {
        std::fprintf(stderr, "localrealm: cannot install the signal handlers\n");
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&realm, &app] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        // Runs in the event loop, not in the signal handler, so ordinary Qt calls are allowed. A
        // second signal may bring control here again before the loop ends, which stop() permits.
        realm.stop();
        app.quit();
    });
    // At the time limit the realm has stopped itself, so only the event loop is left to end.
    QObject::connect(&realm, &LocalRealm::finished, &app, &QCoreApplication::quit);

    if (!realm.start()) {
        std::fprintf(stderr, "localrealm: %s\n", qPrintable(realm.errorString()));
        return 1;
    }
    return app.exec();
}
