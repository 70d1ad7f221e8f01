#include "DirectWriteSocket.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/types.h>

qint64 DirectWriteSocket::writeData(const char* data, qint64 size) {
    const qintptr fd = socketDescriptor();
    if (size <= 0 || fd < 0 || state() != ConnectedState || bytesToWrite() > 0)
        return QTcpSocket::writeData(data, size);
    ssize_t sent;
    do
        sent = ::send(int(fd), data, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    if (sent == size)
        return size;
    // The kernel is full (or the connection broke): the rest, or all of it,
    // takes the socket's own road, which waits for room or reports the error.
    const qint64 done = sent > 0 ? qint64(sent) : 0;
    const qint64 queued = QTcpSocket::writeData(data + done, size - done);
    return queued < 0 ? (done > 0 ? done : queued) : done + queued;
}
