#include "BnetLogon.h"

#include "AccountLogon.h"

#include "LocalHashing.h"
#include "Status.h"

#include "BotConnections.h"
#include "console/MessageDoor.h"
#include "protocol/BNCSutil.h"
#include "protocol/BnetCodec.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Registry.h"

#include <QTcpSocket>

namespace BnetLogon {

void SendAuthInfo(BotConnections& net, int botId) {
    if (BotConnection* link = net.connection(botId))
        link->setServerLogonType(-1); // this connection's server has not said yet
    BotRecord& b = net.bot(botId);
    if (b.Hashing)
        LocalHashing::SetVersionByte(net, botId);
    net.packet.InsertData(BnetCodec::encodeAuthInfo(b.Product, b.VersionByte));
    net.packet.SendPacket(SID_AUTH_INFO, botId);
}

void SendAuthCheck(BotConnections& net, int botId) {
    const BotRecord& b = net.bot(botId);
    const ProductInfo* info = Products::find(b.Product);
    BnetCodec::AuthCheckRequest r{b.ClientToken, b.ExeVersion, b.ExeHash,
                                  {b.KeyHash},   b.ExeInfo,    b.Username};
    if (info && info->bnlsKeys == 2)
        r.keyBlocks << b.KeyHash2;
    net.packet.InsertData(BnetCodec::encodeAuthCheck(r));
    net.packet.SendPacket(SID_AUTH_CHECK, botId);
}

namespace {

void sendLocalAuthCheck(BotConnections& net, const BnetCodec::AuthInfoReply& reply, int botId);

void onAuthInfo(BotConnections& net, const QByteArray& packet, int botId) {
    const BnetCodec::AuthInfoReply reply = BnetCodec::decodeAuthInfo(packet);
    net.bot(botId).ServerToken = reply.serverToken;
    BotConnection* link = net.connection(botId);
    if (link)
        link->setServerLogonType(reply.logonType);
    if (!net.bot(botId).Hashing) {
        // A product that takes the older proof by default has not chosen BNLS's
        // NLS revision yet: the server's wish comes first.
        const ProductInfo* info = Products::find(net.bot(botId).Product);
        if (reply.logonType == 2 && !(info && info->nlsLogon)) {
            net.packet.InsertDWORD(2);
            net.packet.SendBNLSPacket(BNLS_CHOOSENLSREVISION, botId);
        }
        net.packet.InsertData(BnlsCodec::encodeVersionCheck(
            info ? info->bnlsProductId : 0, reply.versionFileNumber, reply.formula));
        net.packet.SendBNLSPacket(BNLS_VERSIONCHECK, botId);
        return;
    }
    sendLocalAuthCheck(net, reply, botId);
}

void onAuthCheck(BotConnections& net, const QByteArray& packet, int botId) {
    struct Refusal {
        quint16 result;
        const char* line;
        const char* status;
    };
    static const Refusal refusals[] = {
        {0x100, "Invalid game version.", Status::InvalidGameVersion},
        {0x101, "Old game version.", Status::OldGameVersion},
        {0x200, "Incorrect cdkey(s).", Status::IncorrectKey},
        {0x202, "Current cdkey is banned from Battle.net.", Status::KeyBanned},
        {0x203, "Incorrect cdkey for this product.", Status::BadKeyForProduct},
    };
    const BnetCodec::AuthCheckReply reply = BnetCodec::decodeAuthCheck(packet);
    if (reply.result == 0) {
        net.console.ConsolePrint(QByteArray("Version and cdkey accepted."), Colors::Green);
        AccountLogon::StartAccountLogon(net, botId);
        return;
    }
    if (reply.result == 0x201) {
        net.console.ConsolePrint("Current cdkey is in use by " + reply.keyOwner, Colors::Red);
        net.setStatus(botId, Status::KeyInUseBy + reply.keyOwner);
        net.verdict(botId);
        return;
    }
    for (const Refusal& r : refusals) {
        if (r.result != reply.result)
            continue;
        net.console.ConsolePrint(QByteArray(r.line), Colors::Red);
        net.setStatus(botId, r.status);
        net.verdict(botId);
        return;
    }
    // Any other result is a refusal too (0x102: the version must be downgraded,
    // and what a server adds of its own); a retry would only be refused again.
    net.refused(botId,
                "'s version and key check was refused (result 0x" +
                    QByteArray::number(reply.result, 16).toUpper() + ").",
                Status::CheckRefused);
}

void sendLocalAuthCheck(BotConnections& net, const BnetCodec::AuthInfoReply& reply, int botId) {
    const QByteArray formula = reply.formula;
    const int fileNumber = reply.versionFileNumber;
    LocalHashing::SetHashFiles(net, net.bot(botId).Product);
    const HashFileSet files = net.registry.HashFiles;
    qint32 exeHash = 0;
    if (!net.registry.hashing().CheckRevision(formula, files.HashFile1, files.HashFile2,
                                              files.HashFile3, fileNumber, &exeHash))
        net.registry.botMessage(botId, int(MessageDoor::Icon::None),
                                QStringLiteral("checkrevision failed"));
    // A message box runs the event loop: the bot table may have grown meanwhile,
    // so the record is looked up afresh after each one.
    net.bot(botId).ExeHash = exeHash;
    QByteArray exeInfo;
    net.bot(botId).ExeVersion = net.registry.hashing().ReadExeInfo(files.HashFile1, &exeInfo);
    // Unreadable executable: version 0 and an empty information string; the
    // server's verdict on the version says the rest.
    net.bot(botId).ExeInfo = exeInfo;

    qint32 publicValue = 0, productValue = 0;
    QByteArray keyHash;
    {
        const BotRecord& b = net.bot(botId);
        if (!net.registry.hashing().DecodeCDKey(b.CDkey, b.ClientToken, b.ServerToken, &publicValue,
                                                &productValue, &keyHash))
            net.registry.botMessage(botId, int(MessageDoor::Icon::None),
                                    QStringLiteral("failed to decode cdkey"));
    }
    const BotRecord& b = net.bot(botId);
    // On the local road one key, whatever the product.
    const QByteArray block =
        BnetCodec::encodeLocalKeyBlock(b.CDkey.size(), productValue, publicValue, keyHash);
    net.packet.InsertData(BnetCodec::encodeAuthCheck(
        {b.ClientToken, b.ExeVersion, b.ExeHash, {block}, b.ExeInfo, b.Username}));
    net.packet.SendPacket(SID_AUTH_CHECK, botId);
}

} // namespace

bool ParseLogonPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId) {
    switch (id) {
    case SID_AUTH_INFO:
        onAuthInfo(net, packet, botId);
        return true;
    case SID_AUTH_CHECK:
        onAuthCheck(net, packet, botId);
        return true;
    default:
        return false;
    }
}

} // namespace BnetLogon
