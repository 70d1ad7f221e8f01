// A plugin's writes into a big settings file: 10,000 SetUserInfo calls into
// a Users.ini of 2 MB and of 20 MB, and 10,000 WriteSetting calls into a
// Config.ini of the same sizes, each timed on its own through the Host API of
// a started program. Afterwards the file must be exactly what the same writes
// made one by one give, which this program builds on its own from the same
// list of writes.
//   bench_ini_writes [folder for the program folders, default: a temporary one]
#include <console/MessageDoor.h>
#include <program/API.h>
#include <program/Core.h>
#include <program/Startup.h>
#include <registry/modINI.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <vector>

namespace {

constexpr int kBots = 20;
constexpr int kWrites = 10000;

// Each bot's section as ordered (key, value) lines, and what the file holds.
struct Model {
    std::vector<std::vector<std::pair<QByteArray, QByteArray>>> sections{kBots + 1};
    std::vector<std::map<QByteArray, size_t>> index{kBots + 1};

    void set(int bot, const QByteArray& key, const QByteArray& value) {
        auto it = index[bot].find(key.toLower());
        if (it != index[bot].end()) {
            sections[bot][it->second].second = value;
            return;
        }
        index[bot][key.toLower()] = sections[bot].size();
        sections[bot].emplace_back(key, value);
    }
    QByteArray text(const QByteArray& head) const {
        QByteArray out;
        for (int b = 1; b <= kBots; ++b) {
            out += "[" + QByteArray::number(b) + "]\r\n";
            if (!head.isEmpty())
                out += head + QByteArray::number(b) + "\r\n";
            for (const auto& [k, v] : sections[b])
                out += k + "=" + v + "\r\n";
        }
        return out;
    }
};

QByteArray info(std::mt19937& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz ";
    QByteArray out = "seen ";
    const int n = 20 + int(random() % 40);
    for (int i = 0; i < n; ++i)
        out += letters[random() % 27];
    return out + '.'; // ordinary text: no blank at either end
}

struct Figures {
    double medianMs, p99Ms, worstMs, totalMs, foldMs;
    int syncs;
    bool identical;
};

// One program folder whose `file` holds about `bytes`, then the writes.
Figures run(const QString& folder, const QString& file, qint64 bytes, bool users) {
    QDir().mkpath(folder + "/Plugins");
    std::mt19937 random(2026);
    Model model;
    // Config.ini always names the bots; its sections get the plugin's keys
    // when that is the file under test.
    const QByteArray head = "Username=bot";
    std::vector<std::vector<QByteArray>> names(kBots + 1);
    qint64 size = 0;
    for (int n = 0; size < bytes; ++n) {
        const int bot = 1 + n % kBots;
        const QByteArray key = (users ? "User" : "key") + QByteArray::number(n);
        const QByteArray value = info(random);
        model.set(bot, key, value);
        names[bot].push_back(key);
        size += key.size() + value.size() + 3;
    }
    const QByteArray before = model.text(users ? QByteArray() : head);
    QByteArray config;
    for (int b = 1; b <= kBots; ++b)
        config += "[" + QByteArray::number(b) + "]\r\n" + head + QByteArray::number(b) + "\r\n";
    for (const auto& [name, data] : {std::pair{modINI::kConfig, users ? config : before},
                                     {modINI::kUsers, users ? before : ""}}) {
        QFile f(folder + "/" + name);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
            std::abort();
    }

    RecordingDoor door;
    auto* core = new Core(folder, &door);
    Startup::Startup(*core);
    API api(*core);
    std::vector<double> ms;
    ms.reserve(kWrites);
    for (int i = 0; i < kWrites; ++i) {
        qint16 bot = qint16(1 + random() % kBots);
        // Half the writes change a user already there, half add one.
        const QByteArray key = random() % 2 && !names[bot].empty()
                                   ? names[bot][random() % names[bot].size()]
                                   : (users ? "New" : "newkey") + QByteArray::number(i);
        const QByteArray value = info(random);
        model.set(bot, key, value);
        const auto start = std::chrono::steady_clock::now();
        if (users)
            api.SetUserInfo(key, value, bot);
        else
            api.WriteSetting(key, value, bot);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    const int syncs = core->ini.syncCount();
    QElapsedTimer fold;
    fold.start();
    core->ini.foldJournals();
    const double foldMs = double(fold.nsecsElapsed()) / 1e6;
    delete core;

    QFile f(folder + "/" + file);
    f.open(QIODevice::ReadOnly);
    const bool identical = f.readAll() == model.text(users ? QByteArray() : head);
    double total = 0;
    for (double m : ms)
        total += m;
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(), total, foldMs, syncs,
            identical};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir temp;
    const QString base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temp.path();
    bool ok = true;
    for (const bool users : {true, false}) {
        for (const qint64 mb : {2, 20}) {
            const QString file = users ? modINI::kUsers : modINI::kConfig;
            const QString folder = base + QStringLiteral("/%1-%2mb").arg(file).arg(mb);
            const Figures f = run(folder, file, mb * 1024 * 1024, users);
            std::printf("%-12s %s into a %2lld MB %s: median %.4f ms, 99th %.4f ms, worst %.2f ms; "
                        "%d syncs in %.2f s of writes; fold %.0f ms; file %s\n",
                        users ? "SetUserInfo" : "WriteSetting", "10,000", mb, qPrintable(file),
                        f.medianMs, f.p99Ms, f.worstMs, f.syncs, f.totalMs / 1000, f.foldMs,
                        f.identical ? "identical to one-by-one writes" : "DIFFERS");
            ok = ok && f.identical && f.medianMs <= 0.1;
            QDir(folder).removeRecursively();
        }
    }
    return ok ? 0 : 1;
}
