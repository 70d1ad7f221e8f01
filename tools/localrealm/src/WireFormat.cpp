#include "WireFormat.h"

#include <QtEndian>

namespace localrealm {

quint8 PacketReader::byteAt(int offset) const {
    if (offset < 0 || offset >= size())
        return 0;
    return quint8(data_[offset]);
}

quint16 PacketReader::wordAt(int offset) const {
    return quint16(byteAt(offset) | (byteAt(offset + 1) << 8));
}

quint32 PacketReader::dwordAt(int offset) const {
    return quint32(byteAt(offset)) | (quint32(byteAt(offset + 1)) << 8) |
           (quint32(byteAt(offset + 2)) << 16) | (quint32(byteAt(offset + 3)) << 24);
}

QByteArray PacketReader::bytesAt(int offset, int count) const {
    if (offset < 0 || count <= 0 || offset >= size())
        return {};
    return data_.mid(offset, count);
}

QByteArray PacketReader::stringAt(int offset) const {
    if (offset < 0 || offset >= size())
        return {};
    const qsizetype zero = data_.indexOf('\0', offset);
    return data_.mid(offset, (zero < 0 ? size() : zero) - offset);
}

quint8 PacketReader::byte() {
    if (pos_ + 1 > size())
        overrun_ = true;
    return byteAt(pos_++);
}

quint32 PacketReader::dword() {
    if (pos_ + 4 > size())
        overrun_ = true;
    const quint32 value = dwordAt(pos_);
    pos_ += 4;
    return value;
}

QByteArray PacketReader::bytes(int count) {
    const bool fits = count >= 0 && count <= size() - pos_;
    if (!fits)
        overrun_ = true;
    const QByteArray value = bytesAt(pos_, count);
    pos_ = fits ? pos_ + count : qMax(pos_, size());
    return value;
}

QByteArray PacketReader::string() {
    if (pos_ >= size()) {
        overrun_ = true;
        return {};
    }
    const qsizetype zero = data_.indexOf('\0', pos_);
    if (zero < 0)
        overrun_ = true;
    const QByteArray value = stringAt(pos_);
    pos_ = zero < 0 ? size() : int(zero) + 1;
    return value;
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
    body_.append(text).append('\0');
    return *this;
}

QByteArray PacketWriter::bnet(quint8 id) const {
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
