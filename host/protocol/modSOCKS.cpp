#include "modSOCKS.h"

#include "registry/Core.h"
#include "ui/MessageDoor.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QTcpSocket>

namespace modSOCKS {

QByteArray BuildRequest(const QByteArray& dotted, bool* ok) {
    QByteArray req("\x04\x01\x17\xE0", 4);
    const QList<QByteArray> parts = dotted.split('.');
    QByteArray address(4, '\0');
    *ok = parts.size() == 4;
    if (*ok)
        for (int i = 0; i < 4; ++i)
            address[i] = char(parts[i].toInt());
    req += address;
    req += '\0';
    return req;
}

void SendSOCKSRequest(Core& core, int botId) {
    QTcpSocket* socket = core.wsBnet(botId);
    if (!socket)
        return;
    const QString host = QString::fromLatin1(core.bot(botId).Server);
    // A name lookup can take seconds: never on the window's thread. The
    // request goes out when the answer is in, on the socket it was meant for.
    QPointer<QTcpSocket> target(socket);
    Core* c = &core;
    auto send = [c, target](const QByteArray& dotted) {
        bool ok = false;
        const QByteArray req = BuildRequest(dotted, &ok);
        if (!ok)
            c->message(int(MessageDoor::Icon::None),
                       QStringLiteral("CAN ONLY USE IPS FOR PROXIES LOL"));
        if (target && target->state() == QAbstractSocket::ConnectedState)
            target->write(req);
    };
    QHostAddress literal;
    if (literal.setAddress(host)) {
        send(literal.protocol() == QAbstractSocket::IPv4Protocol ? literal.toString().toLatin1()
                                                                 : QByteArray());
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
