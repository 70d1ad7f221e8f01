#pragma once

#include "protocol/PacketWriter.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <utility>

// Where one bot's built packets go: its links, which frame them.
class PacketSink {
  public:
    virtual void sendFramed(bool bnls, quint8 id, const QByteArray& body) = 0;

  protected:
    ~PacketSink() = default;
};

// Every bot's sink by its BotId, for the senders that name a bot by its id
// (a plugin's calls); nullptr for no such bot.
class PacketSinks {
  public:
    virtual PacketSink* sinkOf(int botId) = 0;

  protected:
    ~PacketSinks() = default;
};

// The one outgoing packet builder. A sender appends the fields of one packet
// and sends it before returning; every send leaves the buffer empty, so no
// sender ever clears it first.
class PacketBuffer {
  public:
    explicit PacketBuffer(PacketSinks& bots) : m_bots(bots) {}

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

    // Hand the body to the bot and empty the buffer before it writes: the
    // write may run other handlers that build packets of their own. By BotId,
    // a bot that is not there gets nothing, and the buffer is emptied all the same.
    void SendPacket(quint8 id, PacketSink& to) {
        to.sendFramed(false, id, std::exchange(m_buf, {}));
    }
    void SendBNLSPacket(quint8 id, PacketSink& to) {
        to.sendFramed(true, id, std::exchange(m_buf, {}));
    }
    void SendPacket(quint8 id, int botId) { sendTo(false, id, botId); }
    void SendBNLSPacket(quint8 id, int botId) { sendTo(true, id, botId); }

    const QByteArray& contents() const { return m_buf; }

  private:
    void sendTo(bool bnls, quint8 id, int botId) {
        const QByteArray body = std::exchange(m_buf, {});
        if (PacketSink* to = m_bots.sinkOf(botId))
            to->sendFramed(bnls, id, body);
    }

    PacketSinks& m_bots;
    QByteArray m_buf;
};
