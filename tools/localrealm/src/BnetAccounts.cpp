// The account steps of a Battle.net logon: the older password proof, the
// NLS logon and its proof, and making accounts.
#include "BnetService.h"

#include "BnetClient.h"
#include "RealmHashes.h"
#include "WireFormat.h"
#include "host/protocol/MessageIds.h"

namespace localrealm {
namespace {

// Doubles as the success status of onAccountCreate().
constexpr quint32 kLogonPassed = 0;
constexpr quint32 kLogonNoAccount = 1;
constexpr quint32 kLogonBadPassword = 2;
constexpr quint32 kProofNoEmail = 0x0E;
constexpr quint32 kCreateExists = 0x04;
constexpr quint32 kCreateNameTooShort = 0x07;

QString text(const QByteArray& bytes) {
    return printable(bytes);
}

} // namespace

// Reads the client token at offset 4, the server token at 8, the 20-byte proof at 12 and the name
// at 32. The first test that fails decides the status. An account with neither secret passes with
// any 20-byte proof, provided the server token is the one held for this connection.
void BnetService::onLogonResponse2(BnetClient& client, const QByteArray& packet) {
    const PacketReader in(packet);
    const quint32 clientToken = in.dwordAt(4);
    const quint32 serverToken = in.dwordAt(8);
    const QByteArray proof = in.bytesAt(12, 20);
    const QByteArray name = in.stringAt(32);
    const AccountBook::Account* account = accounts_.find(name);

    quint32 status = kLogonPassed;
    if (name.isEmpty() || (!account && options_.requireAccounts))
        status = kLogonNoAccount;
    else if (proof.size() != 20 || serverToken != client.serverToken)
        status = kLogonBadPassword;
    else if (account && options_.verifyPasswords && !account->passwordHash.isEmpty() &&
             proof != hashes::doubleHash(clientToken, serverToken, account->passwordHash))
        status = kLogonBadPassword;
    // An account made on the NLS road has no older hash to prove against.
    else if (account && options_.verifyPasswords && account->passwordHash.isEmpty() &&
             !account->verifier.isEmpty())
        status = kLogonBadPassword;
    // Applied only to logons that would have passed, so a missing account or a wrong password
    // still gets its own status.
    if (status == kLogonPassed && options_.refuseLogonStatus)
        status = options_.refuseLogonStatus;

    send(client, SID_LOGONRESPONSE2, PacketWriter().dword(status).string({}));
    if (status != kLogonPassed) {
        log(client, QStringLiteral("logon of %1 refused (%2)")
                        .arg(text(name), status == kLogonNoAccount     ? "no such account"
                                         : status == kLogonBadPassword ? "wrong password"
                                                                       : "as told"));
        return;
    }
    // Registered without secrets, so later logons to this name have nothing to be checked against
    // either.
    if (!account)
        accounts_.add({name, {}, {}, {}});
    loggedOn(client, name);
}

// Stores only the older hash. With no verifier in the record, an NLS logon to this account accepts
// any 20-byte proof. An empty name, a taken name and a hash of the wrong length are all answered
// with 0.
void BnetService::onCreateAccount(BnetClient& client, const QByteArray& packet) {
    const PacketReader in(packet);
    const QByteArray hash = in.bytesAt(4, 20);
    const QByteArray name = in.stringAt(24);
    const bool created = hash.size() == 20 && createAccount({name, hash, {}, {}});
    send(client, SID_CREATEACCOUNT, PacketWriter().dword(created ? 1 : 0));
    if (!created)
        log(client, QStringLiteral("could not create account %1").arg(text(name)));
}

// First half of the NLS logon: it leaves the name, salt and server key in the client for
// onAccountLogonProof(), which gets nothing but the proof from its own packet.
void BnetService::onAccountLogon(BnetClient& client, const QByteArray& packet) {
    const PacketReader in(packet);
    const QByteArray name = in.stringAt(36);
    const AccountBook::Account* account = accounts_.find(name);
    // Cleared before the checks, so a refused name does not leave an earlier exchange open for a
    // proof.
    client.nlsPending = false;
    if (name.isEmpty() || (!account && options_.requireAccounts)) {
        send(client, SID_AUTH_ACCOUNTLOGON,
             PacketWriter().dword(kLogonNoAccount).bytes(QByteArray(64, '\0')));
        log(client, QStringLiteral("logon of %1 refused (no such account)").arg(text(name)));
        return;
    }
    client.nlsPending = true;
    client.nlsAccount = name;
    // An account without a stored salt, or one not known yet, gets a salt derived from the name,
    // so the exchange can go on in the same form.
    client.nlsSalt = account && !account->salt.isEmpty() ? account->salt : hashes::nlsSalt(name);
    client.nlsServerKey = hashes::randomBytes(32);
    send(client, SID_AUTH_ACCOUNTLOGON,
         PacketWriter().dword(kLogonPassed).bytes(client.nlsSalt).bytes(client.nlsServerKey));
}

// Second half of the NLS logon. Without a pending exchange the account stays null and the proof is
// refused, whatever it holds.
void BnetService::onAccountLogonProof(BnetClient& client, const QByteArray& packet) {
    const QByteArray proof = PacketReader(packet).bytesAt(4, 20);
    const QByteArray name = client.nlsAccount;
    const AccountBook::Account* account = client.nlsPending ? accounts_.find(name) : nullptr;
    const QByteArray verifier = account ? account->verifier : QByteArray();

    bool passed = client.nlsPending && proof.size() == 20;
    // An empty verifier means there is no secret to compare with, so the length check alone
    // decides.
    if (passed && options_.verifyPasswords && !verifier.isEmpty())
        passed = proof == hashes::nlsProof(client.nlsSalt, client.nlsServerKey, verifier);
    // Each exchange is good for one proof; after a wrong one the client has to begin again with
    // onAccountLogon().
    client.nlsPending = false;

    if (passed && options_.refuseLogonStatus) {
        send(client, SID_AUTH_ACCOUNTLOGONPROOF,
             PacketWriter()
                 .dword(options_.refuseLogonStatus)
                 .bytes(QByteArray(20, '\0'))
                 .string({}));
        log(client, QStringLiteral("logon of %1 refused (as told)").arg(text(name)));
        return;
    }
    if (!passed) {
        send(client, SID_AUTH_ACCOUNTLOGONPROOF,
             PacketWriter().dword(kLogonBadPassword).bytes(QByteArray(20, '\0')).string({}));
        log(client, QStringLiteral("logon of %1 refused (wrong password)").arg(text(name)));
        return;
    }
    // The "no e-mail" status counts as a success too: the server proof goes out with it and
    // loggedOn() follows.
    send(client, SID_AUTH_ACCOUNTLOGONPROOF,
         PacketWriter()
             .dword(options_.reportNoEmail ? kProofNoEmail : kLogonPassed)
             .bytes(hashes::nlsServerProof(proof, verifier))
             .string({}));
    if (!account)
        accounts_.add({name, {}, {}, {}});
    loggedOn(client, name);
}

// The salt is at offset 4, the verifier at 36 and the name at 68, which is 4 + 32 + 32. A salt or
// verifier of the wrong length shares the status of an empty name.
void BnetService::onAccountCreate(BnetClient& client, const QByteArray& packet) {
    const PacketReader in(packet);
    const QByteArray salt = in.bytesAt(4, 32);
    const QByteArray verifier = in.bytesAt(36, 32);
    const QByteArray name = in.stringAt(68);
    quint32 status = kLogonPassed;
    if (name.isEmpty() || salt.size() != 32 || verifier.size() != 32)
        status = kCreateNameTooShort;
    else if (!createAccount({name, {}, salt, verifier}))
        status = kCreateExists;
    send(client, SID_AUTH_ACCOUNTCREATE, PacketWriter().dword(status));
    if (status != kLogonPassed)
        log(client, QStringLiteral("could not create account %1").arg(text(name)));
}

// Both creation packets come through here, so each announces a new account in the same way. Names
// registered by a first logon go straight to accounts_.add() and raise no accountCreated signal.
bool BnetService::createAccount(const AccountBook::Account& account) {
    if (!accounts_.add(account))
        return false;
    emit logLine(QStringLiteral("bnet account %1 created").arg(text(account.name)));
    emit accountCreated(account.name);
    return true;
}

// Sets the account and phase before emitting, so a directly connected slot already sees the client
// as logged on. The account name keeps the spelling of this logon, which may differ in case from
// the stored one.
void BnetService::loggedOn(BnetClient& client, const QByteArray& account) {
    client.account = account;
    client.phase = BnetClient::Phase::LoggedOn;
    log(client, QStringLiteral("%1 logged on (%2)").arg(text(account), text(client.product)));
    emit clientLoggedOn(account, client.product);
}

} // namespace localrealm
