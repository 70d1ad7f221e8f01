#include "SocksRequest.h"

#include "BotConnection.h"
#include "console/MessageDoor.h"
#include "registry/Registry.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>

namespace modSOCKS {

void SendSOCKSRequest(BotConnections& net, int botId) {
    BotConnection* link = net.connection(botId);
    if (!link || !link->wsBnet)
        return;
    QTcpSocket* socket = link->wsBnet;
    const QString host = QString::fromLatin1(net.bot(botId).Server);
    // A name lookup can take seconds: never on the window's thread. The
    // request goes out when the answer is in, and only on the connection it
    // was meant for: the socket object outlives a close and a new connect.
    const quint32 attempt = link->bnetAttempt;
    BotConnections* c = &net;
    auto send = [c, botId, attempt](const QByteArray& dotted) {
        BotConnection* l = c->connection(botId);
        if (!l || l->bnetAttempt != attempt)
            return;
        bool ok = false;
        const QByteArray req = BuildRequest(dotted, &ok);
        if (!ok)
            c->registry.botMessage(botId, int(MessageDoor::Icon::None),
                                   QStringLiteral("CAN ONLY USE IPS FOR PROXIES LOL"));
        // The box ran the event loop: look again.
        l = c->connection(botId);
        if (l && l->bnetAttempt == attempt && l->wsBnet->state() == QAbstractSocket::ConnectedState)
            l->wsBnet->write(req);
    };
    QHostAddress literal;
    if (literal.setAddress(host)) {
        send(literal.protocol() == QAbstractSocket::IPv4Protocol ? literal.toString().toLatin1()
                                                                 : QByteArray());
        return;
    }
    if (net.lookupHost) {
        net.lookupHost(host, socket, send);
        return;
    }
    QHostInfo::lookupHost(host, socket, [send](const QHostInfo& info) {
        QByteArray dotted;
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                dotted = a.toString().toLatin1();
                break;
            }
        send(dotted);
    });
}

} // namespace modSOCKS
