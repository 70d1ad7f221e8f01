#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace localrealm {

// Both protocols frame a message with its total length in 16 bits; anything longer than this
// is taken as a broken or hostile peer and ends the connection.
constexpr int kMaxBnetPacket = 8192;
constexpr int kMaxBnlsMessage = 8192;
constexpr int kBnetHeader = 4;
constexpr int kBnlsHeader = 3;
// Connections the kernel holds for a listening socket until they are taken:
// thousands of bots connect a millisecond apart while the realm is busy with
// their joins, and one that finds the queue full waits a second or more for
// its retry (the most the kernel allows here, as a server would have it).
constexpr int kListenBacklog = 4096;

// Reads fields of one whole message, at fixed offsets or in sequence from a cursor. Every read
// is bounds-checked: past the end a number reads as 0 and bytes or a string come out short or
// empty, and overrun() tells that the message was too short for what was asked of it.
class PacketReader {
  public:
    explicit PacketReader(QByteArray data, int start = 0) : data_(std::move(data)), pos_(start) {}

    int size() const { return int(data_.size()); }
    int pos() const { return pos_; }
    bool atEnd() const { return pos_ >= size(); }
    bool overrun() const { return overrun_; }

    quint8 byteAt(int offset) const;
    quint16 wordAt(int offset) const;
    quint32 dwordAt(int offset) const;
    QByteArray bytesAt(int offset, int count) const;
    // The zero-terminated string at offset, without its zero; a missing zero runs to the end.
    QByteArray stringAt(int offset) const;

    quint8 byte();
    quint32 dword();
    QByteArray bytes(int count);
    QByteArray string();

  private:
    template <typename Read> auto advance(Read read);
    QByteArray data_;
    int pos_ = 0;
    bool overrun_ = false;
};

// Builds one message body and frames it.
class PacketWriter {
  public:
    PacketWriter& byte(quint8 value);
    PacketWriter& word(quint16 value);
    PacketWriter& dword(quint32 value);
    PacketWriter& bytes(const QByteArray& raw);
    PacketWriter& string(const QByteArray& text); // text, then one zero byte

    const QByteArray& body() const { return body_; }
    // FF, id, 16-bit total length, body.
    QByteArray bnet(quint8 id) const;
    // 16-bit total length, id, body.
    QByteArray bnls(quint8 id) const;

  private:
    QByteArray body_;
};

QByteArray dwordBytes(quint32 value);

// Names and texts from peers as they may appear in a log line: control bytes written as \xNN,
// so a peer cannot break or forge log lines.
QString printable(const QByteArray& bytes);

} // namespace localrealm
