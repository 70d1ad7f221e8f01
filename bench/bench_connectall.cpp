// Connect All over N bots (default 2000) against a fake BNLS server on
// loopback: the time until every bot's first socket has connected.
#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/ConnectPath.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <cstdio>

// Runs the whole program in this process against one FakePeer that stands in for both servers of
// the bots. A generated Config.ini gives it n bots, ConnectAll starts their connections, and the
// loop after it alternates between handling events and counting rows by their status text. It ends
// when all n are connected or after 60 seconds, and the exit code is 0 only in the first case.
int main(int argc, char** argv) {
    // As the program itself runs (see host/main.cpp).
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Qt picks its event dispatcher while the application object is built, so QT_NO_GLIB has to be
    // set before this line.
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 2000;
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // Four descriptors a bot and 256 besides, 8256 for 2000 bots, but no more than the hard limit,
    // above which an unprivileged setrlimit fails.
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, 4 * n + 256);
    setrlimit(RLIMIT_NOFILE, &lim);

    FakePeer bnls(FakePeer::Kind::Bnls, QStringLiteral("127.0.0.50"), 9367);
    if (!bnls.listening()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.50:9367\n");
        return 1;
    }
    TestProgram p;
    QByteArray cfg;
    for (int i = 1; i <= n; ++i)
        cfg += "[" + QByteArray::number(i) + "]\r\nUsername=c" + QByteArray::number(i) +
               "\r\nBNLS=127.0.0.50\r\nServer=127.0.0.50\r\nProduct=RATS\r\n";
    p.writeFile("Config.ini", cfg);
    Core& core = p.start();

    QElapsedTimer t;
    t.start();
    ConnectPath::ConnectAll(core.net);
    int connected = 0;
    while (t.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Counted afresh on each pass, since a row's status can change again.
        connected = 0;
        for (int r = 1; r <= n; ++r)
            connected += core.botList.text(r, BotListModel::Status) == "Connected to BNLS";
        if (connected == n)
            break;
    }
    std::printf("Connect All over %d bots: %d connected in %.0f ms (queue done: %s)\n", n,
                connected, double(t.elapsed()), core.net.tmrConQueue.isActive() ? "no" : "yes");
    return connected == n ? 0 : 1;
}
