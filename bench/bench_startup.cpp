// Start-up time for N bots with every key present and a plugin each: the
// settings file is parsed once, not once per key, so time grows linearly.
#include <support/TestProgram.h>

#include <program/Startup.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

// Builds a settings text with one section per bot, numbered from 1, and times how long the program
// takes to load it at 1000 and at 5000 bots. Each size keeps its fastest round, and the two
// per-bot times are then turned into one growth ratio.
static QByteArray config(int n) {
    QByteArray out;
    for (int i = 1; i <= n; ++i) {
        const QByteArray id = QByteArray::number(i);
        out += "[" + id + "]\r\nUsername=bot" + id + "\r\nPassword=secret" + id +
               "\r\nCDkey=1234567890123\r\nCDkey2=\r\nOwner=someone\r\nServer=127.0.0.1\r\n"
               "BNLS=127.0.0.1\r\nHome=Op Bench\r\nProduct=RATS\r\nPlugin=Recorder\r\n"
               "UseSOCKS=1\r\nSOCKSType=4\r\nSOCKSServer=127.0.0.1\r\nSOCKSPort=1080\r\n"
               "Hashing=1\r\nnote=a plugin key\r\n";
    }
    return out;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qputenv("QUORVIL_RECORDER_COUNT", "1");
    double perBot[2] = {0, 0};
    const int sizes[2] = {1000, 5000};
    for (int k = 0; k < 2; ++k) {
        const int n = sizes[k];
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            TestProgram p;
            p.installRecorder();
            p.writeFile("Config.ini", config(n));
            // The clock starts only after the plugin and settings file are in place, so their cost
            // stays out of the figure.
            QElapsedTimer t;
            t.start();
            Core& core = p.start();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            // A start that loaded fewer bots would look fast, so a wrong count ends the benchmark
            // with exit code 1.
            if (core.rowCount() != n) {
                std::fprintf(stderr, "loaded %d of %d bots\n", core.rowCount(), n);
                return 1;
            }
            best = std::min(best, ms);
        }
        perBot[k] = best / n;
        std::printf("start-up with %5d bots: %8.1f ms (%.1f us per bot)\n", n, best,
                    1000 * perBot[k]);
    }
    // The per-bot times are scaled back to totals: 0.020 ms and 0.022 ms per bot give 110 / 20 =
    // 5.50, slightly worse than linear.
    std::printf("5000 bots take %.2f times as long as 1000 (linear: 5.0)\n",
                perBot[1] * 5000 / (perBot[0] * 1000));
    return 0;
}
