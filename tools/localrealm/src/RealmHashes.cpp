/*
 * Computes the checksums, digests and random values the realm uses for passwords, keys and files.
 * Apart from the two random functions, each result depends on its arguments alone, so it can be
 * worked out again instead of stored. passwordHash() feeds doubleHash(), while nlsSalt() and
 * nlsVerifier() yield inputs for nlsProof(), whose result goes into nlsServerProof().
 */
#include "RealmHashes.h"

#include "WireFormat.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <zlib.h>

namespace localrealm::hashes {
namespace {

QByteArray sha1(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

QByteArray sha256(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

} // namespace

quint32 crc32(const QByteArray& data) {
    // The inner call with a null buffer yields zlib's starting value. The leading :: is needed to
    // reach zlib's function rather than this one.
    return quint32(::crc32(::crc32(0L, nullptr, 0),
                           reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

quint32 bnlsChecksum(const QByteArray& password, quint32 serverCode) {
    // The code is appended as eight upper-case hex digits: 0xbeef becomes "0000BEEF".
    return crc32(password + QByteArray::number(serverCode, 16).toUpper().rightJustified(8, '0'));
}

QByteArray passwordHash(const QByteArray& password) {
    return sha1(password);
}

QByteArray doubleHash(quint32 clientToken, quint32 serverToken, const QByteArray& passwordHash) {
    return sha1(dwordBytes(clientToken) + dwordBytes(serverToken) + passwordHash);
}

QByteArray nlsSalt(const QByteArray& account) {
    return sha256("salt:" + account.toLower());
}

// Account case is ignored but password case counts. The "v:" label keeps this apart from
// nlsClientKey(), which hashes the same input under "A:".
QByteArray nlsVerifier(const QByteArray& account, const QByteArray& password) {
    return sha256("v:" + account.toLower() + ':' + password);
}

QByteArray nlsClientKey(const QByteArray& account, const QByteArray& password) {
    return sha256("A:" + account.toLower() + ':' + password);
}

QByteArray nlsProof(const QByteArray& salt, const QByteArray& serverKey,
                    const QByteArray& verifier) {
    return sha1(salt + serverKey + verifier);
}

QByteArray nlsServerProof(const QByteArray& proof, const QByteArray& verifier) {
    return sha1(proof + verifier);
}

// Checks only length and ASCII letters or digits; a key that passes may still be made up.
bool plausibleCdKey(const QByteArray& key) {
    if (key.size() != 13 && key.size() != 16 && key.size() != 26)
        return false;
    for (const char c : key) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum)
            return false;
    }
    return true;
}

QByteArray cdKeyBlock(const QByteArray& key, quint32 clientToken, quint32 serverToken) {
    // Upper-cased first, so a key typed in either case gives the same block.
    const QByteArray digest = sha1(key.toUpper());
    const PacketReader values(digest);
    const quint32 productValue = key.size() == 26 ? 0x0E : key.size() == 16 ? 0x04 : 0x01;
    PacketWriter block;
    // Four dwords and a 20-byte SHA-1 make 36 bytes. The tokens are hashed client first, in the
    // order doubleHash() uses.
    block.dword(quint32(key.size()))
        .dword(productValue)
        .dword(values.dwordAt(0))
        .dword(0)
        .bytes(sha1(dwordBytes(clientToken) + dwordBytes(serverToken) + digest));
    return block.body();
}

quint32 exeHash(quint32 productId, quint32 fileNumber, const QByteArray& formula) {
    const QByteArray digest = sha1(dwordBytes(productId) + dwordBytes(fileNumber) + formula);
    return PacketReader(digest).dwordAt(0);
}

quint32 randomDword() {
    return QRandomGenerator::global()->generate();
}

// Zero bytes can occur, so the result must be handled by its size, not as a terminated string.
QByteArray randomBytes(int count) {
    QByteArray raw(count, '\0');
    for (char& c : raw)
        c = char(QRandomGenerator::global()->bounded(256));
    return raw;
}

} // namespace localrealm::hashes
