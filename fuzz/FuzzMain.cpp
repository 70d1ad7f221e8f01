// The driver of a fuzz target in the ordinary build, where there is no
// libFuzzer: it mutates inputs at random (bits, bytes, lengths, splices of
// earlier inputs) and hands each to LLVMFuzzerTestOneInput, then says how
// many inputs a second it ran and how its memory went. The same target built
// by fuzz/run_fuzzers.sh runs under libFuzzer instead, guided by coverage.
//   fuzz_x [-runs=N] [-max_total_time=S] [-max_len=N] [-seed=N]
//          [-max_rss_growth_mb=N] [file or folder of seeds ...]
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The input being run, written out when it brings the target down.
const QByteArray* g_current = nullptr;
char g_artifact[4096] = "crash-input";

void writeArtifact(int sig) {
    if (g_current) {
        const int fd = ::open(g_artifact, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            if (::write(fd, g_current->constData(), size_t(g_current->size())) < 0) {
            }
            ::close(fd);
        }
        static const char said[] = "the input that failed is in ";
        if (::write(2, said, sizeof said - 1) < 0 ||
            ::write(2, g_artifact, std::strlen(g_artifact)) < 0 || ::write(2, "\n", 1) < 0) {
        }
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

long rssKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

bool option(const char* arg, const char* name, long long* value) {
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0 || arg[n] != '=')
        return false;
    *value = std::atoll(arg + n + 1);
    return true;
}

void addSeeds(const QString& path, std::vector<QByteArray>* seeds) {
    const QFileInfo info(path);
    if (info.isDir()) {
        for (const QString& name : QDir(path).entryList(QDir::Files, QDir::Name))
            addSeeds(QDir(path).filePath(name), seeds);
        return;
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        seeds->push_back(f.readAll());
}

QByteArray mutate(QByteArray in, const std::vector<QByteArray>& pool, std::mt19937_64& random,
                  qsizetype maxLen) {
    const int steps = 1 + int(random() % 4);
    for (int s = 0; s < steps; ++s) {
        switch (random() % 7) {
        case 0: // flip a bit
            if (!in.isEmpty())
                in[qsizetype(random() % in.size())] ^= char(1 << (random() % 8));
            break;
        case 1: // a byte of any value, often one that matters to parsers
            if (!in.isEmpty()) {
                static const char special[] = {0, 1, '\r', '\n', '[', ']', '=', ';', ' ', '\xff'};
                in[qsizetype(random() % in.size())] =
                    random() % 2 ? special[random() % sizeof special] : char(random());
            }
            break;
        case 2: // insert bytes
            in.insert(qsizetype(random() % (in.size() + 1)),
                      QByteArray(qsizetype(1 + random() % 8), char(random())));
            break;
        case 3: // erase bytes
            if (!in.isEmpty()) {
                const qsizetype at = qsizetype(random() % in.size());
                in.remove(at, qsizetype(1 + random() % 16));
            }
            break;
        case 4: // repeat a piece
            if (!in.isEmpty()) {
                const qsizetype at = qsizetype(random() % in.size());
                const QByteArray piece = in.mid(at, qsizetype(1 + random() % 32));
                in.insert(qsizetype(random() % (in.size() + 1)), piece);
            }
            break;
        case 5: // splice with another input
            if (!pool.empty()) {
                const QByteArray& other = pool[random() % pool.size()];
                in = in.left(qsizetype(random() % (in.size() + 1))) +
                     other.mid(qsizetype(random() % (other.size() + 1)));
            }
            break;
        default: // random tail
            for (int k = int(random() % 16); k > 0; --k)
                in += char(random());
            break;
        }
    }
    return in.left(maxLen);
}

} // namespace

int main(int argc, char** argv) {
    long long runs = -1, seconds = -1, maxLen = 1024, seed = 1, maxGrowthMb = -1;
    std::vector<QByteArray> pool;
    for (int i = 1; i < argc; ++i) {
        if (option(argv[i], "-runs", &runs) || option(argv[i], "-max_total_time", &seconds) ||
            option(argv[i], "-max_len", &maxLen) || option(argv[i], "-seed", &seed) ||
            option(argv[i], "-max_rss_growth_mb", &maxGrowthMb))
            continue;
        if (std::strncmp(argv[i], "-artifact_prefix=", 17) == 0) {
            std::snprintf(g_artifact, sizeof g_artifact, "%scrash-input", argv[i] + 17);
            continue;
        }
        if (argv[i][0] == '-')
            continue; // a libFuzzer option this driver does without
        addSeeds(QString::fromLocal8Bit(argv[i]), &pool);
    }
    // Files given and no bound: each is run once, as libFuzzer does with a crash input.
    const bool unbounded = runs < 0 && seconds < 0;
    if (unbounded)
        runs = 10000;
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        ::signal(sig, writeArtifact);
    // Files given are run once as they are first.
    for (const QByteArray& input : pool) {
        g_current = &input;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                               size_t(input.size()));
    }
    if (!pool.empty() && unbounded)
        return 0;
    if (pool.empty())
        pool.push_back(QByteArray());

    std::mt19937_64 random{quint64(seed)};
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long long done = 0;
    long warmRss = 0;
    for (;;) {
        if (runs >= 0 && done >= runs)
            break;
        if (seconds >= 0 && elapsed() >= double(seconds))
            break;
        QByteArray input;
        if (random() % 16 == 0) {
            input = QByteArray(qsizetype(random() % (maxLen + 1)), Qt::Uninitialized);
            for (char& c : input)
                c = char(random());
        } else {
            input = mutate(pool[random() % pool.size()], pool, random, qsizetype(maxLen));
        }
        g_current = &input;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                               size_t(input.size()));
        g_current = nullptr;
        ++done;
        // A pool of recent inputs to build on, as deep as it is wide.
        if (pool.size() < 512)
            pool.push_back(std::move(input));
        else if (random() % 4 == 0)
            pool[random() % pool.size()] = std::move(input);
        // Memory once the target has warmed up: a tenth of the way, or after a second.
        if (!warmRss && (done == (runs > 0 ? runs / 10 : -1) || elapsed() >= 1.0 ||
                         (seconds >= 0 && elapsed() >= double(seconds) / 10)))
            warmRss = rssKb();
    }
    const double secs = elapsed();
    // On a busy machine the wall clock also counts time others had the core.
    const double cpu = double(std::clock()) / CLOCKS_PER_SEC;
    const long endRss = rssKb();
    if (!warmRss)
        warmRss = endRss;
    std::printf("%s: %lld inputs in %.2f s, %.0f inputs/s (%.0f a second of CPU time); memory "
                "%.1f MB when warm, %.1f MB at the end\n",
                QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toLocal8Bit().constData(),
                done, secs, secs > 0 ? double(done) / secs : 0.0,
                cpu > 0 ? double(done) / cpu : 0.0, double(warmRss) / 1024.0,
                double(endRss) / 1024.0);
    if (maxGrowthMb >= 0 && endRss - warmRss > maxGrowthMb * 1024) {
        std::printf("memory grew by %.1f MB, more than %lld MB\n",
                    double(endRss - warmRss) / 1024.0, maxGrowthMb);
        return 1;
    }
    return 0;
}
