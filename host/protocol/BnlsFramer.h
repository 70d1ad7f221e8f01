#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Cuts one BNLS connection's incoming stream into whole messages: a 16-bit
// little-endian length that counts itself, the id, then the body.
class BnlsFramer {
  public:
    enum class Front {
        Waiting,   // no whole message yet
        Ready,     // take() gives the next message
        Malformed, // the length cannot cover its own header: nothing more can be cut
    };

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    // Room for `size` more bytes, for a read straight into the buffer;
    // wrote() then says how many came (as BnetFramer's).
    char* space(qsizetype size) {
        m_spaceAt = m_buffer.size();
        m_buffer.resize(m_spaceAt + size);
        return m_buffer.data() + m_spaceAt;
    }
    void wrote(qsizetype n) { m_buffer.resize(m_spaceAt + n); }
    void reset() { m_buffer.clear(); }
    // Keeps only what waits (the start of a message), without the room a
    // read left.
    void release() {
        if (m_buffer.isEmpty())
            m_buffer = QByteArray();
        else if (m_buffer.capacity() > 4096 && m_buffer.capacity() > 2 * m_buffer.size())
            m_buffer.squeeze();
    }

    Front front() const;
    // The whole message at the front, taken off; empty unless front() is Ready.
    QByteArray take();

    qsizetype buffered() const { return m_buffer.size(); }
    qsizetype held() const { return m_buffer.capacity(); } // the memory it keeps

  private:
    QByteArray m_buffer;
    qsizetype m_spaceAt = 0;
};
