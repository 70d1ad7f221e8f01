#include "LogonWatch.h"

#include "ConnectPath.h"
#include "SocketEvents.h"
#include "Status.h"

#include "registry/Core.h"

#include <QTcpSocket>

namespace LogonWatch {

namespace {

QByteArray seconds(int ms) {
    return QByteArray::number(ms / 1000.0, 'g', 6);
}

void onDeadline(Core& core, int botId) {
    Stall(core, botId,
          " did not reach chat within " + seconds(core.settings.LogonTimeoutMs) + " s (" +
              Stage(core, botId) + ")");
}

void onRetry(Core& core, int botId) {
    if (!core.botExists(botId) || !core.link(botId))
        return;
    QTcpSocket* s = core.wsBnet(botId);
    if (s && s->state() == QAbstractSocket::ConnectedState)
        return; // connected meanwhile by other means
    ConnectPath::ConnectBot(core, botId, ConnectPath::Wording::Queue);
}

} // namespace

void Attach(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    Core* c = &core;
    l->logonDeadline.setSingleShot(true);
    l->retry.setSingleShot(true);
    QObject::connect(&l->logonDeadline, &QTimer::timeout, &core,
                     [c, botId] { onDeadline(*c, botId); });
    QObject::connect(&l->retry, &QTimer::timeout, &core, [c, botId] { onRetry(*c, botId); });
}

void Begin(Core& core, int botId) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->retry.stop();
    l->inLogon = true;
    l->logonStage.clear();
    if (core.settings.LogonTimeoutMs > 0)
        l->logonDeadline.start(core.settings.LogonTimeoutMs);
    else
        l->logonDeadline.stop();
}

namespace {

void end(Core& core, int botId, bool dropRetry) {
    BotLink* l = core.link(botId);
    if (!l)
        return;
    l->inLogon = false;
    l->logonDeadline.stop();
    l->stalls = 0;
    if (dropRetry)
        l->retry.stop();
}

} // namespace

void ReachedChat(Core& core, int botId) {
    end(core, botId, true);
}

void Verdict(Core& core, int botId) {
    end(core, botId, true);
}

void Stop(Core& core, int botId) {
    end(core, botId, true);
}

bool InLogon(Core& core, int botId) {
    BotLink* l = core.link(botId);
    return l && l->inLogon;
}

void SetStage(Core& core, int botId, const QByteArray& stage) {
    if (BotLink* l = core.link(botId))
        l->logonStage = stage;
}

QByteArray Stage(Core& core, int botId) {
    BotLink* l = core.link(botId);
    return l && !l->logonStage.isEmpty() ? l->logonStage : QByteArray("connecting");
}

void Sent(Core& core, int botId, bool toBNLS, quint8 id) {
    if (!InLogon(core, botId))
        return;
    if (toBNLS) {
        SetStage(core, botId, "waiting for BNLS");
        return;
    }
    // What the bot waits for after each request of the logon; keep-alives and
    // the packets nobody answers leave the stage as it was.
    const char* stage = nullptr;
    switch (id) {
    case 0x50:
        stage = "waiting for the server's version challenge";
        break;
    case 0x51:
        stage = "waiting for the server's version and key check";
        break;
    case 0x3A:
    case 0x53:
    case 0x54:
        stage = "waiting for the server's logon reply";
        break;
    case 0x2A:
    case 0x52:
        stage = "waiting for the server's account creation reply";
        break;
    case 0x34:
        stage = "waiting for the realm list";
        break;
    case 0x3E:
        stage = "waiting for the realm logon";
        break;
    case 0x0A:
    case 0x0C:
        stage = "waiting for the server to enter chat";
        break;
    default:
        break;
    }
    if (stage)
        SetStage(core, botId, stage);
}

int RetryDelayMs(const Core& core, int stalls) {
    const qint64 base = core.settings.RetryDelayMs;
    const qint64 cap = std::max<qint64>(ProgramSettings::kMaxRetryDelayMs, base);
    qint64 delay = base;
    for (int i = 1; i < stalls && delay < cap; ++i)
        delay *= 2;
    return int(std::min(delay, cap));
}

void Stall(Core& core, int botId, const QByteArray& what) {
    BotLink* l = core.link(botId);
    if (!l || !l->inLogon)
        return;
    l->inLogon = false;
    l->logonDeadline.stop();
    const int delay = RetryDelayMs(core, ++l->stalls);
    // Our own close: the watchdog must not report it as a loss as well.
    core.bot(botId).Connected = false;
    SocketEvents::CloseBnet(core, botId);
    SocketEvents::CloseBNLS(core, botId);
    core.console.ConsolePrint(
        core.nameOf(botId) + what + "; closed, next try in " + seconds(delay) + " s.", Colors::Red);
    core.setStatus(botId, Status::Disconnected);
    if (BotLink* after = core.link(botId))
        after->retry.start(delay);
}

} // namespace LogonWatch
