#include "modBNET.h"

#include "LocalRoad.h"
#include "LogonWatch.h"
#include "Status.h"
#include "modBNLS.h"

#include "protocol/BNCSutil.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Core.h"
#include "ui/MessageDoor.h"

#include <QTcpSocket>

namespace modBNET {

using PacketReader::byteAt;
using PacketReader::bytesAt;
using PacketReader::dwordAt;
using PacketReader::wordAt;

void SendAuthInfo(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (b.Hashing)
        LocalHashing::SetVersionByte(core, botId);
    PacketBuffer& p = core.packet;
    p.InsertDWORD(0);
    p.InsertNonNTString("68XI");
    p.InsertNonNTString(b.Product.leftJustified(4, '\0', true));
    p.InsertDWORD(b.VersionByte);
    p.InsertDWORD(0);
    p.InsertDWORD(0);
    p.InsertDWORD(1152);
    p.InsertDWORD(4147);
    p.InsertDWORD(4147);
    p.InsertNTString("USA");
    p.InsertNTString("United States");
    p.SendPacket(0x50, botId);
}

void SendAuthCheck(Core& core, int botId) {
    const BotRecord& b = core.bot(botId);
    const ProductInfo* info = Products::find(b.Product);
    const int keys = info ? info->bnlsKeys : 1;
    PacketBuffer& p = core.packet;
    p.InsertDWORD(b.ClientToken);
    p.InsertDWORD(b.ExeVersion);
    p.InsertDWORD(b.ExeHash);
    p.InsertDWORD(keys);
    p.InsertDWORD(0);
    p.InsertData(b.KeyHash);
    if (keys == 2)
        p.InsertData(b.KeyHash2);
    p.InsertNTString(b.ExeInfo);
    p.InsertNTString(b.Username);
    p.SendPacket(0x51, botId);
}

namespace {

void onAuthInfo(Core& core, const QByteArray& packet, int botId) {
    core.bot(botId).ServerToken = dwordAt(packet, 8);
    // The name is read at its usual length whatever the server sent; only
    // its tenth character, the version file's number, matters here.
    const char digit = char(byteAt(packet, 33));
    const int fileNumber = digit >= '0' && digit <= '9' ? digit - '0' : 0;
    const QByteArray formula = PacketReader::fromOffset(packet, 39);

    if (!core.bot(botId).Hashing) {
        PacketBuffer& p = core.packet;
        p.InsertDWORD(modBNLS::BNLSProductId(core, botId));
        p.InsertDWORD(fileNumber);
        p.InsertData(formula);
        p.InsertBYTE(0);
        p.SendBNLSPacket(0x09, botId);
        return;
    }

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
    PacketBuffer& p = core.packet;
    p.InsertDWORD(b.ClientToken);
    p.InsertDWORD(b.ExeVersion);
    p.InsertDWORD(b.ExeHash);
    p.InsertDWORD(1);
    p.InsertDWORD(0);
    p.InsertDWORD(qint32(b.CDkey.size()));
    p.InsertDWORD(productValue);
    p.InsertDWORD(publicValue);
    p.InsertDWORD(0);
    p.InsertData(keyHash.leftJustified(20, '\0', true));
    p.InsertNTString(b.ExeInfo);
    p.InsertNTString(b.Username);
    p.SendPacket(0x51, botId);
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
    const quint16 result = wordAt(packet, 4);
    if (result == 0) {
        core.console.ConsolePrint(QByteArray("Version and cdkey accepted."), Colors::Green);
        StartAccountLogon(core, botId);
        return;
    }
    if (result == 0x201) {
        const QByteArray owner = PacketReader::untilLastByte(packet, 8);
        core.console.ConsolePrint("Current cdkey is in use by " + owner, Colors::Red);
        core.setStatus(botId, Status::KeyInUseBy + owner);
        LogonWatch::Verdict(core, botId);
        return;
    }
    for (const Refusal& r : refusals) {
        if (r.result != result)
            continue;
        core.console.ConsolePrint(QByteArray(r.line), Colors::Red);
        core.setStatus(botId, r.status);
        LogonWatch::Verdict(core, botId);
        return;
    }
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
    const QByteArray word = realmPassword(core);
    PacketBuffer& p = core.packet;
    p.InsertDWORD(qint32(word.size()));
    p.InsertDWORD(0);
    p.InsertNonNTString(word);
    p.SendBNLSPacket(0x0B, botId);
}

void onLogonRealmEx(Core& core, const QByteArray& packet, int botId) {
    // A refused realm logon is the short form: no address to go to.
    if (packet.size() < 24) {
        core.console.ConsolePrint(QByteArray("Realm logon failed; entering chat without a realm."),
                                  Colors::Red);
        EnterChat(core, botId);
        return;
    }
    BotRecord& b = core.bot(botId);
    b.RealmStartup = bytesAt(packet, 4, 16);
    b.RealmCookie = bytesAt(packet, 28, 48);
    QByteArray address;
    for (int i = 20; i < 24; ++i) {
        if (i > 20)
            address += '.';
        address += QByteArray::number(byteAt(packet, i));
    }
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

bool isChatId(quint8 id) {
    switch (id) {
    case 0x0A:
    case 0x0B:
    case 0x0F:
    case 0x15:
    case 0x19:
    case 0x26:
    case 0x2D:
    case 0x2E:
    case 0x46:
    case 0x65:
        return true;
    default:
        return false;
    }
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
    p.SendPacket(0x34, botId);
}

void SendLogonRealmEx(Core& core, const QByteArray& hash, int botId) {
    const BotRecord& b = core.bot(botId);
    PacketBuffer& p = core.packet;
    p.InsertDWORD(b.ClientToken);
    p.InsertData(hash);
    p.InsertNTString(b.RealmTitle);
    p.SendPacket(0x3E, botId);
}

void ParseBnetPacket(Core& core, const QByteArray& packet, int botId) {
    if (packet.size() < 2)
        return;
    const quint8 id = quint8(packet[1]);
    switch (id) {
    case 0x00:
        core.packet.SendPacket(0x00, botId);
        return;
    case 0x25:
        core.packet.InsertData(bytesAt(packet, 4, 4));
        core.packet.SendPacket(0x25, botId);
        return;
    case 0x50:
        onAuthInfo(core, packet, botId);
        return;
    case 0x51:
        onAuthCheck(core, packet, botId);
        return;
    case 0x34:
        onQueryRealms(core, botId);
        return;
    case 0x3E:
        onLogonRealmEx(core, packet, botId);
        return;
    case 0x3A:
    case 0x2A:
    case 0x53:
    case 0x54:
    case 0x52:
        if (ParseAccountPacket(core, id, packet, botId))
            return;
        break;
    default:
        if (isChatId(id) && ParseChatPacket(core, id, packet, botId))
            return;
        break;
    }
    ReportUnhandled(core, packet);
}

} // namespace modBNET
