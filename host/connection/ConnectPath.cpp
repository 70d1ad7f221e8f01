#include "ConnectPath.h"

#include "Status.h"

#include "BotConnections.h"
#include "LocalHashing.h"
#include "console/MessageDoor.h"
#include "registry/Registry.h"

#include <algorithm>

namespace ConnectPath {

bool ConfigWindowGuard(BotConnections& net) {
    if (!net.registry.configWindow() || !net.registry.configWindow()->isShown())
        return true;
    net.registry.configWindow()->bringToFront();
    net.registry.message(int(MessageDoor::Icon::None),
                         QStringLiteral("Please close the configuration window before continuing"));
    return false;
}

namespace {

quint16 portOf(const QByteArray& text) {
    bool ok = false;
    const uint p = text.trimmed().toUInt(&ok);
    return ok && p <= 65535 ? quint16(p) : 0;
}

} // namespace

void OpenBattleNet(BotConnection& c) {
    BotRecord& b = c.bot();
    Console& console = c.shared().console;
    const QByteArray name = c.name();
    if (b.UseSOCKS) {
        b.SOCKSReady = false;
        console.ConsolePrint(name + " is Connecting to SOCKS..", Colors::Yellow);
        c.setStatus(Status::ConnectingSOCKS);
        c.setStage("waiting for the proxy");
        c.connectTo(BotLink::Bnet, b.SOCKSServer, portOf(b.SOCKSPort));
    } else {
        console.ConsolePrint(name + " is Connecting to BNCS..", Colors::Yellow);
        c.setStatus(Status::ConnectingBNCS);
        c.setStage("waiting for the Battle.net server");
        c.connectTo(BotLink::Bnet, b.Server, 6112);
    }
}

namespace {

// A bot that hashes locally starts with its product's hash files: what is
// missing, with the lines and the Status that say so.
Begun checkHashFiles(BotConnection& c, Wording wording) {
    Registry& registry = c.shared().registry;
    Console& console = registry.console;
    LocalHashing::SetHashFiles(registry, c.bot().Product);
    const HashFileSet& h = registry.HashFiles;
    const QString folder = registry.programFolder + QLatin1Char('/') + h.HashFolder;
    const LocalHashing::HashCheck check = LocalHashing::CheckHashFiles(registry.programFolder, h);
    if (check == LocalHashing::HashCheck::NoFolder) {
        console.ConsolePrint(QStringLiteral("The folder that should contain the hashes was not "
                                            "found, please make sure this folder exists:"),
                             Colors::Red);
        console.ConsolePrint(folder, Colors::Red);
        c.setStatus(wording == Wording::Command ? Status::NoHashFolder : Status::MissingHashFolder);
        return Begun::NoHashFolder;
    }
    if (check == LocalHashing::HashCheck::MissingFiles) {
        console.ConsolePrint(QStringLiteral("One or more hash files could not be found, please "
                                            "make sure the following files exist:"),
                             Colors::Red);
        for (const QString& f : {h.HashFile1, h.HashFile2, h.HashFile3})
            console.ConsolePrint(f, Colors::Red);
        c.setStatus(wording == Wording::Command ? Status::MissingHashFilesCmd
                                                : Status::MissingHashFiles);
        return Begun::MissingHashFiles;
    }
    return Begun::Connecting;
}

} // namespace

Begun ConnectBot(BotConnection& c, Wording wording) {
    if (c.discarded())
        return Begun::Gone;
    Console::About about(c.shared().console, c.botId()); // the hash files' lines name no bot
    if (c.bot().Hashing) {
        if (const Begun missing = checkHashFiles(c, wording); missing != Begun::Connecting)
            return missing;
        c.beginLogon();
        OpenBattleNet(c);
        return Begun::Connecting;
    }
    c.beginLogon();
    c.shared().console.ConsolePrint(c.name() + " is Connecting to BNLS..", Colors::Yellow);
    c.setStatus(Status::ConnectingBNLS);
    c.setStage("waiting for BNLS");
    c.connectTo(BotLink::Bnls, c.bot().BNLSServer, 9367);
    return Begun::Connecting;
}

void ConnectBot(BotConnections& net, int botId, Wording wording) {
    if (BotConnection* c = net.connection(botId))
        ConnectBot(*c, wording);
}

void Connect(BotConnections& net, int selectedRow) {
    if (!ConfigWindowGuard(net))
        return;
    if (const int botId = net.registry.botAt(selectedRow))
        ConnectBot(net, botId, Wording::Command);
}

void ConnectAll(BotConnections& net) {
    if (!ConfigWindowGuard(net))
        return;
    net.tmrConQueue.setInterval(1);
    net.tmrConQueue.start();
    net.queueClock.start();
    net.queueTaken = 0;
}

namespace {

// The most rows one tick takes.
constexpr int kMostRowsPerTick = 16;

void queueStep(BotConnections& net) {
    ++net.queueTaken;
    if (net.queuePos() >= net.registry.BotCount()) {
        net.tmrConQueue.stop();
        net.setQueuePos(0);
        return;
    }
    net.setQueuePos(net.queuePos() + 1);
    const int botId = net.registry.botAt(net.queuePos());
    if (!botId)
        return;
    BotConnection* c = net.connection(botId);
    if (!c || c->isConnected(BotLink::Bnet))
        return;
    ConnectBot(*c, Wording::Queue);
}

// The queue runs behind its pace of a row per interval.
bool behind(const BotConnections& net) {
    return net.queueClock.isValid() &&
           net.queueClock.elapsed() / std::max(1, net.tmrConQueue.interval()) > net.queueTaken;
}

} // namespace

void QueueTick(BotConnections& net) {
    queueStep(net);
    // A tick comes at most once a turn of the event loop, and a turn that
    // handles thousands of bots' input takes milliseconds: the rows the
    // queue fell behind by are taken now, a few at most, so that it keeps
    // its pace under load rather than slowing to a row a turn.
    for (int rows = 1; rows < kMostRowsPerTick && net.tmrConQueue.isActive() && behind(net); ++rows)
        queueStep(net);
}

} // namespace ConnectPath
