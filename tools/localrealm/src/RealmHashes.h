#pragma once

#include <QByteArray>
#include <QtGlobal>

// The realm's own stand-ins for the game's hashes. They have the sizes the real ones have and
// are deterministic, so the Battle.net side can check a proof that came from this realm's BNLS
// side; they make no claim to be the real algorithms.
namespace localrealm::hashes {

// Standard CRC-32 (the zlib one).
quint32 crc32(const QByteArray& data);
// Authorize proof: CRC-32 of the password followed by the server code as 8 uppercase hex digits.
quint32 bnlsChecksum(const QByteArray& password, quint32 serverCode);

// Older password proof: a single hash of the password (account creation, 20 bytes) and the
// double hash with both tokens (logon, 20 bytes).
QByteArray passwordHash(const QByteArray& password);
QByteArray doubleHash(quint32 clientToken, quint32 serverToken, const QByteArray& passwordHash);

// NLS values, all from the account name (without regard to case) and the password.
QByteArray nlsSalt(const QByteArray& account);                                  // 32 bytes
QByteArray nlsVerifier(const QByteArray& account, const QByteArray& password);  // 32 bytes
QByteArray nlsClientKey(const QByteArray& account, const QByteArray& password); // 32 bytes, "A"
QByteArray nlsProof(const QByteArray& salt, const QByteArray& serverKey,
                    const QByteArray& verifier);                                // 20 bytes, "M1"
QByteArray nlsServerProof(const QByteArray& proof, const QByteArray& verifier); // 20 bytes, "M2"

// CD-keys: plausible keys are 13, 16 or 26 letters and digits.
bool plausibleCdKey(const QByteArray& key);
// The 36-byte key block of SID_AUTH_CHECK: key length, product value, public value, 0, hash.
QByteArray cdKeyBlock(const QByteArray& key, quint32 clientToken, quint32 serverToken);

// Version check result for a product id, version file number and formula.
quint32 exeHash(quint32 productId, quint32 fileNumber, const QByteArray& formula);

quint32 randomDword();
QByteArray randomBytes(int count);

} // namespace localrealm::hashes
