#pragma once

#include "ChatEvents.h"

#include <QtGlobal>

// Message ids by their protocol names: the one table the host and the local
// realm both use.

inline constexpr quint8 SID_NULL = 0x00;
inline constexpr quint8 SID_ENTERCHAT = 0x0A;
inline constexpr quint8 SID_GETCHANNELLIST = 0x0B;
inline constexpr quint8 SID_JOINCHANNEL = 0x0C;
inline constexpr quint8 SID_CHATCOMMAND = 0x0E;
inline constexpr quint8 SID_CHATEVENT = 0x0F;
inline constexpr quint8 SID_UDPPINGRESPONSE = 0x14;
inline constexpr quint8 SID_CHECKAD = 0x15;
inline constexpr quint8 SID_MESSAGEBOX = 0x19;
inline constexpr quint8 SID_PING = 0x25;
inline constexpr quint8 SID_READUSERDATA = 0x26;
inline constexpr quint8 SID_CREATEACCOUNT = 0x2A;
inline constexpr quint8 SID_GETICONDATA = 0x2D;
inline constexpr quint8 SID_GETLADDERDATA = 0x2E;
inline constexpr quint8 SID_QUERYREALMS = 0x34;
inline constexpr quint8 SID_LOGONRESPONSE2 = 0x3A;
inline constexpr quint8 SID_LOGONREALMEX = 0x3E;
inline constexpr quint8 SID_WARCRAFTGENERAL = 0x44;
inline constexpr quint8 SID_NEWS_INFO = 0x46;
inline constexpr quint8 SID_AUTH_INFO = 0x50;
inline constexpr quint8 SID_AUTH_CHECK = 0x51;
inline constexpr quint8 SID_AUTH_ACCOUNTCREATE = 0x52;
inline constexpr quint8 SID_AUTH_ACCOUNTLOGON = 0x53;
inline constexpr quint8 SID_AUTH_ACCOUNTLOGONPROOF = 0x54;
inline constexpr quint8 SID_SETEMAIL = 0x59;
inline constexpr quint8 SID_FRIENDSLIST = 0x65;

inline constexpr quint8 BNLS_CDKEY = 0x01;
inline constexpr quint8 BNLS_LOGONCHALLENGE = 0x02;
inline constexpr quint8 BNLS_LOGONPROOF = 0x03;
inline constexpr quint8 BNLS_CREATEACCOUNT = 0x04;
inline constexpr quint8 BNLS_VERSIONCHECK = 0x09;
inline constexpr quint8 BNLS_HASHDATA = 0x0B;
inline constexpr quint8 BNLS_CDKEY_EX = 0x0C;
inline constexpr quint8 BNLS_CHOOSENLSREVISION = 0x0D;
inline constexpr quint8 BNLS_AUTHORIZE = 0x0E;
inline constexpr quint8 BNLS_AUTHORIZEPROOF = 0x0F;
inline constexpr quint8 BNLS_REQUESTVERSIONBYTE = 0x10;

// User flags and channel flags as they travel in chat events.
inline constexpr quint32 kFlagOperator = 0x02;
inline constexpr quint32 kChannelPublic = 0x01;
