#include "modBNET.h"

#include "LocalRoad.h"
#include "LogonWatch.h"
#include "Status.h"
#include "modBNLS.h"

#include "protocol/BNCSutil.h"
#include "protocol/BnetCodec.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Core.h"
#include "core/MessageDoor.h"

#include <QTcpSocket>

namespace modBNET {

void SendAuthInfo(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (b.Hashing)
        LocalHashing::SetVersionByte(core, botId);
    core.packet.InsertData(BnetCodec::encodeAuthInfo(b.Product, b.VersionByte));
    core.packet.SendPacket(SID_AUTH_INFO, botId);
}

void SendAuthCheck(Core& core, int botId) {
    const BotRecord& b = core.bot(botId);
    const ProductInfo* info = Products::find(b.Product);
    BnetCodec::AuthCheckRequest r{b.ClientToken, b.ExeVersion, b.ExeHash,
                                  {b.KeyHash},   b.ExeInfo,    b.Username};
    if (info && info->bnlsKeys == 2)
        r.keyBlocks << b.KeyHash2;
    core.packet.InsertData(BnetCodec::encodeAuthCheck(r));
    core.packet.SendPacket(SID_AUTH_CHECK, botId);
}

namespace {

void sendLocalAuthCheck(Core& core, const BnetCodec::AuthInfoReply& reply, int botId);

void onAuthInfo(Core& core, const QByteArray& packet, int botId) {
    const BnetCodec::AuthInfoReply reply = BnetCodec::decodeAuthInfo(packet);
    core.bot(botId).ServerToken = reply.serverToken;
    if (!core.bot(botId).Hashing) {
        core.packet.InsertData(BnlsCodec::encodeVersionCheck(
            modBNLS::BNLSProductId(core, botId), reply.versionFileNumber, reply.formula));
        core.packet.SendBNLSPacket(BNLS_VERSIONCHECK, botId);
        return;
    }
    sendLocalAuthCheck(core, reply, botId);
}

void onAuthCheck(Core& core, const QByteArray& packet, int botId) {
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
        core.console.ConsolePrint(QByteArray("Version and cdkey accepted."), Colors::Green);
        StartAccountLogon(core, botId);
        return;
    }
    if (reply.result == 0x201) {
        core.console.ConsolePrint("Current cdkey is in use by " + reply.keyOwner, Colors::Red);
        core.setStatus(botId, Status::KeyInUseBy + reply.keyOwner);
        LogonWatch::Verdict(core, botId);
        return;
    }
    for (const Refusal& r : refusals) {
        if (r.result != reply.result)
            continue;
        core.console.ConsolePrint(QByteArray(r.line), Colors::Red);
        core.setStatus(botId, r.status);
        LogonWatch::Verdict(core, botId);
        return;
    }
}

void sendLocalAuthCheck(Core& core, const BnetCodec::AuthInfoReply& reply, int botId) {
    const QByteArray formula = reply.formula;
    const int fileNumber = reply.versionFileNumber;
    LocalHashing::SetHashFiles(core, core.bot(botId).Product);
    const HashFileSet files = core.HashFiles;
    qint32 exeHash = 0;
    if (!core.hashing->CheckRevision(formula, files.HashFile1, files.HashFile2, files.HashFile3,
                                     fileNumber, &exeHash))
        core.botMessage(botId, int(MessageDoor::Icon::None),
                        QStringLiteral("checkrevision failed"));
    // A message box runs the event loop: the bot table may have grown meanwhile,
    // so the record is looked up afresh after each one.
    core.bot(botId).ExeHash = exeHash;
    QByteArray exeInfo;
    core.bot(botId).ExeVersion = core.hashing->ReadExeInfo(files.HashFile1, &exeInfo);
    // Unreadable executable: version 0 and an empty information string; the
    // server's verdict on the version says the rest.
    core.bot(botId).ExeInfo = exeInfo;

    qint32 publicValue = 0, productValue = 0;
    QByteArray keyHash;
    {
        const BotRecord& b = core.bot(botId);
        if (!core.hashing->DecodeCDKey(b.CDkey, b.ClientToken, b.ServerToken, &publicValue,
                                       &productValue, &keyHash))
            core.botMessage(botId, int(MessageDoor::Icon::None),
                            QStringLiteral("failed to decode cdkey"));
    }
    const BotRecord& b = core.bot(botId);
    // On the local road one key, whatever the product.
    const QByteArray block =
        BnetCodec::encodeLocalKeyBlock(b.CDkey.size(), productValue, publicValue, keyHash);
    core.packet.InsertData(BnetCodec::encodeAuthCheck(
        {b.ClientToken, b.ExeVersion, b.ExeHash, {block}, b.ExeInfo, b.Username}));
    core.packet.SendPacket(SID_AUTH_CHECK, botId);
}

// The realm password BNLS hashes for the realm logon; a program setting so a
// realm service with another word can be used without a new build.
QByteArray realmPassword(Core& core) {
    QByteArray v = "password";
    core.ini.read(core.pathOf(QStringLiteral("Quorvil.ini")), "Program", "RealmPassword", &v);
    return v;
}

void onQueryRealms(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (b.Hashing) {
        // The realm password hash only comes from BNLS, whose connection a
        // locally hashing bot never opened.
        core.console.ConsolePrint(QByteArray("The realm logon needs BNLS; entering chat without "
                                             "a realm."),
                                  Colors::Yellow);
        EnterChat(core, botId);
        return;
    }
    b.HashPurpose = 1;
    core.packet.InsertData(BnlsCodec::encodeHashData(realmPassword(core), 0));
    core.packet.SendBNLSPacket(BNLS_HASHDATA, botId);
}

void onLogonRealmEx(Core& core, const QByteArray& packet, int botId) {
    const BnetCodec::LogonRealmExReply reply = BnetCodec::decodeLogonRealmEx(packet);
    if (!reply.accepted) {
        core.console.ConsolePrint(QByteArray("Realm logon failed; entering chat without a realm."),
                                  Colors::Red);
        EnterChat(core, botId);
        return;
    }
    BotRecord& b = core.bot(botId);
    b.RealmStartup = reply.startup;
    b.RealmCookie = reply.cookie;
    const QByteArray& address = reply.address;
    core.console.ConsolePrint("Current realm server: " + address, Colors::Green);
    BotLink* link = core.link(botId);
    if (link) {
        if (!link->realm) {
            link->realm = new QTcpSocket(&core);
            Core* c = &core;
            QTcpSocket* s = link->realm;
            QObject::connect(s, &QTcpSocket::errorOccurred, &core, [c, botId, s] {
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
    core.console.ConsolePrint(QByteArray("Realm characters are not supported; entering chat."),
                              Colors::Yellow);
    EnterChat(core, botId);
}

} // namespace

void AfterLogonPassed(Core& core, int botId) {
    const ProductInfo* info = Products::find(core.bot(botId).Product);
    if (!info || !info->realmAfterLogon) {
        EnterChat(core, botId);
        return;
    }
    PacketBuffer& p = core.packet;
    p.InsertDWORD(0);
    p.InsertDWORD(0);
    p.InsertNTString("");
    p.SendPacket(SID_QUERYREALMS, botId);
}

void SendLogonRealmEx(Core& core, const QByteArray& hash, int botId) {
    const BotRecord& b = core.bot(botId);
    PacketBuffer& p = core.packet;
    p.InsertDWORD(b.ClientToken);
    p.InsertData(hash);
    p.InsertNTString(b.RealmTitle);
    p.SendPacket(SID_LOGONREALMEX, botId);
}

void ParseBnetPacket(Core& core, const QByteArray& packet, int botId) {
    if (packet.size() < 2)
        return;
    const quint8 id = quint8(packet[1]);
    switch (id) {
    case SID_NULL:
        core.packet.SendPacket(SID_NULL, botId);
        return;
    case SID_PING:
        core.packet.InsertData(PacketReader::bytesAt(packet, 4, 4));
        core.packet.SendPacket(SID_PING, botId);
        return;
    case SID_AUTH_INFO:
        onAuthInfo(core, packet, botId);
        return;
    case SID_AUTH_CHECK:
        onAuthCheck(core, packet, botId);
        return;
    case SID_QUERYREALMS:
        onQueryRealms(core, botId);
        return;
    case SID_LOGONREALMEX:
        onLogonRealmEx(core, packet, botId);
        return;
    case SID_LOGONRESPONSE2:
    case SID_CREATEACCOUNT:
    case SID_AUTH_ACCOUNTLOGON:
    case SID_AUTH_ACCOUNTLOGONPROOF:
    case SID_AUTH_ACCOUNTCREATE:
        if (ParseAccountPacket(core, id, packet, botId))
            return;
        break;
    default:
        if (ParseChatPacket(core, id, packet, botId))
            return;
        break;
    }
    ReportUnhandled(core, packet);
}

} // namespace modBNET
