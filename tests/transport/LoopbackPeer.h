// What the network loops share between their tests: loopback peers that run
// on threads of their own with plain blocking sockets (so a window's thread
// that is busy cannot slow the peer down), packets to send them, and what a
// stream's handlers were told.
#pragma once

#include <protocol/PacketWriter.h>
#include <transport/Transport.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

namespace loopback {

inline bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

// Exactly `size` bytes, or what came before the peer closed or `ms` passed.
inline QByteArray readSome(int fd, qsizetype size, int ms = 5000) {
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < size && clock.elapsed() < ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, size_t(std::min<qsizetype>(size - got.size(), 65536)));
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    return got;
}

// Listens on 127.0.0.1 and runs `script` on each connection it accepts, on a
// thread of its own.
class Peer {
  public:
    explicit Peer(std::function<void(int fd, int nth)> script, int connections = 1)
        : m_script(std::move(script)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), size);
        ::listen(m_listen, 128);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &size);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this, connections] {
            std::vector<std::thread> each;
            for (int i = 0; i < connections; ++i) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0)
                    break;
                each.emplace_back([this, fd, i] {
                    m_script(fd, i);
                    ::close(fd);
                });
            }
            for (std::thread& t : each)
                t.join();
        });
    }
    ~Peer() {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    quint16 port = 0;

  private:
    std::function<void(int, int)> m_script;
    int m_listen = -1;
    std::thread m_thread;
};

inline QByteArray bnet(quint8 id, const QByteArray& body) {
    return PacketWriter::FrameBnet(id, body);
}

inline QByteArray numbered(quint8 id, quint32 n) {
    return bnet(id, QByteArray(reinterpret_cast<const char*>(&n), 4));
}

inline quint32 numberIn(const QByteArray& packet) {
    quint32 n = 0;
    if (packet.size() >= 8)
        std::memcpy(&n, packet.constData() + 4, 4);
    return n;
}

// What one stream was told, in order, and whether each call came on the
// window's thread.
struct Heard {
    QList<QByteArray> received;
    QByteArray raw;
    bool connected = false, closed = false, malformed = false;
    int failed = -1;
    QByteArray reason;
    bool elsewhere = false; // a handler ran off the window's thread

    transport::Stream::Handlers handlers() {
        const auto here = [this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                elsewhere = true;
        };
        return {[this, here] {
                    here();
                    connected = true;
                },
                [this, here](const QByteArray& b) {
                    here();
                    received << b;
                    raw += b;
                },
                [this, here] {
                    here();
                    closed = true;
                },
                [this, here](int error, const QByteArray& why) {
                    here();
                    failed = error;
                    reason = why;
                },
                [this, here] {
                    here();
                    malformed = true;
                }};
    }
};

} // namespace loopback
