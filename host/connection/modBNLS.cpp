#include "modBNLS.h"

#include "BnetLogon.h"
#include "ConnectPath.h"
#include "RealmLogon.h"

#include "BotConnections.h"
#include "PacketBuffer.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/Products.h"
#include "registry/Registry.h"

namespace modBNLS {

int BNLSProductId(const BotRecord& bot) {
    const ProductInfo* info = Products::find(bot.Product);
    return info ? info->bnlsProductId : 0;
}

namespace {

void onHashData(BotConnection& c, const QByteArray& hash) {
    BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    switch (b.HashPurpose) {
    case 1:
        b.HashStep = 0;
        if (c.logonHashPending()) {
            c.setLogonHashPending(false);
            p.InsertDWORD(b.ClientToken);
            p.InsertDWORD(b.ServerToken);
            p.InsertData(hash);
            p.InsertNTString(b.Username);
            p.SendPacket(SID_LOGONRESPONSE2, c);
        } else {
            RealmLogon::SendLogonRealmEx(c, hash);
        }
        break;
    case 2:
        p.InsertData(hash);
        p.InsertNTString(b.Username);
        p.SendPacket(SID_CREATEACCOUNT, c);
        break;
    default:
        break;
    }
}

void onAuthorizeProof(BotConnection& c) {
    PacketBuffer& p = c.shared().packet;
    p.InsertDWORD(BNLSProductId(c.bot()));
    p.SendBNLSPacket(BNLS_REQUESTVERSIONBYTE, c);
    // The NLS logon wants its revision chosen before the version check.
    if (const ProductInfo* info = Products::find(c.bot().Product); info && info->nlsLogon) {
        p.InsertDWORD(2);
        p.SendBNLSPacket(BNLS_CHOOSENLSREVISION, c);
    }
}

void onVersionCheck(BotConnection& c, const QByteArray& message) {
    const BnlsCodec::VersionCheckReply r = BnlsCodec::decodeVersionCheck(message);
    BotRecord& b = c.bot();
    b.ExeVersion = r.exeVersion;
    b.ExeHash = r.exeHash;
    b.ExeInfo = r.exeInfo;
    const ProductInfo* info = Products::find(b.Product);
    PacketBuffer& p = c.shared().packet;
    if (info && info->bnlsKeys == 2) {
        p.InsertData(BnlsCodec::encodeCdKeyEx(b.ServerToken, b.CDkey, b.CDkey2));
        p.SendBNLSPacket(BNLS_CDKEY_EX, c);
    } else {
        p.InsertData(BnlsCodec::encodeCdKey(b.ServerToken, b.CDkey));
        p.SendBNLSPacket(BNLS_CDKEY, c);
    }
}

void onKeys(BotConnection& c, const BnlsCodec::KeyReply& r) {
    BotRecord& b = c.bot();
    b.ClientToken = r.clientToken;
    b.KeyHash = r.keyHash;
    if (r.twoKeys)
        b.KeyHash2 = r.keyHash2;
    BnetLogon::SendAuthCheck(c);
}

// The account values BNLS made go on to Battle.net as they came.
void forward(BotConnection& c, const QByteArray& message, quint8 bnetId, bool withName) {
    PacketBuffer& p = c.shared().packet;
    p.InsertData(BnlsCodec::decodePayload(message));
    if (withName)
        p.InsertNTString(c.bot().Username);
    p.SendPacket(bnetId, c);
}

} // namespace

void ParseBNLSPacket(BotConnection& c, const QByteArray& message) {
    if (message.size() < 3)
        return;
    ConnectionShared& net = c.shared();
    Console::About about(net.console, c.botId()); // lines without a name are this bot's
    PacketBuffer& p = net.packet;
    switch (BnlsCodec::messageId(message)) {
    case BNLS_AUTHORIZE:
        p.InsertDWORD(qint32(BnlsCodec::BNLSChecksum(net.registry.settings.BNLSPassword,
                                                     BnlsCodec::decodeServerCode(message))));
        p.SendBNLSPacket(BNLS_AUTHORIZEPROOF, c);
        break;
    case BNLS_AUTHORIZEPROOF:
        onAuthorizeProof(c);
        break;
    case BNLS_REQUESTVERSIONBYTE:
        c.bot().VersionByte = BnlsCodec::decodeVersionByte(message);
        ConnectPath::OpenBattleNet(c);
        break;
    case BNLS_VERSIONCHECK:
        onVersionCheck(c, message);
        break;
    case BNLS_CDKEY:
        onKeys(c, BnlsCodec::decodeCdKey(message));
        break;
    case BNLS_CDKEY_EX:
        onKeys(c, BnlsCodec::decodeCdKeyEx(message));
        break;
    case BNLS_HASHDATA:
        onHashData(c, BnlsCodec::decodePayload(message));
        break;
    case BNLS_LOGONCHALLENGE:
        forward(c, message, SID_AUTH_ACCOUNTLOGON, true);
        break;
    case BNLS_LOGONPROOF:
        forward(c, message, SID_AUTH_ACCOUNTLOGONPROOF, false);
        break;
    case BNLS_CREATEACCOUNT:
        forward(c, message, SID_AUTH_ACCOUNTCREATE, true);
        break;
    default:
        break;
    }
}

void ParseBNLSPacket(BotConnections& net, const QByteArray& message, int botId) {
    if (BotConnection* c = net.connection(botId))
        ParseBNLSPacket(*c, message);
}

} // namespace modBNLS
