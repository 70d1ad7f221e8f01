#include "BnetLogon.h"

#include "AccountLogon.h"

#include "LocalHashing.h"
#include "Status.h"

#include "BotConnection.h"
#include "ConnectionShared.h"
#include "console/MessageDoor.h"
#include "protocol/BNCSutil.h"
#include "protocol/BnetCodec.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Registry.h"

namespace BnetLogon {

void SendAuthInfo(BotConnection& c) {
    c.setServerLogonType(-1); // this connection's server has not said yet
    BotRecord& b = c.bot();
    if (b.Hashing)
        LocalHashing::SetVersionByte(b);
    PacketBuffer& p = c.shared().packet;
    p.InsertData(BnetCodec::encodeAuthInfo(b.Product, b.VersionByte));
    p.SendPacket(SID_AUTH_INFO, c);
}

void SendAuthCheck(BotConnection& c) {
    const BotRecord& b = c.bot();
    const ProductInfo* info = Products::find(b.Product);
    BnetCodec::AuthCheckRequest r{b.ClientToken, b.ExeVersion, b.ExeHash,
                                  {b.KeyHash},   b.ExeInfo,    b.Username};
    if (info && info->bnlsKeys == 2)
        r.keyBlocks << b.KeyHash2;
    PacketBuffer& p = c.shared().packet;
    p.InsertData(BnetCodec::encodeAuthCheck(r));
    p.SendPacket(SID_AUTH_CHECK, c);
}

namespace {

void sendLocalAuthCheck(BotConnection& c, const BnetCodec::AuthInfoReply& reply);

void onAuthInfo(BotConnection& c, const QByteArray& packet) {
    const BnetCodec::AuthInfoReply reply = BnetCodec::decodeAuthInfo(packet);
    c.bot().ServerToken = reply.serverToken;
    c.setServerLogonType(reply.logonType);
    if (!c.bot().Hashing) {
        // A product that takes the older proof by default has not chosen BNLS's
        // NLS revision yet: the server's wish comes first.
        const ProductInfo* info = Products::find(c.bot().Product);
        PacketBuffer& p = c.shared().packet;
        if (reply.logonType == 2 && !(info && info->nlsLogon)) {
            p.InsertDWORD(2);
            p.SendBNLSPacket(BNLS_CHOOSENLSREVISION, c);
        }
        p.InsertData(BnlsCodec::encodeVersionCheck(info ? info->bnlsProductId : 0,
                                                   reply.versionFileNumber, reply.formula));
        p.SendBNLSPacket(BNLS_VERSIONCHECK, c);
        return;
    }
    sendLocalAuthCheck(c, reply);
}

void onAuthCheck(BotConnection& c, const QByteArray& packet) {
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
    Console& console = c.shared().console;
    if (reply.result == 0) {
        console.ConsolePrint(QByteArray("Version and cdkey accepted."), Colors::Green);
        AccountLogon::StartAccountLogon(c);
        return;
    }
    if (reply.result == 0x201) {
        console.ConsolePrint("Current cdkey is in use by " + reply.keyOwner, Colors::Red);
        c.setStatus(Status::KeyInUseBy + reply.keyOwner);
        c.verdict();
        return;
    }
    for (const Refusal& r : refusals) {
        if (r.result != reply.result)
            continue;
        console.ConsolePrint(QByteArray(r.line), Colors::Red);
        c.setStatus(r.status);
        c.verdict();
        return;
    }
    // Any other result is a refusal too (0x102: the version must be downgraded,
    // and what a server adds of its own); a retry would only be refused again.
    c.refused("'s version and key check was refused (result 0x" +
                  QByteArray::number(reply.result, 16).toUpper() + ").",
              Status::CheckRefused);
}

void sendLocalAuthCheck(BotConnection& c, const BnetCodec::AuthInfoReply& reply) {
    Registry& registry = c.shared().registry;
    const int botId = c.botId();
    const QByteArray formula = reply.formula;
    const int fileNumber = reply.versionFileNumber;
    LocalHashing::SetHashFiles(registry, c.bot().Product);
    const HashFileSet files = registry.HashFiles;
    qint32 exeHash = 0;
    if (!registry.hashing().CheckRevision(formula, files.HashFile1, files.HashFile2,
                                          files.HashFile3, fileNumber, &exeHash))
        registry.botMessage(botId, int(MessageDoor::Icon::None),
                            QStringLiteral("checkrevision failed"));
    // A message box runs the event loop: the bot table may have grown meanwhile,
    // so the record is looked up afresh after each one.
    c.bot().ExeHash = exeHash;
    QByteArray exeInfo;
    c.bot().ExeVersion = registry.hashing().ReadExeInfo(files.HashFile1, &exeInfo);
    // Unreadable executable: version 0 and an empty information string; the
    // server's verdict on the version says the rest.
    c.bot().ExeInfo = exeInfo;

    qint32 publicValue = 0, productValue = 0;
    QByteArray keyHash;
    {
        const BotRecord& b = c.bot();
        if (!registry.hashing().DecodeCDKey(b.CDkey, b.ClientToken, b.ServerToken, &publicValue,
                                            &productValue, &keyHash))
            registry.botMessage(botId, int(MessageDoor::Icon::None),
                                QStringLiteral("failed to decode cdkey"));
    }
    const BotRecord& b = c.bot();
    // On the local road one key, whatever the product.
    const QByteArray block =
        BnetCodec::encodeLocalKeyBlock(b.CDkey.size(), productValue, publicValue, keyHash);
    PacketBuffer& p = c.shared().packet;
    p.InsertData(BnetCodec::encodeAuthCheck(
        {b.ClientToken, b.ExeVersion, b.ExeHash, {block}, b.ExeInfo, b.Username}));
    p.SendPacket(SID_AUTH_CHECK, c);
}

} // namespace

bool ParseLogonPacket(BotConnection& c, quint8 id, const QByteArray& packet) {
    switch (id) {
    case SID_AUTH_INFO:
        onAuthInfo(c, packet);
        return true;
    case SID_AUTH_CHECK:
        onAuthCheck(c, packet);
        return true;
    default:
        return false;
    }
}

} // namespace BnetLogon
