// Account logon and creation, once the server accepted version and keys.
#include "AccountLogon.h"

#include "ChatPhase.h"
#include "RealmLogon.h"

#include "Status.h"

#include "BotConnection.h"
#include "ConnectionShared.h"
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
bool usesNls(const BotConnection& c) {
    if (c.serverLogonType() == 2)
        return true;
    if (c.serverLogonType() == 0)
        return false;
    const ProductInfo* info = Products::find(c.bot().Product);
    return info && info->nlsLogon;
}

// The text a refusal may carry after its status, or nothing.
QByteArray reasonAt(const QByteArray& packet, qsizetype at) {
    const QByteArray text = PacketReader::stringAt(packet, at);
    return text.isEmpty() ? QByteArray(".") : ": " + text;
}

void sendUserAndPassword(BotConnection& c, quint8 bnlsId) {
    const BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    p.InsertData(BnlsCodec::encodeUserAndPassword(b.Username, b.Password));
    p.SendBNLSPacket(bnlsId, c);
}

// Each bot asks for its own account once a run: two hundred new bots are two
// hundred creations, and a bot whose creation did not help does not loop on it.
bool claimAccountCreation(BotConnection& c) {
    if (c.createAccountTried())
        return false;
    c.setCreateAccountTried(true);
    return true;
}

void logonPassed(BotConnection& c) {
    c.shared().console.ConsolePrint(QByteArray("Logon passed."), Colors::Green);
    RealmLogon::AfterLogonPassed(c);
}

// A local bot's NLS state, made anew: one left from an earlier try is of no
// use. Reports a failure itself; 0 then.
quintptr freshNLS(BotConnection& c) {
    Registry& registry = c.shared().registry;
    ReleaseNLS(registry, c.botId());
    const BotRecord& b = c.bot();
    const quintptr handle = registry.hashing().NLSInit(b.Username, b.Password);
    c.bot().NLSHandle = handle;
    if (!handle) {
        registry.botMessage(c.botId(), int(MessageDoor::Icon::None),
                            QStringLiteral("failed to init NLS"));
        // No client value can be made without the state: the bot stays
        // connected and idle, as after any refused logon.
        registry.console.ConsolePrint(QByteArray("The Warcraft III logon cannot go on without "
                                                 "its NLS state; the bot stays idle."),
                                      Colors::Red);
        c.verdict();
    }
    return handle;
}

// SID_AUTH_ACCOUNTLOGON from the bot's NLS state.
void sendLocalAccountLogon(BotConnection& c) {
    const quintptr handle = freshNLS(c);
    if (!handle)
        return;
    PacketBuffer& p = c.shared().packet;
    p.InsertData(c.shared().registry.hashing().NLSGetA(handle));
    p.InsertNTString(c.bot().Username);
    p.SendPacket(SID_AUTH_ACCOUNTLOGON, c);
}

// SID_LOGONRESPONSE2: the password double-hashed with both tokens, by BNLS
// or by the hashing library.
void sendOlderProof(BotConnection& c) {
    BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    if (!b.Hashing) {
        b.HashPurpose = 1;
        p.InsertData(BnlsCodec::encodeHashData(b.Password, 2, b.ClientToken, b.ServerToken));
        p.SendBNLSPacket(BNLS_HASHDATA, c);
        c.setLogonHashPending(true);
        return;
    }
    p.InsertDWORD(b.ClientToken);
    p.InsertDWORD(b.ServerToken);
    p.InsertData(
        c.shared().registry.hashing().DoubleHash(b.Password, b.ClientToken, b.ServerToken));
    p.InsertNTString(b.Username);
    p.SendPacket(SID_LOGONRESPONSE2, c);
}

void localCreationFailed(BotConnection& c) {
    c.shared().console.ConsolePrint(QByteArray("The hashing library could not make the values "
                                               "to create the account."),
                                    Colors::Red);
    c.verdict();
}

// The creation request of the older proof: the password hashed once, as BNLS
// would hash it, then the account name.
void createAccountOlderProof(BotConnection& c) {
    BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    if (!b.Hashing) {
        b.HashPurpose = 2;
        p.InsertData(BnlsCodec::encodeHashData(b.Password, 0));
        p.SendBNLSPacket(BNLS_HASHDATA, c);
        return;
    }
    const QByteArray hash = c.shared().registry.hashing().HashPassword(b.Password);
    if (hash.size() != 20) {
        localCreationFailed(c);
        return;
    }
    p.InsertData(hash);
    p.InsertNTString(c.bot().Username);
    p.SendPacket(SID_CREATEACCOUNT, c);
}

// The Warcraft III creation request: salt and verifier, then the account name.
void createAccountNLS(BotConnection& c) {
    if (!c.bot().Hashing) {
        sendUserAndPassword(c, BNLS_CREATEACCOUNT);
        return;
    }
    quintptr handle = c.bot().NLSHandle;
    if (!handle && !(handle = freshNLS(c)))
        return;
    const QByteArray saltAndVerifier =
        c.shared().registry.hashing().NLSAccountCreate(handle, c.bot().Username);
    if (saltAndVerifier.size() != 64) {
        localCreationFailed(c);
        return;
    }
    PacketBuffer& p = c.shared().packet;
    p.InsertData(saltAndVerifier);
    p.InsertNTString(c.bot().Username);
    p.SendPacket(SID_AUTH_ACCOUNTCREATE, c);
}

// An unknown account is created once per run, on either proof's road; after
// that a failed logon is the verdict.
void logonFailed(BotConnection& c, void (*createAccount)(BotConnection&), const char* status) {
    c.shared().console.ConsolePrint(QByteArray("Logon failed."), Colors::Red);
    if (claimAccountCreation(c)) {
        createAccount(c);
        return;
    }
    c.setStatus(status);
    c.verdict();
}

void onLogonResponse2(BotConnection& c, const QByteArray& packet) {
    switch (byteAt(packet, 4)) {
    case 0:
        logonPassed(c);
        break;
    case 1:
        logonFailed(c, createAccountOlderProof, Status::NoSuchAccount);
        break;
    case 2:
        c.shared().console.ConsolePrint(QByteArray("Logon failed, due to incorrect password."),
                                        Colors::Red);
        c.setStatus(Status::IncorrectPassword);
        c.verdict();
        break;
    default:
        // A closed or otherwise refused account: waiting would change nothing.
        c.refused("'s logon was refused (status " + QByteArray::number(byteAt(packet, 4)) + ")" +
                      reasonAt(packet, 8),
                  Status::LogonRefused);
        break;
    }
}

// The older road's creation answer: 1 made, anything else refused.
void onCreateAccount(BotConnection& c, const QByteArray& packet) {
    const QByteArray account = c.bot().Username;
    if (PacketReader::dwordAt(packet, 4) != 1) {
        c.refused(": the server refused to create the account " + account + ".",
                  Status::AccountNotCreated);
        return;
    }
    c.shared().console.ConsolePrint(c.name() + " created the account " + account + "; logging on.",
                                    Colors::Green);
    sendOlderProof(c);
}

void onAccountLogon(BotConnection& c, const QByteArray& packet) {
    if (byteAt(packet, 4) == 1) {
        if (claimAccountCreation(c))
            createAccountNLS(c);
        else
            c.refused(": the account " + c.bot().Username +
                          " does not exist, and it was already asked for once.",
                      Status::NoSuchAccount);
        return;
    }
    const BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    if (!b.Hashing) {
        p.InsertData(bytesAt(packet, 8, 64));
        p.SendBNLSPacket(BNLS_LOGONPROOF, c);
        return;
    }
    // Without an NLS state there is nothing to prove with.
    if (!b.NLSHandle)
        return;
    const QByteArray proof = c.shared().registry.hashing().NLSGetM1(
        b.NLSHandle, bytesAt(packet, 40, 32), bytesAt(packet, 8, 32));
    p.InsertData(proof);
    p.SendPacket(SID_AUTH_ACCOUNTLOGONPROOF, c);
}

void onAccountLogonProof(BotConnection& c, const QByteArray& packet) {
    Console& console = c.shared().console;
    switch (wordAt(packet, 4)) {
    case 0x0E: // no e-mail address registered
        console.ConsolePrint(QByteArray("There is no e-mail address registered to this "
                                        "account, proceeding logon anyway."),
                             Colors::Yellow);
        [[fallthrough]];
    case 0:
        ReleaseNLS(c.shared().registry, c.botId());
        // The proof ends in chat for every product: the realm follows only
        // the older proof.
        console.ConsolePrint(QByteArray("Logon passed."), Colors::Green);
        ChatPhase::EnterChat(c);
        break;
    case 2:
        // The creation needs the state's salt and verifier: release it after.
        logonFailed(c, createAccountNLS, Status::IncorrectPassword);
        ReleaseNLS(c.shared().registry, c.botId());
        break;
    default:
        // The server's own words, if any, follow its 20-byte proof.
        c.refused("'s logon was refused (status " + QByteArray::number(wordAt(packet, 4)) + ")" +
                      reasonAt(packet, 28),
                  Status::LogonRefused);
        break;
    }
}

void onAccountCreate(BotConnection& c, const QByteArray& packet) {
    if (wordAt(packet, 4) != 0)
        c.refused(": the server refused to create the account " + c.bot().Username + " (status " +
                      QByteArray::number(wordAt(packet, 4)) + ").",
                  Status::AccountNotCreated);
    else if (c.bot().Hashing)
        sendLocalAccountLogon(c);
    else
        sendUserAndPassword(c, BNLS_LOGONCHALLENGE);
}

} // namespace

void ReleaseNLS(Registry& registry, int botId) {
    BotRecord& b = registry.bot(botId);
    if (!b.NLSHandle)
        return;
    const quintptr handle = std::exchange(b.NLSHandle, 0);
    registry.hashing().NLSFree(handle);
}

void StartAccountLogon(BotConnection& c) {
    const BotRecord& b = c.bot();
    PacketBuffer& p = c.shared().packet;
    if (!usesNls(c)) {
        p.InsertNonNTString("tenb");
        p.SendPacket(SID_UDPPINGRESPONSE, c);
        p.SendPacket(SID_GETICONDATA, c);
        sendOlderProof(c);
        return;
    }
    if (!b.Hashing) {
        sendUserAndPassword(c, BNLS_LOGONCHALLENGE);
        return;
    }
    sendLocalAccountLogon(c);
}

bool ParseAccountPacket(BotConnection& c, quint8 id, const QByteArray& packet) {
    switch (id) {
    case SID_LOGONRESPONSE2:
        onLogonResponse2(c, packet);
        return true;
    case SID_CREATEACCOUNT:
        onCreateAccount(c, packet);
        return true;
    case SID_AUTH_ACCOUNTLOGON:
        onAccountLogon(c, packet);
        return true;
    case SID_AUTH_ACCOUNTLOGONPROOF:
        onAccountLogonProof(c, packet);
        return true;
    case SID_AUTH_ACCOUNTCREATE:
        onAccountCreate(c, packet);
        return true;
    default:
        return false;
    }
}

} // namespace AccountLogon
