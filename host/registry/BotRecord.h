#pragma once

#include "BotSettings.h"

#include <QByteArray>
#include <QtGlobal>

// One bot: its settings from its Config.ini section, then the state of its
// current logon. Text is bytes as stored and as sent; nothing is converted.
struct BotRecord : BotSettings {
    QByteArray UniqueName;
    bool SOCKSReady = false;
    QByteArray RealmTitle;
    QByteArray KeyHash;
    QByteArray KeyHash2;
    qint32 VersionByte = 0;
    QByteArray ExeInfo;
    qint32 ExeVersion = 0;
    qint32 ServerToken = 0;
    qint32 ExeHash = 0;
    qint32 ClientToken = 0;
    qint32 HashStep = 0;
    QByteArray RealmStartup;
    QByteArray RealmCookie;
    qint32 HashPurpose = 0;
    // The hashing library hands out a pointer as its NLS handle; keep all of it.
    quintptr NLSHandle = 0;
    bool Connected = false;
};

// A bot's BotId: 1..32767, fixed for the run.
using BotId = qint16;
inline constexpr int kMaxBotId = 32767;
