/*
 * Plays the far end of a TCP connection inside a test. Each accepted socket gets its own record,
 * and onData() moves its bytes from the raw log through the pending buffer into whole frames,
 * which then go to the signal and to onFrame. Connections are numbered in order of arrival and
 * stay in the list after closing, so their frames can still be read. Everything runs on the Qt
 * event loop, which the wait functions keep turning while they poll. The Wire helpers build and
 * read the same little-endian layouts.
 */
#include "FakePeer.h"

#include <QElapsedTimer>
#include <QTest>

namespace Wire {
QByteArray dword(quint32 v) {
    // Low byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    return QByteArray(b, 4);
}
QByteArray word(quint16 v) {
    const char b[2] = {char(v), char(v >> 8)};
    return QByteArray(b, 2);
}
QByteArray nt(const QByteArray& s) {
    return s + QByteArray(1, '\0');
}
quint32 dwordAt(const QByteArray& b, int at) {
    // Too few bytes read as 0, which a caller cannot tell from a stored zero.
    if (at + 4 > b.size())
        return 0;
    // The quint8 cast comes first because a plain char may be signed, and 0xFF would then widen to
    // 0xFFFFFFFF and swamp the other bytes.
    return quint32(quint8(b[at])) | quint32(quint8(b[at + 1])) << 8 |
           quint32(quint8(b[at + 2])) << 16 | quint32(quint8(b[at + 3])) << 24;
}
QByteArray bnet(quint8 id, const QByteArray& body) {
    // The length counts the four header bytes too, so an empty body travels as FF id 04 00.
    return QByteArray(1, char(0xFF)) + char(id) + word(quint16(body.size() + 4)) + body;
}
QByteArray bnls(quint8 id, const QByteArray& body) {
    return word(quint16(body.size() + 3)) + char(id) + body;
}
QByteArray chatEvent(quint32 id, quint32 flags, quint32 ping, const QByteArray& user,
                     const QByteArray& text) {
    // The twelve zero bytes after the ping put the user name at offset 24 of the body, 28 of the
    // frame.
    return bnet(0x0F, dword(id) + dword(flags) + dword(ping) + QByteArray(12, '\0') + nt(user) +
                          nt(text));
}
} // namespace Wire

FakePeer::FakePeer(Kind kind, const QString& address, quint16 port, QObject* parent)
    : QObject(parent), m_kind(kind) {
    // A failed listen, for instance on a port already in use, does not stop construction;
    // listening() tells the test.
    m_server.listen(QHostAddress(address), port);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            auto* c = new Conn;
            c->socket = s;
            // Taken before the append, so it is the new record's position. Nothing is removed from
            // the list, so the captured number stays valid.
            const int index = int(m_conns.size());
            m_conns.append(c);
            connect(s, &QTcpSocket::readyRead, this, [this, index] { onData(index); });
        }
    });
}

QTcpSocket* FakePeer::connection(int i) const {
    // With no connections, -1 resolves to -1 again, hence the lower bound check. A deleted socket
    // also gives null, through the QPointer.
    const int n = resolve(i);
    return n >= 0 && n < m_conns.size() ? m_conns[n]->socket.data() : nullptr;
}

void FakePeer::onData(int index) {
    Conn* c = m_conns[index];
    if (!c->socket)
        return;
    const QByteArray bytes = c->socket->readAll();
    c->raw += bytes;
    QList<QByteArray> out;
    if (m_kind == Kind::Raw) {
        out.append(bytes);
    } else {
        c->pending += bytes;
        // Looked at once per connection, on the first byte to arrive. A first byte other than 0x01
        // is kept and framed with the rest.
        if (m_kind == Kind::Bnet && !c->sawProtocolByte && !c->pending.isEmpty()) {
            c->sawProtocolByte = true;
            if (c->pending.front() == '\x01')
                c->pending.remove(0, 1);
        }
        while (true) {
            const int hdr = m_kind == Kind::Bnet ? 4 : 3;
            if (c->pending.size() < hdr)
                break;
            const int lenAt = m_kind == Kind::Bnet ? 2 : 0;
            const int len = quint8(c->pending[lenAt]) | quint8(c->pending[lenAt + 1]) << 8;
            // Such a length cannot move the loop forward; zero would remove nothing and spin for
            // good. All pending bytes are handed over as one frame, so the test still sees them.
            if (len < hdr) {
                out.append(c->pending);
                c->pending.clear();
                break;
            }
            // The frame is still arriving: with a length of 8 and 6 bytes here, they wait in
            // pending for the next readyRead.
            if (c->pending.size() < len)
                break;
            out.append(c->pending.left(len));
            c->pending.remove(0, len);
        }
    }
    // Delivery starts only after cutting is done, so pending is settled if a handler runs the
    // event loop. Each frame is stored first, so a handler already finds it in frames().
    for (const QByteArray& f : out) {
        c->frames.append(f);
        emit frameReceived(index, f);
        if (onFrame)
            onFrame(*this, index, f);
    }
}

QList<QByteArray> FakePeer::frames(int conn) const {
    const int n = resolve(conn);
    return n >= 0 && n < m_conns.size() ? m_conns[n]->frames : QList<QByteArray>();
}

QByteArray FakePeer::raw(int conn) const {
    const int n = resolve(conn);
    return n >= 0 && n < m_conns.size() ? m_conns[n]->raw : QByteArray();
}

// The id is byte 1 after the FF, or byte 2 after the BNLS length. Raw peers and frames too short
// give -1.
static int frameId(FakePeer::Kind kind, const QByteArray& f) {
    if (kind == FakePeer::Kind::Bnet)
        return f.size() > 1 ? quint8(f[1]) : -1;
    if (kind == FakePeer::Kind::Bnls)
        return f.size() > 2 ? quint8(f[2]) : -1;
    return -1;
}

QList<int> FakePeer::ids(int conn) const {
    QList<int> out;
    for (const QByteArray& f : frames(conn))
        out.append(frameId(m_kind, f));
    return out;
}

QByteArray FakePeer::lastFrame(int id, int conn) const {
    const QList<QByteArray> fs = frames(conn);
    for (qsizetype i = fs.size() - 1; i >= 0; --i)
        if (frameId(m_kind, fs[i]) == id)
            return fs[i];
    return {};
}

int FakePeer::count(int id, int conn) const {
    return int(ids(conn).count(id));
}

void FakePeer::send(const QByteArray& bytes, int conn) {
    // Without a live socket nothing is sent and no error is raised.
    if (QTcpSocket* s = connection(conn))
        s->write(bytes);
}

void FakePeer::sendBnet(quint8 id, const QByteArray& body, int conn) {
    send(Wire::bnet(id, body), conn);
}

void FakePeer::sendBnls(quint8 id, const QByteArray& body, int conn) {
    send(Wire::bnls(id, body), conn);
}

void FakePeer::closeConnection(int conn) {
    if (QTcpSocket* s = connection(conn))
        s->close();
}

bool FakePeer::waitForConnection(int n, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // qWait() runs the event loop, without which no connection would be accepted. Closed
    // connections still count towards n.
    while (connectionCount() < n && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return connectionCount() >= n;
}

bool FakePeer::waitForFrame(int id, int conn, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    // A frame that came before the call counts as well, so the wait may end at once.
    while (t.elapsed() < timeoutMs) {
        if (count(id, conn) > 0)
            return true;
        QTest::qWait(5);
    }
    // A last look, for a frame that came during the final qWait().
    return count(id, conn) > 0;
}

bool FakePeer::waitForFrames(int n, int conn, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (frames(conn).size() < n && t.elapsed() < timeoutMs)
        QTest::qWait(5);
    return frames(conn).size() >= n;
}
