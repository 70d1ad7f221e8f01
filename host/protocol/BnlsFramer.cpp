#include "BnlsFramer.h"

#include "PacketReader.h"

namespace {

constexpr qsizetype kHeader = 3;

} // namespace

BnlsFramer::Front BnlsFramer::front() const {
    if (m_buffer.size() < kHeader)
        return Front::Waiting;
    const quint16 len = PacketReader::wordAt(m_buffer, 0);
    if (len < kHeader)
        return Front::Malformed;
    return m_buffer.size() < len ? Front::Waiting : Front::Ready;
}

QByteArray BnlsFramer::take() {
    if (front() != Front::Ready)
        return {};
    const quint16 len = PacketReader::wordAt(m_buffer, 0);
    QByteArray message = m_buffer.left(len);
    m_buffer.remove(0, len);
    return message;
}
