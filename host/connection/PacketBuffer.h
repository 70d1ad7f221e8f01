#pragma once

#include "protocol/PacketWriter.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <utility>

// Where built packets go: the bot's link, which frames them.
class PacketSink {
  public:
    virtual void sendFramed(bool bnls, quint8 id, const QByteArray& body, int botId) = 0;

  protected:
    ~PacketSink() = default;
};

// The one outgoing packet builder. A sender appends the fields of one packet
// and sends it before returning; every send leaves the buffer empty, so no
// sender ever clears it first.
class PacketBuffer {
  public:
    explicit PacketBuffer(PacketSink& sink) : m_sink(sink) {}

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
    void SendPacket(quint8 id, int botId) {
        m_sink.sendFramed(false, id, std::exchange(m_buf, {}), botId);
    }
    void SendBNLSPacket(quint8 id, int botId) {
        m_sink.sendFramed(true, id, std::exchange(m_buf, {}), botId);
    }

    const QByteArray& contents() const { return m_buf; }

  private:
    PacketSink& m_sink;
    QByteArray m_buf;
};
