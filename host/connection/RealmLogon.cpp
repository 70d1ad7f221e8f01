// The realm logon of a Diablo II expansion bot, after its account logon.
#include "RealmLogon.h"

#include "ChatPhase.h"

#include "BotConnection.h"
#include "ConnectionShared.h"
#include "protocol/BnetCodec.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/Products.h"
#include "registry/Registry.h"

namespace RealmLogon {

using ChatPhase::EnterChat;

namespace {

// The realm password BNLS hashes for the realm logon; a program setting so a
// realm service with another word can be used without a new build.
QByteArray realmPassword(Registry& registry) {
    QByteArray v = "password";
    registry.ini.read(registry.pathOf(QStringLiteral("Quorvil.ini")), "Program", "RealmPassword",
                      &v);
    return v;
}

void onQueryRealms(BotConnection& c) {
    BotRecord& b = c.bot();
    if (b.Hashing) {
        // The realm password hash only comes from BNLS, whose connection a
        // locally hashing bot never opened.
        c.shared().console.ConsolePrint(QByteArray("The realm logon needs BNLS; entering chat "
                                                   "without a realm."),
                                        Colors::Yellow);
        EnterChat(c);
        return;
    }
    b.HashPurpose = 1;
    PacketBuffer& p = c.shared().packet;
    p.InsertData(BnlsCodec::encodeHashData(realmPassword(c.shared().registry), 0));
    p.SendBNLSPacket(BNLS_HASHDATA, c);
}

void onLogonRealmEx(BotConnection& c, const QByteArray& packet) {
    const BnetCodec::LogonRealmExReply reply = BnetCodec::decodeLogonRealmEx(packet);
    Console& console = c.shared().console;
    if (!reply.accepted) {
        console.ConsolePrint(QByteArray("Realm logon failed; entering chat without a realm."),
                             Colors::Red);
        EnterChat(c);
        return;
    }
    BotRecord& b = c.bot();
    b.RealmStartup = reply.startup;
    b.RealmCookie = reply.cookie;
    const QByteArray& address = reply.address;
    console.ConsolePrint("Current realm server: " + address, Colors::Green);
    c.connectRealm(address);
    // Characters are not handled: the bot goes on into chat on Battle.net and
    // keeps the realm connection only as far as it got.
    console.ConsolePrint(QByteArray("Realm characters are not supported; entering chat."),
                         Colors::Yellow);
    EnterChat(c);
}

} // namespace

void AfterLogonPassed(BotConnection& c) {
    const ProductInfo* info = Products::find(c.bot().Product);
    if (!info || !info->realmAfterLogon) {
        EnterChat(c);
        return;
    }
    PacketBuffer& p = c.shared().packet;
    p.InsertDWORD(0);
    p.InsertDWORD(0);
    p.InsertNTString("");
    p.SendPacket(SID_QUERYREALMS, c);
}

void SendLogonRealmEx(BotConnection& c, const QByteArray& hash) {
    const BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    p.InsertDWORD(b.ClientToken);
    p.InsertData(hash);
    p.InsertNTString(b.RealmTitle);
    p.SendPacket(SID_LOGONREALMEX, c);
}

bool ParseRealmPacket(BotConnection& c, quint8 id, const QByteArray& packet) {
    switch (id) {
    case SID_QUERYREALMS:
        onQueryRealms(c);
        return true;
    case SID_LOGONREALMEX:
        onLogonRealmEx(c, packet);
        return true;
    default:
        return false;
    }
}

} // namespace RealmLogon
