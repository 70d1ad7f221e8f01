/*
 * Turns raw protocol frames into text that a test can compare. Two constant tables, one per
 * protocol, give each message its id, name and field layout, and the lookups go through them. A
 * stream is first split by cut(), and each frame then goes to fields(), which walks the layout
 * from the end of the header and writes one line per field. No state is kept between calls except
 * what cut() leaves in the caller's buffer.
 */
#include "PacketNames.h"

#include <QHash>

#include <vector>

namespace PacketNames {

namespace {

enum class Kind {
    Dword,  // 32-bit little-endian
    Bytes,  // a fixed count
    String, // up to and with its zero byte
    Keys,   // the key blocks of SID_AUTH_CHECK, as many as its keyCount
};

// The size matters for Bytes alone: a Dword is four bytes, and a String ends at its zero byte.
// That is why hashed Dwords carry a 0 there, just to reach the last column.
struct Field {
    const char* name;
    Kind kind;
    int size = 0;
    bool hashed = false; // computed by the hashing library
};

// An empty layout means no field is described, so any body of such a message reads as ".rest".
struct Message {
    quint8 id;
    const char* name;
    std::vector<Field> sent; // the layout of what the program sends
};

// Short for the hashed column, to keep the tables narrow; fields() passes it for the parts of a
// key block too.
constexpr bool H = true;

// Built on first use and constant from then on, so pointers into it stay valid. The order of the
// fields is the order on the wire, and fields() depends on it.
const std::vector<Message>& bnet() {
    static const std::vector<Message> table = {
        {0x00, "SID_NULL", {}},
        {0x02, "SID_STOPADV", {}},
        {0x0A, "SID_ENTERCHAT", {{"username", Kind::String}, {"statstring", Kind::String}}},
        {0x0B, "SID_GETCHANNELLIST", {{"product", Kind::Dword}}},
        {0x0C, "SID_JOINCHANNEL", {{"flags", Kind::Dword}, {"channel", Kind::String}}},
        {0x0E, "SID_CHATCOMMAND", {{"text", Kind::String}}},
        {0x0F, "SID_CHATEVENT", {}},
        {0x13, "SID_FLOODDETECTED", {}},
        {0x14, "SID_UDPPINGRESPONSE", {{"code", Kind::Dword}}},
        {0x15, "SID_CHECKAD", {}},
        {0x19, "SID_MESSAGEBOX", {}},
        {0x25, "SID_PING", {{"cookie", Kind::Dword}}},
        {0x26, "SID_READUSERDATA", {}},
        {0x2A,
         "SID_CREATEACCOUNT",
         {{"passwordHash", Kind::Bytes, 20, H}, {"account", Kind::String}}},
        {0x2D, "SID_GETICONDATA", {}},
        {0x2E, "SID_GETLADDERDATA", {}},
        {0x34,
         "SID_QUERYREALMS",
         {{"unused", Kind::Dword}, {"unused2", Kind::Dword}, {"unknown", Kind::String}}},
        {0x3A,
         "SID_LOGONRESPONSE2",
         {{"clientToken", Kind::Dword},
          {"serverToken", Kind::Dword},
          {"passwordHash", Kind::Bytes, 20, H},
          {"account", Kind::String}}},
        {0x3E,
         "SID_LOGONREALMEX",
         {{"clientToken", Kind::Dword},
          {"realmHash", Kind::Bytes, 20, H},
          {"realm", Kind::String}}},
        {0x40, "SID_QUERYREALMS2", {}},
        {0x44, "SID_WARCRAFTGENERAL", {}},
        {0x46, "SID_NEWS_INFO", {}},
        {0x50,
         "SID_AUTH_INFO",
         {{"protocolId", Kind::Dword},
          {"platform", Kind::Dword},
          {"product", Kind::Dword},
          {"versionByte", Kind::Dword},
          {"productLanguage", Kind::Dword},
          {"localIp", Kind::Dword},
          {"timeZoneBias", Kind::Dword},
          {"localeId", Kind::Dword},
          {"languageId", Kind::Dword},
          {"countryAbbreviation", Kind::String},
          {"country", Kind::String}}},
        {0x51,
         "SID_AUTH_CHECK",
         {{"clientToken", Kind::Dword},
          {"exeVersion", Kind::Dword, 0, H},
          {"exeHash", Kind::Dword, 0, H},
          {"keyCount", Kind::Dword},
          {"spawn", Kind::Dword},
          {"key", Kind::Keys},
          {"exeInfo", Kind::String, 0, H},
          {"owner", Kind::String}}},
        {0x52,
         "SID_AUTH_ACCOUNTCREATE",
         {{"salt", Kind::Bytes, 32, H},
          {"verifier", Kind::Bytes, 32, H},
          {"account", Kind::String}}},
        {0x53,
         "SID_AUTH_ACCOUNTLOGON",
         {{"clientKey", Kind::Bytes, 32, H}, {"account", Kind::String}}},
        {0x54, "SID_AUTH_ACCOUNTLOGONPROOF", {{"proof", Kind::Bytes, 20, H}}},
        {0x59, "SID_SETEMAIL", {}},
        {0x65, "SID_FRIENDSLIST", {}},
    };
    return table;
}

const std::vector<Message>& bnls() {
    static const std::vector<Message> table = {
        {0x01, "BNLS_CDKEY", {{"serverToken", Kind::Dword}, {"key", Kind::String}}},
        {0x02, "BNLS_LOGONCHALLENGE", {{"account", Kind::String}, {"password", Kind::String}}},
        {0x03, "BNLS_LOGONPROOF", {{"saltAndServerKey", Kind::Bytes, 64}}},
        {0x04, "BNLS_CREATEACCOUNT", {{"account", Kind::String}, {"password", Kind::String}}},
        {0x09,
         "BNLS_VERSIONCHECK",
         {{"productId", Kind::Dword}, {"versionDll", Kind::Dword}, {"formula", Kind::String}}},
        {0x0B, "BNLS_HASHDATA", {{"size", Kind::Dword}, {"flags", Kind::Dword}}},
        {0x0C, "BNLS_CDKEY_EX", {}},
        {0x0D, "BNLS_CHOOSENLSREVISION", {{"revision", Kind::Dword}}},
        {0x0E, "BNLS_AUTHORIZE", {{"botId", Kind::String}}},
        {0x0F, "BNLS_AUTHORIZEPROOF", {{"checksum", Kind::Dword}}},
        {0x10, "BNLS_REQUESTVERSIONBYTE", {{"productId", Kind::Dword}}},
        {0x1A, "BNLS_VERSIONCHECKEX2", {}},
    };
    return table;
}

const Message* find(Wire wire, quint8 id) {
    // Both branches are references, so the loop walks the static table itself and the returned
    // pointer outlives the call.
    for (const Message& m : wire == Wire::Bnet ? bnet() : bnls())
        if (m.id == id)
            return &m;
    return nullptr;
}

// Needs four bytes from `at`, which the caller must have checked. It goes from the highest byte
// down, so 0D 00 00 00 gives 0x0000000d.
quint32 dword(const QByteArray& b, qsizetype at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | quint8(b[at + i]);
    return v;
}

// Quoted text if every byte is printable ASCII, otherwise bare hex for the whole run. Thus 41 42
// reads "AB" and 41 00 reads 4100; no bytes at all read as an empty pair of quotes.
QString shown(const QByteArray& bytes) {
    bool text = true;
    for (const char c : bytes)
        text &= c >= 0x20 && c < 0x7F;
    return text ? QLatin1Char('"') + QString::fromLatin1(bytes) + QLatin1Char('"')
                : QString::fromLatin1(bytes.toHex());
}

QString value(Kind kind, const QByteArray& bytes) {
    if (kind == Kind::Dword)
        return QStringLiteral("0x%1").arg(dword(bytes, 0), 8, 16, QLatin1Char('0'));
    // The closing zero byte is dropped first, as it would push every string into hex.
    return shown(kind == Kind::String ? bytes.chopped(1) : bytes);
}

// A value that differs from run to run: only its length.
QString hidden(Kind kind, const QByteArray& bytes) {
    // Text does not show even its length; a 20-byte hash reads <20 bytes>.
    return kind == Kind::String ? QStringLiteral("<text>")
                                : QStringLiteral("<%1 bytes>").arg(bytes.size());
}

} // namespace

QString name(Wire wire, quint8 id) {
    if (const Message* m = find(wire, id))
        return QString::fromLatin1(m->name);
    // Made up from the number, so id() does not find such a name and returns -1.
    return QStringLiteral("%1_0x%2")
        .arg(wire == Wire::Bnet ? QLatin1String("SID") : QLatin1String("BNLS"))
        .arg(id, 2, 16, QLatin1Char('0'));
}

int id(const QString& name) {
    // The SID_ and BNLS_ prefixes keep the two tables apart, so the search order does not matter.
    // The match is exact, case included.
    for (const Wire wire : {Wire::Bnet, Wire::Bnls})
        for (const Message& m : wire == Wire::Bnet ? bnet() : bnls())
            if (name == QLatin1String(m.name))
                return m.id;
    return -1;
}

QString nameOf(Wire wire, const QByteArray& frame) {
    // The id follows the FF byte in a Battle.net frame and the two length bytes in a BNLS frame.
    const qsizetype at = wire == Wire::Bnet ? 1 : 2;
    return frame.size() > at ? name(wire, quint8(frame[at])) : QStringLiteral("(no header)");
}

QList<QByteArray> cut(Wire wire, QByteArray* pending) {
    const qsizetype header = wire == Wire::Bnet ? 4 : 3;
    const qsizetype lengthAt = wire == Wire::Bnet ? 2 : 0;
    QList<QByteArray> out;
    while (pending->size() >= header) {
        // The length includes the header and is stored low byte first: 08 00 means eight bytes in
        // all.
        const qsizetype len =
            quint8(pending->at(lengthAt)) | qsizetype(quint8(pending->at(lengthAt + 1))) << 8;
        // Besides an unfinished frame, a length smaller than the header ends the cutting, since
        // removing that many bytes would make no headway or split the header. Those bytes stay in
        // pending.
        if (len < header || pending->size() < len)
            break;
        out << pending->left(len);
        pending->remove(0, len);
    }
    return out;
}

QStringList fields(Wire wire, const QByteArray& frame, bool withHashes) {
    const QString packet = nameOf(wire, frame);
    // The position of the next unread byte, starting just behind the header. take() alone moves
    // it.
    qsizetype at = wire == Wire::Bnet ? 4 : 3;
    QStringList out;
    // A frame without a full header gets no layout, even if its id byte is there.
    const Message* m =
        frame.size() >= at ? find(wire, quint8(frame[wire == Wire::Bnet ? 1 : 2])) : nullptr;
    // Filled while the fields are walked, so keyCount must stand before the Keys field in a
    // layout.
    quint32 keyCount = 0;
    auto put = [&](const QString& field, const QString& value) {
        out << packet + QLatin1Char('.') + field + QLatin1Char('=') + value;
    };
    // Reads one field, writes its line and moves on. False means that the frame ended early and
    // the walk must stop.
    auto take = [&](const QString& field, Kind kind, int size, bool hashed) {
        qsizetype n = size;
        if (kind == Kind::Dword)
            n = 4;
        else if (kind == Kind::String)
            n = frame.indexOf('\0', at) < 0 ? -1 : frame.indexOf('\0', at) - at + 1;
        if (n < 0 || at + n > frame.size()) {
            put(field + QStringLiteral(".short"), shown(frame.mid(at)));
            // Jumping to the end keeps the same bytes from being written again as ".rest".
            at = frame.size();
            return false;
        }
        const QByteArray bytes = frame.mid(at, n);
        at += n;
        put(field, hashed && !withHashes ? hidden(kind, bytes) : value(kind, bytes));
        // Recognised by its name, so renaming the field in the table would leave the count at 0
        // and skip the keys.
        if (field == QLatin1String("keyCount"))
            keyCount = dword(bytes, 0);
        return true;
    };
    if (m) {
        for (const Field& f : m->sent) {
            bool whole = true;
            if (f.kind == Kind::Keys) {
                // Each block takes 36 bytes, four Dwords and a 20-byte hash, and no more than four
                // blocks are read whatever the count says. Their names start at key1.
                for (quint32 k = 0; k < keyCount && k < 4 && whole; ++k) {
                    const QString key = QStringLiteral("key%1.").arg(k + 1);
                    // The && chain reads the parts in wire order and stops at the first short one.
                    whole = take(key + QStringLiteral("length"), Kind::Dword, 0, false) &&
                            take(key + QStringLiteral("product"), Kind::Dword, 0, H) &&
                            take(key + QStringLiteral("public"), Kind::Dword, 0, H) &&
                            take(key + QStringLiteral("unknown"), Kind::Dword, 0, false) &&
                            take(key + QStringLiteral("hash"), Kind::Bytes, 20, H);
                }
            } else {
                whole = take(QString::fromLatin1(f.name), f.kind, f.size, f.hashed);
            }
            if (!whole)
                break;
        }
    }
    // Bytes behind the last field, or the whole body when the id is unknown.
    if (at < frame.size())
        put(QStringLiteral("rest"), shown(frame.mid(at)));
    // A message without a body still gives one line, its bare name, so the list is never empty.
    if (out.isEmpty())
        out << packet;
    return out;
}

} // namespace PacketNames
