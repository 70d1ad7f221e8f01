// The realm logon of a Diablo II expansion bot, after its account logon.
#include "RealmLogon.h"

#include "ChatPhase.h"

#include "BotConnections.h"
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
    if (BotConnection* link = net.connection(botId))
        link->connectRealm(address);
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

bool ParseRealmPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId) {
    switch (id) {
    case SID_QUERYREALMS:
        onQueryRealms(net, botId);
        return true;
    case SID_LOGONREALMEX:
        onLogonRealmEx(net, packet, botId);
        return true;
    default:
        return false;
    }
}

} // namespace RealmLogon
