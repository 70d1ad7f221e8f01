#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <utility>

// Where a finished packet body goes: the connection layer knows the sockets.
class PacketSink {
  public:
    virtual ~PacketSink() = default;
    virtual void SendFramed(bool bnls, quint8 id, const QByteArray& body, int botId) = 0;
};

// The one outgoing packet builder. A sender appends the fields of one packet
// and sends it before returning; every send leaves the buffer empty, so no
// sender ever clears it first.
class PacketBuffer {
  public:
    explicit PacketBuffer(PacketSink& sink) : m_sink(sink) {}

    void InsertDWORD(qint32 v) { m_buf += MakeDWORD(v); }
    void InsertWORD(qint16 v) { m_buf += MakeWORD(v); }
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
    void InsertBytes(const QByteArray& hexPairs);
    void InsertDWORDArray(const QList<qint32>& values) {
        for (qint32 v : values)
            InsertDWORD(v);
    }
    void InsertNonNTStringArray(const QList<QByteArray>& texts) {
        for (const QByteArray& t : texts)
            InsertNonNTString(t);
    }
    static QByteArray MakeDWORD(qint32 v);
    static QByteArray MakeWORD(qint16 v);
    void Clear() { m_buf.clear(); }

    // Hand the body to the sink and empty the buffer before it writes: the
    // write may run other handlers that build packets of their own.
    void SendPacket(quint8 id, int botId) {
        m_sink.SendFramed(false, id, std::exchange(m_buf, {}), botId);
    }
    void SendBNLSPacket(quint8 id, int botId) {
        m_sink.SendFramed(true, id, std::exchange(m_buf, {}), botId);
    }

    const QByteArray& contents() const { return m_buf; }

    // Frames as they go on the wire; pure, for tests and tools.
    static QByteArray FrameBnet(quint8 id, const QByteArray& body);
    static QByteArray FrameBnls(quint8 id, const QByteArray& body);

    // The length field is a signed 16-bit value: a longer packet cannot be
    // framed, and a wrapped length would tear the stream apart. It is dropped,
    // and the drop is reported.
    static bool Fits(qsizetype total) { return total <= 32767; }

  private:
    PacketSink& m_sink;
    QByteArray m_buf;
};
