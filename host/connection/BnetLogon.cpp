#include "modBNET.h"

#include "LocalRoad.h"
#include "LogonWatch.h"
#include "Status.h"
#include "modBNLS.h"

#include "BotConnection.h"
#include "console/MessageDoor.h"
#include "protocol/BNCSutil.h"
#include "protocol/BnetCodec.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Registry.h"

#include <QTcpSocket>

namespace modBNET {

void SendAuthInfo(BotConnections& net, int botId) {
    if (BotConnection* link = net.connection(botId))
        link->serverLogonType = -1; // this connection's server has not said yet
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
        link->serverLogonType = reply.logonType;
    if (!net.bot(botId).Hashing) {
        // A product that takes the older proof by default has not chosen BNLS's
        // NLS revision yet: the server's wish comes first.
        const ProductInfo* info = Products::find(net.bot(botId).Product);
        if (reply.logonType == 2 && !(info && info->nlsLogon)) {
            net.packet.InsertDWORD(2);
            net.packet.SendBNLSPacket(BNLS_CHOOSENLSREVISION, botId);
        }
        net.packet.InsertData(BnlsCodec::encodeVersionCheck(
            modBNLS::BNLSProductId(net, botId), reply.versionFileNumber, reply.formula));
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
        StartAccountLogon(net, botId);
        return;
    }
    if (reply.result == 0x201) {
        net.console.ConsolePrint("Current cdkey is in use by " + reply.keyOwner, Colors::Red);
        net.setStatus(botId, Status::KeyInUseBy + reply.keyOwner);
        LogonWatch::Verdict(net, botId);
        return;
    }
    for (const Refusal& r : refusals) {
        if (r.result != reply.result)
            continue;
        net.console.ConsolePrint(QByteArray(r.line), Colors::Red);
        net.setStatus(botId, r.status);
        LogonWatch::Verdict(net, botId);
        return;
    }
    // Any other result is a refusal too (0x102: the version must be downgraded,
    // and what a server adds of its own); a retry would only be refused again.
    LogonWatch::Refused(net, botId,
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

// The realm password BNLS hashes for the realm logon; a program setting so a
// realm service with another word can be used without a new build.
QByteArray realmPassword(BotConnections& net) {
    QByteArray v = "password";
    net.registry.ini.read(net.registry.pathOf(QStringLiteral("Quorvil.ini")), "Program",
                          "RealmPassword", &v);
    return v;
}

void onQueryRealms(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    if (b.Hashing) {
        // The realm password hash only comes from BNLS, whose connection a
        // locally hashing bot never opened.
        net.console.ConsolePrint(QByteArray("The realm logon needs BNLS; entering chat without "
                                            "a realm."),
                                 Colors::Yellow);
        EnterChat(net, botId);
        return;
    }
    b.HashPurpose = 1;
    net.packet.InsertData(BnlsCodec::encodeHashData(realmPassword(net), 0));
    net.packet.SendBNLSPacket(BNLS_HASHDATA, botId);
}

void onLogonRealmEx(BotConnections& net, const QByteArray& packet, int botId) {
    const BnetCodec::LogonRealmExReply reply = BnetCodec::decodeLogonRealmEx(packet);
    if (!reply.accepted) {
        net.console.ConsolePrint(QByteArray("Realm logon failed; entering chat without a realm."),
                                 Colors::Red);
        EnterChat(net, botId);
        return;
    }
    BotRecord& b = net.bot(botId);
    b.RealmStartup = reply.startup;
    b.RealmCookie = reply.cookie;
    const QByteArray& address = reply.address;
    net.console.ConsolePrint("Current realm server: " + address, Colors::Green);
    BotConnection* link = net.connection(botId);
    if (link) {
        if (!link->realm) {
            link->realm = net.makeSocket(link);
            BotConnections* c = &net;
            QTcpSocket* s = link->realm;
            QObject::connect(s, &QTcpSocket::errorOccurred, link, [c, botId, s] {
                c->console.ConsolePrint(
                    c->nameOf(botId) + "'s realm connection failed: " + s->errorString().toLatin1(),
                    Colors::Red);
            });
        }
        link->realm->abort();
        link->realm->connectToHost(QString::fromLatin1(address), 6112);
    }
    // Characters are not handled: the bot goes on into chat on Battle.net and
    // keeps the realm connection only as far as it got.
    net.console.ConsolePrint(QByteArray("Realm characters are not supported; entering chat."),
                             Colors::Yellow);
    EnterChat(net, botId);
}

} // namespace

void AfterLogonPassed(BotConnections& net, int botId) {
    const ProductInfo* info = Products::find(net.bot(botId).Product);
    if (!info || !info->realmAfterLogon) {
        EnterChat(net, botId);
        return;
    }
    PacketBuffer& p = net.packet;
    p.InsertDWORD(0);
    p.InsertDWORD(0);
    p.InsertNTString("");
    p.SendPacket(SID_QUERYREALMS, botId);
}

void SendLogonRealmEx(BotConnections& net, const QByteArray& hash, int botId) {
    const BotRecord& b = net.bot(botId);
    PacketBuffer& p = net.packet;
    p.InsertDWORD(b.ClientToken);
    p.InsertData(hash);
    p.InsertNTString(b.RealmTitle);
    p.SendPacket(SID_LOGONREALMEX, botId);
}

void ParseBnetPacket(BotConnections& net, const QByteArray& packet, int botId) {
    if (packet.size() < 2)
        return;
    // What the handlers write without a name ("Logon passed.") is this bot's.
    Console::About about(net.console, botId);
    const quint8 id = quint8(packet[1]);
    switch (id) {
    case SID_NULL:
        net.packet.SendPacket(SID_NULL, botId);
        return;
    case SID_PING:
        net.packet.InsertData(PacketReader::bytesAt(packet, 4, 4));
        net.packet.SendPacket(SID_PING, botId);
        return;
    case SID_AUTH_INFO:
        onAuthInfo(net, packet, botId);
        return;
    case SID_AUTH_CHECK:
        onAuthCheck(net, packet, botId);
        return;
    case SID_QUERYREALMS:
        onQueryRealms(net, botId);
        return;
    case SID_LOGONREALMEX:
        onLogonRealmEx(net, packet, botId);
        return;
    case SID_LOGONRESPONSE2:
    case SID_CREATEACCOUNT:
    case SID_AUTH_ACCOUNTLOGON:
    case SID_AUTH_ACCOUNTLOGONPROOF:
    case SID_AUTH_ACCOUNTCREATE:
        if (ParseAccountPacket(net, id, packet, botId))
            return;
        break;
    default:
        if (ParseChatPacket(net, id, packet, botId))
            return;
        break;
    }
    ReportUnhandled(net, packet);
}

} // namespace modBNET
