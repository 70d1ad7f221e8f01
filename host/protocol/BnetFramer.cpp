#include "BnetFramer.h"

#include "MessageIds.h"
#include "PacketReader.h"

#include <utility>

namespace {

constexpr qsizetype kHeader = 4;

bool isKeepAlive(quint8 id) {
    return id == SID_NULL || id == SID_PING;
}

} // namespace

void BnetFramer::reset() {
    m_buffer.clear();
    m_taken = 0;
    m_scanned = 0;
    m_answered.clear();
}

char* BnetFramer::space(qsizetype size) {
    m_spaceAt = m_buffer.size();
    m_buffer.resize(m_spaceAt + size);
    return m_buffer.data() + m_spaceAt;
}

void BnetFramer::release() {
    // A read of a storm is most of a read's room, ending in the start of a
    // packet: thousands of streams each keeping that read would hold
    // gigabytes, where what waits is a few hundred bytes each.
    dropTaken();
    if (m_buffer.isEmpty())
        m_buffer = QByteArray();
    else if (m_buffer.capacity() > 4096 && m_buffer.capacity() > 2 * m_buffer.size())
        m_buffer.squeeze();
}

std::optional<QByteArray> BnetFramer::cutKeepAlive() {
    while (true) {
        const qsizetype at = m_scanned;
        const qsizetype avail = m_buffer.size() - at;
        if (avail <= kHeader)
            return std::nullopt;
        const quint16 len = PacketReader::wordAt(m_buffer, at + 2);
        // A length below the header stops the cut here; the reader learns of
        // it through stuck() once the packets before it were handed on.
        if (len < kHeader || avail < len)
            return std::nullopt;
        m_scanned = at + len;
        if (isKeepAlive(PacketReader::byteAt(m_buffer, at + 1))) {
            m_answered.push_back(at);
            return m_buffer.mid(at, len);
        }
    }
}

std::optional<QByteArray> BnetFramer::take() {
    while (m_taken < m_scanned) {
        const qsizetype at = m_taken;
        m_taken = at + PacketReader::wordAt(m_buffer, at + 2);
        if (!m_answered.empty() && m_answered.front() == at) {
            m_answered.pop_front();
            continue;
        }
        return m_buffer.mid(at, m_taken - at);
    }
    return std::nullopt;
}

QByteArray BnetFramer::takeAll() {
    if (!m_answered.empty()) {
        QByteArray all;
        while (const std::optional<QByteArray> packet = take())
            all += *packet;
        return all;
    }
    if (m_taken == 0 && m_scanned == m_buffer.size()) {
        // All that is held: the buffer itself goes, with no copy, but without
        // the room a read left in it. What waits to be handled is metered by
        // its bytes, and thousands of small reads each keeping a whole read's
        // room would hold far more than the meter says.
        m_scanned = 0;
        if (m_buffer.capacity() > m_buffer.size() + 256)
            m_buffer.squeeze();
        return std::exchange(m_buffer, QByteArray());
    }
    const qsizetype at = std::exchange(m_taken, m_scanned);
    return m_buffer.sliced(at, m_scanned - at);
}

bool BnetFramer::stuck() const {
    return m_taken == m_scanned && m_buffer.size() - m_taken > kHeader &&
           PacketReader::wordAt(m_buffer, m_taken + 2) < kHeader;
}

void BnetFramer::compact() {
    if (m_taken == m_buffer.size()) {
        // The memory stays for the next arrival; release() gives it back.
        m_buffer.resize(0);
        m_taken = 0;
        m_scanned = 0;
        m_answered.clear();
    } else if (m_taken >= kCompactAt) {
        dropTaken();
    }
}

void BnetFramer::dropTaken() {
    if (m_taken == 0)
        return;
    const qsizetype n = m_taken;
    m_buffer.remove(0, n);
    m_taken = 0;
    m_scanned -= n;
    for (qsizetype& at : m_answered)
        at -= n;
}
