#include "LogonWatch.h"

#include "ConnectPath.h"
#include "SocketEvents.h"
#include "Status.h"

#include "BotConnection.h"
#include "plugins/PluginClock.h"
#include "registry/Registry.h"

#include <QRandomGenerator>
#include <QTcpSocket>

#include <chrono>
#include <climits>
#include <cmath>

namespace LogonWatch {

namespace {

QByteArray seconds(int ms) {
    return QByteArray::number(ms / 1000.0, 'g', 6);
}

qint64 nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Time a plugin held the window's thread is time no bot could read its
// server's answer: the deadline moves on by that much before it counts.
void armDeadline(BotConnection& l, int ms) {
    l.deadlinePluginNs = PluginClock::HeldNs();
    l.logonDeadline.start(ms);
}

void onDeadline(BotConnections& net, int botId) {
    if (BotConnection* l = net.connection(botId)) {
        const qint64 heldMs = (PluginClock::HeldNs() - l->deadlinePluginNs) / 1000000;
        if (heldMs > 0) {
            armDeadline(*l, int(std::min<qint64>(heldMs, INT_MAX)));
            return;
        }
    }
    Stall(net, botId,
          " did not reach chat within " + seconds(net.registry.settings.LogonTimeoutMs) + " s (" +
              Stage(net, botId) + ")");
}

void onRetry(BotConnections& net, int botId) {
    if (!net.registry.botExists(botId) || !net.connection(botId))
        return;
    QTcpSocket* s = net.wsBnet(botId);
    if (s && s->state() == QAbstractSocket::ConnectedState)
        return; // connected meanwhile by other means
    if (BotConnection* l = net.connection(botId))
        l->reconnectAtMs = 0;
    ConnectPath::ConnectBot(net, botId, ConnectPath::Wording::Queue);
}

} // namespace

void Attach(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    BotConnections* c = &net;
    l->logonDeadline.setSingleShot(true);
    l->retry.setSingleShot(true);
    QObject::connect(&l->logonDeadline, &QTimer::timeout, &net,
                     [c, botId] { onDeadline(*c, botId); });
    QObject::connect(&l->retry, &QTimer::timeout, &net, [c, botId] { onRetry(*c, botId); });
}

void Begin(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->retry.stop();
    l->started();
    l->inLogon = true;
    l->inChat = false;
    l->reconnectAtMs = 0;
    l->logonStage.clear();
    if (net.registry.settings.LogonTimeoutMs > 0)
        armDeadline(*l, net.registry.settings.LogonTimeoutMs);
    else
        l->logonDeadline.stop();
}

namespace {

void end(BotConnections& net, int botId, bool dropRetry) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return;
    l->inLogon = false;
    l->logonDeadline.stop();
    l->stalls = 0;
    if (dropRetry) {
        l->retry.stop();
        l->reconnectAtMs = 0;
    }
}

// A bot that stayed in chat this long has earned a fresh start: its next
// drop waits the first delay again.
constexpr qint64 kSettledMs = ProgramSettings::kMaxRetryDelayMs;

} // namespace

void ReachedChat(BotConnections& net, int botId) {
    end(net, botId, true);
    if (BotConnection* l = net.connection(botId)) {
        l->inChat = true;
        l->inChatSinceMs = nowMs();
    }
}

void Verdict(BotConnections& net, int botId) {
    end(net, botId, true);
}

void Refused(BotConnections& net, int botId, const QByteArray& what, const char* status) {
    net.console.ConsolePrint(net.nameOf(botId) + what, Colors::Red);
    net.setStatus(botId, status);
    Verdict(net, botId);
}

void Stop(BotConnections& net, int botId) {
    end(net, botId, true);
    if (BotConnection* l = net.connection(botId)) {
        l->inChat = false;
        l->drops = 0;
    }
}

bool LostConnection(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l)
        return false;
    if (l->inLogon) {
        Stall(net, botId,
              " lost its Battle.net connection before reaching chat (" + Stage(net, botId) + ")");
        return true;
    }
    if (!l->inChat)
        return false; // refused, or never got that far: the user decides
    l->inChat = false;
    if (nowMs() - l->inChatSinceMs >= kSettledMs)
        l->drops = 0;
    const int delay = RetryDelayMs(net, ++l->drops);
    const int spread = int(QRandomGenerator::global()->bounded(delay / 2 + 1));
    l->retry.start(delay + spread);
    l->reconnectAtMs = nowMs() + delay + spread;
    ShowReconnecting(net, botId);
    return true;
}

void ShowReconnecting(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    if (!l || !l->reconnectAtMs || !l->retry.isActive())
        return;
    const qint64 left = std::max<qint64>(0, l->reconnectAtMs - nowMs());
    net.setStatus(botId, "Reconnecting in " +
                             QByteArray::number(qint64(std::ceil(double(left) / 1000.0))) + " s");
}

bool InLogon(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    return l && l->inLogon;
}

void SetStage(BotConnections& net, int botId, const QByteArray& stage) {
    if (BotConnection* l = net.connection(botId))
        l->logonStage = stage;
}

QByteArray Stage(BotConnections& net, int botId) {
    BotConnection* l = net.connection(botId);
    return l && !l->logonStage.isEmpty() ? l->logonStage : QByteArray("connecting");
}

void Sent(BotConnections& net, int botId, bool toBNLS, quint8 id) {
    if (!InLogon(net, botId))
        return;
    if (toBNLS) {
        SetStage(net, botId, "waiting for BNLS");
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
        SetStage(net, botId, stage);
}

int RetryDelayMs(const BotConnections& net, int stalls) {
    const qint64 base = net.registry.settings.RetryDelayMs;
    const qint64 cap = std::max<qint64>(ProgramSettings::kMaxRetryDelayMs, base);
    qint64 delay = base;
    for (int i = 1; i < stalls && delay < cap; ++i)
        delay *= 2;
    return int(std::min(delay, cap));
}

void Stall(BotConnections& net, int botId, const QByteArray& what) {
    BotConnection* l = net.connection(botId);
    if (!l || !l->inLogon)
        return;
    l->inLogon = false;
    l->reconnectAtMs = 0;
    l->logonDeadline.stop();
    l->ended(BotConnection::EndReason::Stalled);
    const int delay = RetryDelayMs(net, ++l->stalls);
    // Our own close: the watchdog must not report it as a loss as well.
    net.bot(botId).Connected = false;
    SocketEvents::CloseBnet(net, botId);
    SocketEvents::CloseBNLS(net, botId);
    net.console.ConsolePrint(
        net.nameOf(botId) + what + "; closed, next try in " + seconds(delay) + " s.", Colors::Red);
    net.setStatus(botId, Status::Disconnected);
    if (BotConnection* after = net.connection(botId))
        after->retry.start(delay);
}

} // namespace LogonWatch
