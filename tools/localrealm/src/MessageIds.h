#pragma once

#include <host/plugins/PluginContract.h>

#include <QtGlobal>

// Message ids by their protocol names, for the messages the realm reads or writes.
namespace localrealm {

constexpr quint8 SID_NULL = 0x00;
constexpr quint8 SID_ENTERCHAT = 0x0A;
constexpr quint8 SID_GETCHANNELLIST = 0x0B;
constexpr quint8 SID_JOINCHANNEL = 0x0C;
constexpr quint8 SID_CHATCOMMAND = 0x0E;
constexpr quint8 SID_CHATEVENT = 0x0F;
constexpr quint8 SID_UDPPINGRESPONSE = 0x14;
constexpr quint8 SID_MESSAGEBOX = 0x19;
constexpr quint8 SID_PING = 0x25;
constexpr quint8 SID_READUSERDATA = 0x26;
constexpr quint8 SID_CREATEACCOUNT = 0x2A;
constexpr quint8 SID_GETICONDATA = 0x2D;
constexpr quint8 SID_QUERYREALMS = 0x34;
constexpr quint8 SID_LOGONRESPONSE2 = 0x3A;
constexpr quint8 SID_LOGONREALMEX = 0x3E;
constexpr quint8 SID_NEWS_INFO = 0x46;
constexpr quint8 SID_AUTH_INFO = 0x50;
constexpr quint8 SID_AUTH_CHECK = 0x51;
constexpr quint8 SID_AUTH_ACCOUNTCREATE = 0x52;
constexpr quint8 SID_AUTH_ACCOUNTLOGON = 0x53;
constexpr quint8 SID_AUTH_ACCOUNTLOGONPROOF = 0x54;

constexpr quint8 BNLS_CDKEY = 0x01;
constexpr quint8 BNLS_LOGONCHALLENGE = 0x02;
constexpr quint8 BNLS_LOGONPROOF = 0x03;
constexpr quint8 BNLS_CREATEACCOUNT = 0x04;
constexpr quint8 BNLS_VERSIONCHECK = 0x09;
constexpr quint8 BNLS_HASHDATA = 0x0B;
constexpr quint8 BNLS_CDKEY_EX = 0x0C;
constexpr quint8 BNLS_CHOOSENLSREVISION = 0x0D;
constexpr quint8 BNLS_AUTHORIZE = 0x0E;
constexpr quint8 BNLS_AUTHORIZEPROOF = 0x0F;
constexpr quint8 BNLS_REQUESTVERSIONBYTE = 0x10;

// Chat event ids (the DWORD at offset 4 of SID_CHATEVENT), as the host reads them.
namespace chatevent = PluginContract::ChatEvent;

// User flags and channel flags as they travel in chat events.
constexpr quint32 kFlagOperator = 0x02;
constexpr quint32 kChannelPublic = 0x01;

} // namespace localrealm
