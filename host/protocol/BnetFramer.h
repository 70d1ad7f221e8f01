#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <deque>
#include <optional>

// Cuts one Battle.net connection's incoming stream into whole packets. A
// packet is 0xFF, its id, a 16-bit little-endian length that counts the
// header, then its body; the first byte is not looked at.
//
// Cutting and handing on are two steps, so the reader can pace the handling
// while keep-alives still go out at once: cutKeepAlive() cuts what has arrived
// and gives out each SID_NULL and SID_PING as it is cut, and take() later
// hands on the other packets in order, passing over the keep-alives already
// given out. Only whole packets of at least 5 bytes are cut: a bare header
// waits for the byte after it.
class BnetFramer {
  public:
    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    // Room for `size` more bytes after those held, for a read straight into
    // the buffer; wrote() then says how many came. Nothing else in between.
    char* space(qsizetype size);
    void wrote(qsizetype n) { m_buffer.resize(m_spaceAt + n); }
    // Forgets everything: a new connection starts from an empty stream.
    void reset();
    // Keeps only what waits to be handed on (the start of a packet), in a
    // buffer of its size: what was handed on goes, and the room a read left.
    void release();

    // Cuts packets off the bytes not yet looked at until it cuts a keep-alive,
    // which it returns; nothing once no whole packet is left to cut.
    std::optional<QByteArray> cutKeepAlive();
    // The next packet cut but not yet handed on; nothing when none waits.
    std::optional<QByteArray> take();
    // Every packet cut but not yet handed on, one after another in one piece
    // (the keep-alives given out left out); empty when none waits.
    QByteArray takeAll();

    // Packets have been cut and wait to be taken.
    bool hasCut() const { return m_taken < m_scanned; }
    // Everything cut was handed on and what follows claims a length below its
    // own header: the stream cannot be cut any further.
    bool stuck() const;
    // Bytes received and not yet handed on.
    qsizetype waiting() const { return m_buffer.size() - m_taken; }
    QByteArrayView unhandled() const { return QByteArrayView(m_buffer).sliced(m_taken); }
    // Bytes held, handed-on ones not yet dropped included.
    qsizetype buffered() const { return m_buffer.size(); }
    // The memory the buffer keeps.
    qsizetype held() const { return m_buffer.capacity(); }

    // Drops what was handed on: at once when that is everything, otherwise
    // once it passes kCompactAt, so taking a packet off never moves the rest
    // of a large arrival.
    void compact();
    static constexpr qsizetype kCompactAt = qsizetype{64} * 1024;

  private:
    void dropTaken(); // what was handed on goes from the front

    QByteArray m_buffer;
    qsizetype m_taken = 0;   // bytes of m_buffer already handed on
    qsizetype m_scanned = 0; // bytes of m_buffer cut into packets
    qsizetype m_spaceAt = 0; // where space() left room
    // Starts of the keep-alives between m_taken and m_scanned that were given
    // out while being cut, so take() passes over them.
    std::deque<qsizetype> m_answered;
};
