// Deleting the first of many bots: both settings files are rewritten once
// each, whatever the number of sections that move up.
#include <support/TestProgram.h>

#include <program/AddDelete.h>
#include <program/Core.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include <cstdio>

// Builds the text of both settings files once, then times AddDelete::DeleteBot on a freshly
// started program in each of five runs. A run counts only if the row count fell by exactly one;
// otherwise the benchmark stops with exit code 1. The best and the mean time are printed at the
// end.
int main(int argc, char** argv) {
    // Read when QGuiApplication is built, so it comes first; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    constexpr int kBots = 5000;
    constexpr int kUsersPerBot = 50;
    constexpr int kRuns = 5;

    QByteArray config;
    QByteArray users;
    for (int i = 1; i <= kBots; ++i) {
        const QByteArray n = QByteArray::number(i);
        config += "[" + n + "]\r\nUsername=bot" + n + "\r\nServer=127.0.0.1\r\nProduct=RATS\r\n";
        users += "[" + n + "]\r\n";
        // 50 lines in each of 5000 sections make 250,000 user lines.
        for (int u = 1; u <= kUsersPerBot; ++u)
            users += "user" + QByteArray::number(u) + "=access 50\r\n";
    }

    // Negative means no run yet, so the first time is taken as it is.
    qint64 best = -1;
    qint64 total = 0;
    for (int run = 0; run < kRuns; ++run) {
        // A new program and new files for every run, because a delete leaves one bot fewer behind.
        TestProgram p;
        p.writeFile(QStringLiteral("Config.ini"), config);
        p.writeFile(QStringLiteral("Users.ini"), users);
        Core& core = p.start();
        QElapsedTimer t;
        t.start();
        AddDelete::DeleteBot(core, 1);
        // Read before the row check, which stays out of the time.
        const qint64 ns = t.nsecsElapsed();
        if (core.rowCount() != kBots - 1) {
            std::fprintf(stderr, "delete did not happen\n");
            return 1;
        }
        total += ns;
        best = best < 0 ? ns : std::min(best, ns);
    }
    std::printf(
        "delete row 1 of %d bots (%d users each): best %.2f ms, mean %.2f ms over %d runs\n", kBots,
        kUsersPerBot, double(best) / 1e6, double(total) / 1e6 / kRuns, kRuns);
    return 0;
}
