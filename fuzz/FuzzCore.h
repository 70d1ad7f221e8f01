#pragma once

// One core for the whole fuzzing run: a temporary program folder with the
// fake hashing library and, for every product, one bot on the BNLS road and
// one hashing locally. Inputs are a series of messages, each aimed at a bot
// in a logon state the input picks.
#include "host/connection/modBNET.h"
#include "host/connection/modBNLS.h"
#include "host/console/MessageDoor.h"
#include "host/program/Core.h"
#include "host/program/Startup.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

namespace FuzzCore {

inline const char* const kProducts[] = {"RATS", "PXES", "NB2W", "VD2D",
                                        "PX2D", "3RAW", "PX3W", "TAHC"};
inline constexpr int kBots = 2 * int(std::size(kProducts));

struct World {
    QTemporaryDir dir;
    RecordingDoor door;
    Core* core = nullptr;
};

inline void renew(World& w) {
    if (w.core)
        for (int botId = 1; botId <= kBots; ++botId)
            modBNET::ReleaseNLS(w.core->net, botId);
    delete w.core;
    w.core = new Core(w.dir.path(), &w.door);
    Startup::Startup(*w.core);
    if (w.core->BotCount() != kBots || !w.core->HashingAvailable())
        std::abort();
}

inline World& world() {
    static World* w = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        new QGuiApplication(argc, argv);
        auto* world = new World;
        const QString folder = world->dir.path();
        QFile::link(QStringLiteral(FAKE_BNCSUTIL_PATH), folder + QStringLiteral("/libbncsutil.so"));
        QDir(folder).mkpath(QStringLiteral("Plugins"));
        QByteArray config;
        int n = 0;
        for (const char* product : kProducts) {
            for (int hashing = 0; hashing < 2; ++hashing) {
                // No server names: nothing the fuzzer sets off may reach a real host.
                const QByteArray k = QByteArray::number(++n);
                config += "[" + k + "]\r\nUsername=fuzz" + k +
                          "\r\nPassword=secret\r\nCDkey=1111222233334\r\nCDkey2="
                          "5555666677778\r\nProduct=" +
                          product + "\r\nHashing=" + QByteArray::number(hashing) + "\r\n";
            }
        }
        QFile f(folder + QStringLiteral("/Config.ini"));
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(config);
        f.close();
        renew(*world);
        return world;
    }();
    return *w;
}

// Each message: a selector byte (bot, and the logon state to put it in), a
// length byte, then that many bytes. `deliver` gets the message and the bot.
template <typename Deliver> void run(const uint8_t* data, size_t size, Deliver deliver) {
    World& w = world();
    // A fresh core now and then: the program's log and socket churn only grow.
    static int inputs = 0;
    if (++inputs % 2000 == 0)
        renew(w);
    Core& core = *w.core;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t selector = data[at];
        const size_t len = data[at + 1];
        at += 2;
        const size_t take = len < size - at ? len : size - at;
        const QByteArray bytes(reinterpret_cast<const char*>(data + at), qsizetype(take));
        at += take;
        const int botId = 1 + selector % kBots;
        BotRecord& b = core.bot(botId);
        const int state = selector / kBots; // 0..15
        b.HashPurpose = state % 3;
        if (BotConnection* l = core.net.connection(botId))
            l->LogonHashPending = state & 4;
        core.net.setCreateAccountTried(botId, state & 8);
        deliver(core, bytes, botId);
        if (!core.net.packet.contents().isEmpty())
            std::abort(); // every sender must leave the shared buffer empty
    }
    w.door.texts.clear();
    w.door.icons.clear();
    // The console's log is bounded and takes its lines in batches, once per
    // turn of the event loop at most every few tens of milliseconds: left to
    // itself it costs little per input and stays flat.
    // Let the sockets' queued events (failed connects, deferred deletes) run, as the program would.
    QCoreApplication::processEvents();
}

} // namespace FuzzCore
