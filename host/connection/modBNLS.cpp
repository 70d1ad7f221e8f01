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

int BNLSProductId(BotConnections& net, int botId) {
    const ProductInfo* info = Products::find(net.bot(botId).Product);
    return info ? info->bnlsProductId : 0;
}

namespace {

void onHashData(BotConnections& net, const QByteArray& hash, int botId) {
    BotRecord& b = net.bot(botId);
    BotConnection* link = net.connection(botId);
    PacketBuffer& p = net.packet;
    switch (b.HashPurpose) {
    case 1:
        b.HashStep = 0;
        if (link && link->logonHashPending()) {
            link->setLogonHashPending(false);
            p.InsertDWORD(b.ClientToken);
            p.InsertDWORD(b.ServerToken);
            p.InsertData(hash);
            p.InsertNTString(b.Username);
            p.SendPacket(SID_LOGONRESPONSE2, botId);
        } else {
            RealmLogon::SendLogonRealmEx(net, hash, botId);
        }
        break;
    case 2:
        p.InsertData(hash);
        p.InsertNTString(b.Username);
        p.SendPacket(SID_CREATEACCOUNT, botId);
        break;
    default:
        break;
    }
}

void onAuthorizeProof(BotConnections& net, int botId) {
    PacketBuffer& p = net.packet;
    p.InsertDWORD(BNLSProductId(net, botId));
    p.SendBNLSPacket(BNLS_REQUESTVERSIONBYTE, botId);
    // The NLS logon wants its revision chosen before the version check.
    if (const ProductInfo* info = Products::find(net.bot(botId).Product); info && info->nlsLogon) {
        p.InsertDWORD(2);
        p.SendBNLSPacket(BNLS_CHOOSENLSREVISION, botId);
    }
}

void onVersionCheck(BotConnections& net, const QByteArray& message, int botId) {
    const BnlsCodec::VersionCheckReply r = BnlsCodec::decodeVersionCheck(message);
    BotRecord& b = net.bot(botId);
    b.ExeVersion = r.exeVersion;
    b.ExeHash = r.exeHash;
    b.ExeInfo = r.exeInfo;
    const ProductInfo* info = Products::find(b.Product);
    PacketBuffer& p = net.packet;
    if (info && info->bnlsKeys == 2) {
        p.InsertData(BnlsCodec::encodeCdKeyEx(b.ServerToken, b.CDkey, b.CDkey2));
        p.SendBNLSPacket(BNLS_CDKEY_EX, botId);
    } else {
        p.InsertData(BnlsCodec::encodeCdKey(b.ServerToken, b.CDkey));
        p.SendBNLSPacket(BNLS_CDKEY, botId);
    }
}

void onKeys(BotConnections& net, const BnlsCodec::KeyReply& r, int botId) {
    BotRecord& b = net.bot(botId);
    b.ClientToken = r.clientToken;
    b.KeyHash = r.keyHash;
    if (r.twoKeys)
        b.KeyHash2 = r.keyHash2;
    BnetLogon::SendAuthCheck(net, botId);
}

// The account values BNLS made go on to Battle.net as they came.
void forward(BotConnections& net, const QByteArray& message, quint8 bnetId, bool withName,
             int botId) {
    PacketBuffer& p = net.packet;
    p.InsertData(BnlsCodec::decodePayload(message));
    if (withName)
        p.InsertNTString(net.bot(botId).Username);
    p.SendPacket(bnetId, botId);
}

} // namespace

void ParseBNLSPacket(BotConnections& net, const QByteArray& message, int botId) {
    if (message.size() < 3)
        return;
    Console::About about(net.console, botId); // lines without a name are this bot's
    PacketBuffer& p = net.packet;
    switch (BnlsCodec::messageId(message)) {
    case BNLS_AUTHORIZE:
        p.InsertDWORD(qint32(BnlsCodec::BNLSChecksum(net.registry.settings.BNLSPassword,
                                                     BnlsCodec::decodeServerCode(message))));
        p.SendBNLSPacket(BNLS_AUTHORIZEPROOF, botId);
        break;
    case BNLS_AUTHORIZEPROOF:
        onAuthorizeProof(net, botId);
        break;
    case BNLS_REQUESTVERSIONBYTE:
        net.bot(botId).VersionByte = BnlsCodec::decodeVersionByte(message);
        ConnectPath::OpenBattleNet(net, botId);
        break;
    case BNLS_VERSIONCHECK:
        onVersionCheck(net, message, botId);
        break;
    case BNLS_CDKEY:
        onKeys(net, BnlsCodec::decodeCdKey(message), botId);
        break;
    case BNLS_CDKEY_EX:
        onKeys(net, BnlsCodec::decodeCdKeyEx(message), botId);
        break;
    case BNLS_HASHDATA:
        onHashData(net, BnlsCodec::decodePayload(message), botId);
        break;
    case BNLS_LOGONCHALLENGE:
        forward(net, message, SID_AUTH_ACCOUNTLOGON, true, botId);
        break;
    case BNLS_LOGONPROOF:
        forward(net, message, SID_AUTH_ACCOUNTLOGONPROOF, false, botId);
        break;
    case BNLS_CREATEACCOUNT:
        forward(net, message, SID_AUTH_ACCOUNTCREATE, true, botId);
        break;
    default:
        break;
    }
}

} // namespace modBNLS
