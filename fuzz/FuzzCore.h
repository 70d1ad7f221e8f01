#pragma once

// One core for the whole fuzzing run: a temporary program folder with the
// fake hashing library and, for every product, one bot on the BNLS road and
// one hashing locally. Inputs are a series of messages, each aimed at a bot
// in a logon state the input picks.
//
// Every input starts from the same bots: the ones it reached are put back as
// start-up left them once it is done (their records, logon state, timers,
// chat queues, sockets and list rows). So an input that brings the target
// down does so again on its own, and the run costs the same and holds the
// same memory in its millionth input as in its first. The console keeps no
// line: the handlers still make every one and received bytes are still
// decoded, then the line is dropped. Nothing is dialled: every socket is one
// whose connects are refused as they would be where no server listens,
// without asking the system.
#include "host/connection/LogonWatch.h"
#include "host/connection/SocketEvents.h"
#include "host/connection/modBNET.h"
#include "host/connection/modBNLS.h"
#include "host/console/MessageDoor.h"
#include "host/program/Core.h"
#include "host/program/Startup.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLibrary>
#include <QMetaObject>
#include <QTemporaryDir>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace FuzzCore {

inline const char* const kProducts[] = {"RATS", "PXES", "NB2W", "VD2D",
                                        "PX2D", "3RAW", "PX3W", "TAHC"};
inline constexpr int kBots = 2 * int(std::size(kProducts));

// A socket in a world without servers: a connect is refused at once, as
// the system refuses one to a port nobody listens on, but no system socket
// is made for it. The program sees the same states and ends.
class RefusedSocket : public QObject, public BotSocket {
  public:
    using BotSocket::BotSocket;
    QAbstractSocket::SocketState state() const override { return m_state; }
    void connectToHost(const QByteArray& host, quint16 port, transport::Framing framing) override {
        (void)host, (void)port, (void)framing;
        if (m_state != QAbstractSocket::UnconnectedState)
            return;
        m_state = QAbstractSocket::ConnectingState;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_state != QAbstractSocket::ConnectingState)
                    return; // aborted meanwhile
                m_state = QAbstractSocket::UnconnectedState;
                if (handlers().failed)
                    handlers().failed(ECONNREFUSED, "Connection refused");
            },
            Qt::QueuedConnection);
    }
    void write(const QByteArray&) override {}
    void abort() override { m_state = QAbstractSocket::UnconnectedState; }

  private:
    QAbstractSocket::SocketState m_state = QAbstractSocket::UnconnectedState;
};

// Every socket the program makes from now on is a RefusedSocket.
inline void refuseEveryConnect(ConnectionShared& net) {
    net.socketFactory = [](transport::Transport& t, int botId, BotSocket::Handlers handlers) {
        return new RefusedSocket(t, botId, std::move(handlers));
    };
}

// What start-up left of one bot, to put back after each input.
struct Fresh {
    BotRecord record;
    std::array<QByteArray, BotListModel::ColumnCount> cells;
    QByteArray caption;
};

inline Fresh freshOf(Core& core, int botId) {
    Fresh f;
    f.record = core.bot(botId);
    for (int c = 0; c < BotListModel::ColumnCount; ++c)
        f.cells[c] = core.botList.text(core.rowOf(botId), BotListModel::Column(c));
    const auto item = core.tray.items().find(botId);
    if (item != core.tray.items().end())
        f.caption = item->second;
    return f;
}

// The bot as `f` has it, through the program's own ends of a logon and of its
// connections, which stop its timers and drop what they held.
inline void putBack(Core& core, int botId, const Fresh& f) {
    BotConnections& net = core.net;
    modBNET::ReleaseNLS(core, botId);
    if (BotConnection* l = net.connection(botId)) {
        l->closeByUser();
        l->close(BotLink::Realm);
        l->startAfresh();
    }
    core.bot(botId) = f.record;
    const int row = core.rowOf(botId);
    for (int c = 0; c < BotListModel::ColumnCount; ++c)
        core.botList.setText(row, BotListModel::Column(c), f.cells[c]);
    core.tray.setCaption(botId, f.caption);
}

struct World {
    QTemporaryDir dir;
    RecordingDoor door;
    Core* core = nullptr;
    std::array<Fresh, kBots + 1> fresh; // by BotId
    // The stand-in hashing library's own: the NLS states alive, and a reset
    // that empties the log it keeps of every call.
    long (*liveNls)() = nullptr;
    void (*resetHashing)() = nullptr;
};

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
        world->core = new Core(folder, &world->door);
        refuseEveryConnect(world->core->net);
        Startup::Startup(*world->core);
        Core& core = *world->core;
        if (core.BotCount() != kBots || !core.HashingAvailable())
            std::abort();
        for (int botId = 1; botId <= kBots; ++botId)
            world->fresh[botId] = freshOf(core, botId);
        QLibrary hashing(folder + QStringLiteral("/libbncsutil.so"));
        world->liveNls = reinterpret_cast<long (*)()>(hashing.resolve("fake_bncsutil_live_nls"));
        world->resetHashing = reinterpret_cast<void (*)()>(hashing.resolve("fake_bncsutil_reset"));
        if (!world->liveNls || !world->resetHashing)
            std::abort();
        QCoreApplication::processEvents();
        core.console.clear();
        // Nobody reads the lines: they are made and decoded, then dropped.
        core.console.setDiscarding(true);
        return world;
    }();
    return *w;
}

// Each message: a selector byte (bot, and the logon state to put it in), a
// length byte, then that many bytes. `deliver` gets the message (a view of
// the input: it makes its packet of it in one piece) and the bot.
template <typename Deliver> void run(const uint8_t* data, size_t size, Deliver deliver) {
    World& w = world();
    Core& core = *w.core;
    quint32 reached = 0; // bit n: BotId n + 1
    size_t at = 0;
    while (at + 2 <= size) {
        const uint8_t selector = data[at];
        const size_t len = data[at + 1];
        at += 2;
        const size_t take = len < size - at ? len : size - at;
        const QByteArrayView bytes(data + at, qsizetype(take));
        at += take;
        const int botId = 1 + selector % kBots;
        reached |= 1u << (botId - 1);
        BotRecord& b = core.bot(botId);
        const int state = selector / kBots; // 0..15
        b.HashPurpose = state % 3;
        if (BotConnection* l = core.net.connection(botId))
            l->setLogonHashPending(state & 4);
        core.net.setCreateAccountTried(botId, state & 8);
        deliver(core, bytes, botId);
        if (!core.net.packet.contents().isEmpty())
            std::abort(); // every sender must leave the shared buffer empty
    }
    // What the input set off runs now, as the program would run it next:
    // refused connects, deferred deletes and, at the console's own pace (a
    // few tens of times a second), the waiting lines going into its document.
    QCoreApplication::processEvents();
    for (int botId = 1; botId <= kBots; ++botId)
        if (reached & (1u << (botId - 1)))
            putBack(core, botId, w.fresh[botId]);
    if (w.liveNls() != 0)
        std::abort(); // an NLS state outlived its bot's logon
    w.resetHashing();
    core.console.clear();
    w.door.texts.clear();
    w.door.icons.clear();
    w.door.questions.clear();
}

} // namespace FuzzCore
