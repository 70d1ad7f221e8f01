/*
 * Reads and builds the little-endian messages of both protocols. Sequential reads go through
 * advance(), which lends the host's cursor the current position and takes the new one back. The
 * writer collects a body field by field, and bnet() or bnls() then puts a header in front of a
 * copy, leaving the body unchanged.
 */
#include "WireFormat.h"

#include "host/protocol/PacketReader.h"

#include <QtEndian>

namespace localrealm {

// The host's reader does the reading: one set of bounds rules for both ends.
namespace wire = ::PacketReader;

// The reads at fixed offsets are const: they neither move the position nor set the overrun flag.
quint8 PacketReader::byteAt(int offset) const {
    return wire::byteAt(data_, offset);
}

quint16 PacketReader::wordAt(int offset) const {
    return wire::wordAt(data_, offset);
}

quint32 PacketReader::dwordAt(int offset) const {
    return quint32(wire::dwordAt(data_, offset));
}

QByteArray PacketReader::bytesAt(int offset, int count) const {
    return wire::bytesAt(data_, offset, count);
}

QByteArray PacketReader::stringAt(int offset) const {
    return wire::stringAt(data_, offset);
}

// Must stay above its callers, since the auto return type is deduced from this body.
template <typename Read> auto PacketReader::advance(Read read) {
    wire::Cursor cursor(data_, pos_);
    const auto value = read(cursor);
    pos_ = int(cursor.pos());
    // Or-ing keeps an earlier overrun set even when a later read succeeds, so one check after a
    // run of reads is enough.
    overrun_ |= cursor.overrun();
    return value;
}

quint8 PacketReader::byte() {
    return advance([](wire::Cursor& c) { return c.byte(); });
}

quint32 PacketReader::dword() {
    return advance([](wire::Cursor& c) { return c.dword(); });
}

QByteArray PacketReader::bytes(int count) {
    return advance([count](wire::Cursor& c) { return c.bytes(count); });
}

QByteArray PacketReader::string() {
    return advance([](wire::Cursor& c) { return c.string(); });
}

PacketWriter& PacketWriter::byte(quint8 value) {
    body_.append(char(value));
    return *this;
}

PacketWriter& PacketWriter::word(quint16 value) {
    body_.append(char(value & 0xFF)).append(char(value >> 8));
    return *this;
}

PacketWriter& PacketWriter::dword(quint32 value) {
    body_.append(dwordBytes(value));
    return *this;
}

PacketWriter& PacketWriter::bytes(const QByteArray& raw) {
    body_.append(raw);
    return *this;
}

PacketWriter& PacketWriter::string(const QByteArray& text) {
    // A zero inside the text would end the string early for a reader.
    body_.append(text).append('\0');
    return *this;
}

QByteArray PacketWriter::bnet(quint8 id) const {
    // The length counts the header too: a 300-byte body gives 304, or 0x0130, sent as 30 01. The
    // total must fit 16 bits.
    const int length = int(body_.size()) + kBnetHeader;
    QByteArray packet;
    packet.reserve(length);
    packet.append(char(0xFF)).append(char(id));
    packet.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF));
    return packet.append(body_);
}

QByteArray PacketWriter::bnls(quint8 id) const {
    const int length = int(body_.size()) + kBnlsHeader;
    QByteArray message;
    message.reserve(length);
    message.append(char(length & 0xFF)).append(char((length >> 8) & 0xFF)).append(char(id));
    return message.append(body_);
}

QString printable(const QByteArray& bytes) {
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        // Plain char may be signed; without this conversion, bytes from 0x80 up could compare
        // below 0x20 and be escaped.
        const auto byte = quint8(c);
        if (byte < 0x20 || byte == 0x7F || byte == '\\')
            text += QStringLiteral("\\x") + QString::number(byte, 16).rightJustified(2, '0');
        else
            text += QChar(byte);
    }
    return text;
}

QByteArray dwordBytes(quint32 value) {
    QByteArray raw(4, '\0');
    qToLittleEndian(value, raw.data());
    return raw;
}

} // namespace localrealm
