// Account logon and creation, once the server accepted version and keys.
#include "modBNET.h"

#include "LogonWatch.h"
#include "Status.h"

#include "protocol/BNCSutil.h"
#include "protocol/BnlsCodec.h"
#include "protocol/MessageIds.h"
#include "protocol/PacketReader.h"
#include "protocol/Products.h"
#include "registry/Core.h"
#include "core/MessageDoor.h"

namespace modBNET {

using PacketReader::byteAt;
using PacketReader::bytesAt;
using PacketReader::wordAt;

namespace {

bool usesNls(const QByteArray& product) {
    const ProductInfo* info = Products::find(product);
    return info && info->nlsLogon;
}

void sendUserAndPassword(Core& core, quint8 bnlsId, int botId) {
    const BotRecord& b = core.bot(botId);
    core.packet.InsertData(BnlsCodec::encodeUserAndPassword(b.Username, b.Password));
    core.packet.SendBNLSPacket(bnlsId, botId);
}

// Only one account creation per run, whichever bot asks first.
bool claimAccountCreation(Core& core) {
    if (core.CreateAccountTried)
        return false;
    core.CreateAccountTried = true;
    return true;
}

void logonPassed(Core& core, int botId) {
    core.console.ConsolePrint(QByteArray("Logon passed."), Colors::Green);
    AfterLogonPassed(core, botId);
}

// A local bot's NLS state, made anew: one left from an earlier try is of no
// use. Reports a failure itself; 0 then.
quintptr freshNLS(Core& core, int botId) {
    ReleaseNLS(core, botId);
    const BotRecord& b = core.bot(botId);
    const quintptr handle = core.hashing->NLSInit(b.Username, b.Password);
    core.bot(botId).NLSHandle = handle;
    if (!handle) {
        core.botMessage(botId, int(MessageDoor::Icon::None), QStringLiteral("failed to init NLS"));
        // No client value can be made without the state: the bot stays
        // connected and idle, as after any refused logon.
        core.console.ConsolePrint(QByteArray("The Warcraft III logon cannot go on without its NLS "
                                             "state; the bot stays idle."),
                                  Colors::Red);
        LogonWatch::Verdict(core, botId);
    }
    return handle;
}

// SID_AUTH_ACCOUNTLOGON from the bot's NLS state.
void sendLocalAccountLogon(Core& core, int botId) {
    const quintptr handle = freshNLS(core, botId);
    if (!handle)
        return;
    PacketBuffer& p = core.packet;
    p.InsertData(core.hashing->NLSGetA(handle));
    p.InsertNTString(core.bot(botId).Username);
    p.SendPacket(SID_AUTH_ACCOUNTLOGON, botId);
}

void localCreationFailed(Core& core, int botId) {
    core.console.ConsolePrint(QByteArray("The hashing library could not make the values to "
                                         "create the account."),
                              Colors::Red);
    LogonWatch::Verdict(core, botId);
}

// The creation request of the older proof: the password hashed once, as BNLS
// would hash it, then the account name.
void createAccountOlderProof(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (!b.Hashing) {
        b.HashPurpose = 2;
        core.packet.InsertData(BnlsCodec::encodeHashData(b.Password, 0));
        core.packet.SendBNLSPacket(BNLS_HASHDATA, botId);
        return;
    }
    const QByteArray hash = core.hashing->HashPassword(b.Password);
    if (hash.size() != 20) {
        localCreationFailed(core, botId);
        return;
    }
    core.packet.InsertData(hash);
    core.packet.InsertNTString(core.bot(botId).Username);
    core.packet.SendPacket(SID_CREATEACCOUNT, botId);
}

// The Warcraft III creation request: salt and verifier, then the account name.
void createAccountNLS(Core& core, int botId) {
    if (!core.bot(botId).Hashing) {
        sendUserAndPassword(core, BNLS_CREATEACCOUNT, botId);
        return;
    }
    quintptr handle = core.bot(botId).NLSHandle;
    if (!handle && !(handle = freshNLS(core, botId)))
        return;
    const QByteArray saltAndVerifier =
        core.hashing->NLSAccountCreate(handle, core.bot(botId).Username);
    if (saltAndVerifier.size() != 64) {
        localCreationFailed(core, botId);
        return;
    }
    core.packet.InsertData(saltAndVerifier);
    core.packet.InsertNTString(core.bot(botId).Username);
    core.packet.SendPacket(SID_AUTH_ACCOUNTCREATE, botId);
}

// An unknown account is created once per run, on either proof's road; after
// that a failed logon is the verdict.
void logonFailed(Core& core, int botId, void (*createAccount)(Core&, int)) {
    core.console.ConsolePrint(QByteArray("Logon failed."), Colors::Red);
    if (claimAccountCreation(core))
        createAccount(core, botId);
    else
        LogonWatch::Verdict(core, botId);
}

void onLogonResponse2(Core& core, const QByteArray& packet, int botId) {
    switch (byteAt(packet, 4)) {
    case 0:
        logonPassed(core, botId);
        break;
    case 1:
        logonFailed(core, botId, createAccountOlderProof);
        break;
    case 2:
        core.console.ConsolePrint(QByteArray("Logon failed, due to incorrect password."),
                                  Colors::Red);
        core.setStatus(botId, Status::IncorrectPassword);
        LogonWatch::Verdict(core, botId);
        break;
    default:
        break;
    }
}

void onAccountLogon(Core& core, const QByteArray& packet, int botId) {
    if (byteAt(packet, 4) == 1) {
        if (claimAccountCreation(core))
            createAccountNLS(core, botId);
        else
            LogonWatch::SetStage(core, botId, "no such account");
        return;
    }
    const BotRecord& b = core.bot(botId);
    if (!b.Hashing) {
        core.packet.InsertData(bytesAt(packet, 8, 64));
        core.packet.SendBNLSPacket(BNLS_LOGONPROOF, botId);
        return;
    }
    // Without an NLS state there is nothing to prove with.
    if (!b.NLSHandle)
        return;
    const QByteArray proof =
        core.hashing->NLSGetM1(b.NLSHandle, bytesAt(packet, 40, 32), bytesAt(packet, 8, 32));
    core.packet.InsertData(proof);
    core.packet.SendPacket(SID_AUTH_ACCOUNTLOGONPROOF, botId);
}

void onAccountLogonProof(Core& core, const QByteArray& packet, int botId) {
    switch (wordAt(packet, 4)) {
    case 0x0E: // no e-mail address registered
        core.console.ConsolePrint(QByteArray("There is no e-mail address registered to this "
                                             "account, proceeding logon anyway."),
                                  Colors::Yellow);
        [[fallthrough]];
    case 0:
        ReleaseNLS(core, botId);
        // The proof ends in chat for every product: the realm follows only
        // the older proof.
        core.console.ConsolePrint(QByteArray("Logon passed."), Colors::Green);
        EnterChat(core, botId);
        break;
    case 2:
        // The creation needs the state's salt and verifier: release it after.
        logonFailed(core, botId, createAccountNLS);
        ReleaseNLS(core, botId);
        break;
    default:
        break;
    }
}

} // namespace

void ReleaseNLS(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    if (!b.NLSHandle)
        return;
    const quintptr handle = std::exchange(b.NLSHandle, 0);
    core.hashing->NLSFree(handle);
}

void StartAccountLogon(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    PacketBuffer& p = core.packet;
    if (!usesNls(b.Product)) {
        p.InsertNonNTString("tenb");
        p.SendPacket(SID_UDPPINGRESPONSE, botId);
        p.SendPacket(SID_GETICONDATA, botId);
        if (!b.Hashing) {
            b.HashPurpose = 1;
            p.InsertData(BnlsCodec::encodeHashData(b.Password, 2, b.ClientToken, b.ServerToken));
            p.SendBNLSPacket(BNLS_HASHDATA, botId);
            if (BotLink* link = core.link(botId))
                link->LogonHashPending = true;
            return;
        }
        p.InsertDWORD(b.ClientToken);
        p.InsertDWORD(b.ServerToken);
        p.InsertData(core.hashing->DoubleHash(b.Password, b.ClientToken, b.ServerToken));
        p.InsertNTString(b.Username);
        p.SendPacket(SID_LOGONRESPONSE2, botId);
        return;
    }
    if (!b.Hashing) {
        sendUserAndPassword(core, BNLS_LOGONCHALLENGE, botId);
        return;
    }
    sendLocalAccountLogon(core, botId);
}

bool ParseAccountPacket(Core& core, quint8 id, const QByteArray& packet, int botId) {
    switch (id) {
    case SID_LOGONRESPONSE2:
        onLogonResponse2(core, packet, botId);
        return true;
    case SID_CREATEACCOUNT:
        // The creation's answer ends that road; no new logon attempt follows
        // on this connection (the logon watch tries the bot again).
        LogonWatch::SetStage(core, botId, "after the account was created");
        return true;
    case SID_AUTH_ACCOUNTLOGON:
        onAccountLogon(core, packet, botId);
        return true;
    case SID_AUTH_ACCOUNTLOGONPROOF:
        onAccountLogonProof(core, packet, botId);
        return true;
    case SID_AUTH_ACCOUNTCREATE:
        if (wordAt(packet, 4) != 0)
            LogonWatch::SetStage(core, botId, "after the account creation was refused");
        else if (core.bot(botId).Hashing)
            sendLocalAccountLogon(core, botId);
        else
            sendUserAndPassword(core, BNLS_LOGONCHALLENGE, botId);
        return true;
    default:
        return false;
    }
}

} // namespace modBNET
