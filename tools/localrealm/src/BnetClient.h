#pragma once

#include "FloodQuota.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

namespace localrealm {

// One Battle.net connection and how far its logon has come. It is a child of the service; its
// socket is the service's Streams' descriptor `fd`. It is deleted only from the event loop,
// because a handler may still be running on it when the connection ends, and `closing` stops
// all work on it before then.
struct BnetClient : QObject {
    enum class Phase { ProtocolByte, AuthInfo, AuthCheck, Logon, LoggedOn, InChat };

    int id = 0;
    int fd = -1;
    QString peer;
    QByteArray inbox;
    bool closing = false;
    Phase phase = Phase::ProtocolByte;

    QByteArray product;
    quint32 versionByte = 0;
    quint32 serverToken = 0;
    quint32 clientToken = 0;

    quint32 pingCookie = 0;
    bool pingPending = false;
    QElapsedTimer pingClock;
    qint32 ping = 0;

    FloodQuota quota; // on what it says in chat

    QByteArray account;    // once logged on
    QByteArray uniqueName; // once in chat

    // The NLS logon in progress, between SID_AUTH_ACCOUNTLOGON and its proof.
    bool nlsPending = false;
    QByteArray nlsAccount;
    QByteArray nlsSalt;
    QByteArray nlsServerKey;

    // How the log and the signals name this client: the best name known so far.
    QByteArray label() const {
        if (!uniqueName.isEmpty())
            return uniqueName;
        if (!account.isEmpty())
            return account;
        return peer.toLatin1();
    }
};

} // namespace localrealm
