#pragma once

#include "protocol/PacketWriter.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

class PacketSender;

// The one outgoing packet builder. A sender appends the fields of one packet
// and sends it before returning; every send leaves the buffer empty, so no
// sender ever clears it first.
class PacketBuffer {
  public:
    explicit PacketBuffer(PacketSender& sender) : m_sender(sender) {}

    void InsertDWORD(qint32 v) { m_buf += PacketWriter::MakeDWORD(v); }
    void InsertWORD(qint16 v) { m_buf += PacketWriter::MakeWORD(v); }
    void InsertBYTE(int v) { m_buf += char(quint8(v)); }
    void InsertNTString(const QByteArray& text) {
        m_buf += text;
        m_buf += '\0';
    }
    void InsertNonNTString(const QByteArray& text) { m_buf += text; }
    void InsertATString(const QByteArray& text) {
        m_buf += text;
        m_buf += '\n';
    }
    void InsertData(const QByteArray& data) { m_buf += data; }
    void InsertBytes(const QByteArray& hexPairs) { m_buf += PacketWriter::BytesFromHex(hexPairs); }
    void InsertDWORDArray(const QList<qint32>& values) {
        for (qint32 v : values)
            InsertDWORD(v);
    }
    void InsertNonNTStringArray(const QList<QByteArray>& texts) {
        for (const QByteArray& t : texts)
            InsertNonNTString(t);
    }
    void Clear() { m_buf.clear(); }

    // Hand the body to the sender and empty the buffer before it writes:
    // the write may run other handlers that build packets of their own.
    void SendPacket(quint8 id, int botId);
    void SendBNLSPacket(quint8 id, int botId);

    const QByteArray& contents() const { return m_buf; }

  private:
    PacketSender& m_sender;
    QByteArray m_buf;
};
