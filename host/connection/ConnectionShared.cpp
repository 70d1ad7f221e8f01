#include "ConnectionShared.h"

#include "DirectWriteSocket.h"

#include "registry/Registry.h"

#include <QNetworkProxy>
#include <QTcpSocket>

ConnectionShared::ConnectionShared(Registry& reg) : registry(reg), console(reg.console) {}

QTcpSocket* ConnectionShared::makeSocket(QObject* parent) const {
    QTcpSocket* s = socketFactory ? socketFactory(parent) : new DirectWriteSocket(parent);
    // A bot goes direct or through its own SOCKS setting, which is our own
    // protocol on this socket: never through a proxy of the environment, the
    // desktop or one a plugin set for the whole process, and without asking
    // the system for one on every connect.
    s->setProxy(QNetworkProxy::NoProxy);
    return s;
}
