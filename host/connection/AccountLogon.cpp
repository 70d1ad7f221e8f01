// Account logon and creation, once the server accepted version and keys.
#include "AccountLogon.h"

#include "ChatPhase.h"
#include "RealmLogon.h"

#include "Status.h"

#include "BotConnections.h"
#include "console/MessageDoor.h"
#include "protocol/BNCSutil.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Registry.h"

namespace AccountLogon {

using PacketReader::byteAt;
using PacketReader::bytesAt;
using PacketReader::wordAt;

namespace {

// The server's SID_AUTH_INFO reply names the logon it wants: an account made
// on Warcraft III's NLS road has no older hash, so a TFT bot must follow the
// server there. Where the server names none, the product decides.
bool usesNls(BotConnections& net, int botId) {
    if (const BotConnection* link = net.connection(botId)) {
        if (link->serverLogonType() == 2)
            return true;
        if (link->serverLogonType() == 0)
            return false;
    }
    const ProductInfo* info = Products::find(net.bot(botId).Product);
    return info && info->nlsLogon;
}

// The text a refusal may carry after its status, or nothing.
QByteArray reasonAt(const QByteArray& packet, qsizetype at) {
    const QByteArray text = PacketReader::stringAt(packet, at);
    return text.isEmpty() ? QByteArray(".") : ": " + text;
}

void sendUserAndPassword(BotConnections& net, quint8 bnlsId, int botId) {
    const BotRecord& b = net.bot(botId);
    net.packet.InsertData(BnlsCodec::encodeUserAndPassword(b.Username, b.Password));
    net.packet.SendBNLSPacket(bnlsId, botId);
}

// Each bot asks for its own account once a run: two hundred new bots are two
// hundred creations, and a bot whose creation did not help does not loop on it.
bool claimAccountCreation(BotConnections& net, int botId) {
    if (net.createAccountTried(botId))
        return false;
    net.setCreateAccountTried(botId, true);
    return true;
}

void logonPassed(BotConnections& net, int botId) {
    net.console.ConsolePrint(QByteArray("Logon passed."), Colors::Green);
    RealmLogon::AfterLogonPassed(net, botId);
}

// A local bot's NLS state, made anew: one left from an earlier try is of no
// use. Reports a failure itself; 0 then.
quintptr freshNLS(BotConnections& net, int botId) {
    ReleaseNLS(net, botId);
    const BotRecord& b = net.bot(botId);
    const quintptr handle = net.registry.hashing().NLSInit(b.Username, b.Password);
    net.bot(botId).NLSHandle = handle;
    if (!handle) {
        net.registry.botMessage(botId, int(MessageDoor::Icon::None),
                                QStringLiteral("failed to init NLS"));
        // No client value can be made without the state: the bot stays
        // connected and idle, as after any refused logon.
        net.console.ConsolePrint(QByteArray("The Warcraft III logon cannot go on without its NLS "
                                            "state; the bot stays idle."),
                                 Colors::Red);
        net.verdict(botId);
    }
    return handle;
}

// SID_AUTH_ACCOUNTLOGON from the bot's NLS state.
void sendLocalAccountLogon(BotConnections& net, int botId) {
    const quintptr handle = freshNLS(net, botId);
    if (!handle)
        return;
    PacketBuffer& p = net.packet;
    p.InsertData(net.registry.hashing().NLSGetA(handle));
    p.InsertNTString(net.bot(botId).Username);
    p.SendPacket(SID_AUTH_ACCOUNTLOGON, botId);
}

// SID_LOGONRESPONSE2: the password double-hashed with both tokens, by BNLS
// or by the hashing library.
void sendOlderProof(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    PacketBuffer& p = net.packet;
    if (!b.Hashing) {
        b.HashPurpose = 1;
        p.InsertData(BnlsCodec::encodeHashData(b.Password, 2, b.ClientToken, b.ServerToken));
        p.SendBNLSPacket(BNLS_HASHDATA, botId);
        if (BotConnection* link = net.connection(botId))
            link->setLogonHashPending(true);
        return;
    }
    p.InsertDWORD(b.ClientToken);
    p.InsertDWORD(b.ServerToken);
    p.InsertData(net.registry.hashing().DoubleHash(b.Password, b.ClientToken, b.ServerToken));
    p.InsertNTString(b.Username);
    p.SendPacket(SID_LOGONRESPONSE2, botId);
}

void localCreationFailed(BotConnections& net, int botId) {
    net.console.ConsolePrint(QByteArray("The hashing library could not make the values to "
                                        "create the account."),
                             Colors::Red);
    net.verdict(botId);
}

// The creation request of the older proof: the password hashed once, as BNLS
// would hash it, then the account name.
void createAccountOlderProof(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    if (!b.Hashing) {
        b.HashPurpose = 2;
        net.packet.InsertData(BnlsCodec::encodeHashData(b.Password, 0));
        net.packet.SendBNLSPacket(BNLS_HASHDATA, botId);
        return;
    }
    const QByteArray hash = net.registry.hashing().HashPassword(b.Password);
    if (hash.size() != 20) {
        localCreationFailed(net, botId);
        return;
    }
    net.packet.InsertData(hash);
    net.packet.InsertNTString(net.bot(botId).Username);
    net.packet.SendPacket(SID_CREATEACCOUNT, botId);
}

// The Warcraft III creation request: salt and verifier, then the account name.
void createAccountNLS(BotConnections& net, int botId) {
    if (!net.bot(botId).Hashing) {
        sendUserAndPassword(net, BNLS_CREATEACCOUNT, botId);
        return;
    }
    quintptr handle = net.bot(botId).NLSHandle;
    if (!handle && !(handle = freshNLS(net, botId)))
        return;
    const QByteArray saltAndVerifier =
        net.registry.hashing().NLSAccountCreate(handle, net.bot(botId).Username);
    if (saltAndVerifier.size() != 64) {
        localCreationFailed(net, botId);
        return;
    }
    net.packet.InsertData(saltAndVerifier);
    net.packet.InsertNTString(net.bot(botId).Username);
    net.packet.SendPacket(SID_AUTH_ACCOUNTCREATE, botId);
}

// An unknown account is created once per run, on either proof's road; after
// that a failed logon is the verdict.
void logonFailed(BotConnections& net, int botId, void (*createAccount)(BotConnections&, int),
                 const char* status) {
    net.console.ConsolePrint(QByteArray("Logon failed."), Colors::Red);
    if (claimAccountCreation(net, botId)) {
        createAccount(net, botId);
        return;
    }
    net.setStatus(botId, status);
    net.verdict(botId);
}

void onLogonResponse2(BotConnections& net, const QByteArray& packet, int botId) {
    switch (byteAt(packet, 4)) {
    case 0:
        logonPassed(net, botId);
        break;
    case 1:
        logonFailed(net, botId, createAccountOlderProof, Status::NoSuchAccount);
        break;
    case 2:
        net.console.ConsolePrint(QByteArray("Logon failed, due to incorrect password."),
                                 Colors::Red);
        net.setStatus(botId, Status::IncorrectPassword);
        net.verdict(botId);
        break;
    default:
        // A closed or otherwise refused account: waiting would change nothing.
        net.refused(botId,
                    "'s logon was refused (status " + QByteArray::number(byteAt(packet, 4)) + ")" +
                        reasonAt(packet, 8),
                    Status::LogonRefused);
        break;
    }
}

// The older road's creation answer: 1 made, anything else refused.
void onCreateAccount(BotConnections& net, const QByteArray& packet, int botId) {
    const QByteArray account = net.bot(botId).Username;
    if (PacketReader::dwordAt(packet, 4) != 1) {
        net.refused(botId, ": the server refused to create the account " + account + ".",
                    Status::AccountNotCreated);
        return;
    }
    net.console.ConsolePrint(
        net.nameOf(botId) + " created the account " + account + "; logging on.", Colors::Green);
    sendOlderProof(net, botId);
}

void onAccountLogon(BotConnections& net, const QByteArray& packet, int botId) {
    if (byteAt(packet, 4) == 1) {
        if (claimAccountCreation(net, botId))
            createAccountNLS(net, botId);
        else
            net.refused(botId,
                        ": the account " + net.bot(botId).Username +
                            " does not exist, and it was already asked for once.",
                        Status::NoSuchAccount);
        return;
    }
    const BotRecord& b = net.bot(botId);
    if (!b.Hashing) {
        net.packet.InsertData(bytesAt(packet, 8, 64));
        net.packet.SendBNLSPacket(BNLS_LOGONPROOF, botId);
        return;
    }
    // Without an NLS state there is nothing to prove with.
    if (!b.NLSHandle)
        return;
    const QByteArray proof = net.registry.hashing().NLSGetM1(b.NLSHandle, bytesAt(packet, 40, 32),
                                                             bytesAt(packet, 8, 32));
    net.packet.InsertData(proof);
    net.packet.SendPacket(SID_AUTH_ACCOUNTLOGONPROOF, botId);
}

void onAccountLogonProof(BotConnections& net, const QByteArray& packet, int botId) {
    switch (wordAt(packet, 4)) {
    case 0x0E: // no e-mail address registered
        net.console.ConsolePrint(QByteArray("There is no e-mail address registered to this "
                                            "account, proceeding logon anyway."),
                                 Colors::Yellow);
        [[fallthrough]];
    case 0:
        ReleaseNLS(net, botId);
        // The proof ends in chat for every product: the realm follows only
        // the older proof.
        net.console.ConsolePrint(QByteArray("Logon passed."), Colors::Green);
        ChatPhase::EnterChat(net, botId);
        break;
    case 2:
        // The creation needs the state's salt and verifier: release it after.
        logonFailed(net, botId, createAccountNLS, Status::IncorrectPassword);
        ReleaseNLS(net, botId);
        break;
    default:
        // The server's own words, if any, follow its 20-byte proof.
        net.refused(botId,
                    "'s logon was refused (status " + QByteArray::number(wordAt(packet, 4)) + ")" +
                        reasonAt(packet, 28),
                    Status::LogonRefused);
        break;
    }
}

} // namespace

void ReleaseNLS(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    if (!b.NLSHandle)
        return;
    const quintptr handle = std::exchange(b.NLSHandle, 0);
    net.registry.hashing().NLSFree(handle);
}

void StartAccountLogon(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    PacketBuffer& p = net.packet;
    if (!usesNls(net, botId)) {
        p.InsertNonNTString("tenb");
        p.SendPacket(SID_UDPPINGRESPONSE, botId);
        p.SendPacket(SID_GETICONDATA, botId);
        sendOlderProof(net, botId);
        return;
    }
    if (!b.Hashing) {
        sendUserAndPassword(net, BNLS_LOGONCHALLENGE, botId);
        return;
    }
    sendLocalAccountLogon(net, botId);
}

bool ParseAccountPacket(BotConnections& net, quint8 id, const QByteArray& packet, int botId) {
    switch (id) {
    case SID_LOGONRESPONSE2:
        onLogonResponse2(net, packet, botId);
        return true;
    case SID_CREATEACCOUNT:
        onCreateAccount(net, packet, botId);
        return true;
    case SID_AUTH_ACCOUNTLOGON:
        onAccountLogon(net, packet, botId);
        return true;
    case SID_AUTH_ACCOUNTLOGONPROOF:
        onAccountLogonProof(net, packet, botId);
        return true;
    case SID_AUTH_ACCOUNTCREATE:
        if (wordAt(packet, 4) != 0)
            net.refused(botId,
                        ": the server refused to create the account " + net.bot(botId).Username +
                            " (status " + QByteArray::number(wordAt(packet, 4)) + ").",
                        Status::AccountNotCreated);
        else if (net.bot(botId).Hashing)
            sendLocalAccountLogon(net, botId);
        else
            sendUserAndPassword(net, BNLS_LOGONCHALLENGE, botId);
        return true;
    default:
        return false;
    }
}

} // namespace AccountLogon
