// The network loops on their own, against real loopback peers that run on
// threads of their own with plain blocking sockets, so a window's thread that
// is busy cannot slow the peer down.
#include "LoopbackPeer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>
#include <thread>

using transport::Framing;
using transport::Stream;
using transport::Transport;

using namespace loopback;

class TransportTest : public QObject {
    Q_OBJECT

  private slots:
    // However the peer's bytes are split, whole packets come out, in order.
    void packetsComeWholeInOrder_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("piece"); // the peer writes this many bytes at a time
        QTest::addColumn<int>("packets");
        QByteArray small;
        for (quint32 i = 0; i < 300; ++i)
            small += numbered(0x0F, i);
        const QByteArray biggest = bnet(0x0F, QByteArray(65535 - 4, 'x'));
        QByteArray bnls;
        for (quint32 i = 0; i < 50; ++i)
            bnls += PacketWriter::FrameBnls(0x0E, QByteArray(int(i), 'b'));
        QTest::newRow("bnet in one write")
            << int(Framing::Bnet) << small << int(small.size()) << 300;
        QTest::newRow("bnet byte by byte") << int(Framing::Bnet) << small.left(80) << 1 << 10;
        QTest::newRow("bnet split at 3") << int(Framing::Bnet) << small << 3 << 300;
        QTest::newRow("bnet largest packets")
            << int(Framing::Bnet) << biggest + biggest + small.left(8) << 1000 << 3;
        QTest::newRow("bnls split at 2") << int(Framing::Bnls) << bnls << 2 << 50;
    }
    void packetsComeWholeInOrder() {
        QFETCH(int, framing);
        QFETCH(QByteArray, stream);
        QFETCH(int, piece);
        QFETCH(int, packets);
        Peer peer([&](int fd, int) {
            for (qsizetype at = 0; at < stream.size(); at += piece) {
                writeAll(fd, stream.mid(at, piece));
                if (piece < 8)
                    QThread::usleep(200); // every piece a read of its own
            }
            readSome(fd, 1, 3000); // until the other side closes
        });
        Transport t(1);
        Heard heard;
        Stream s(t, 0, heard.handlers());
        s.connectTo("127.0.0.1", peer.port, Framing(framing));
        QTRY_COMPARE_WITH_TIMEOUT(heard.received.size(), packets, 10000);
        QVERIFY(heard.connected);
        QVERIFY(!heard.elsewhere);
        QCOMPARE(heard.raw, stream);
        // Each packet kept is still what it was when it came, whatever came after it.
        QCOMPARE(heard.received.join(), stream);
        s.close();
    }

    // Keep-alives are answered by the network thread at once, even while the
    // window's thread is held inside a handler; the answers carry the ping's
    // own four bytes, and they never reach the window's thread.
    void keepAlivesAreAnsweredWhileTheWindowIsBusy() {
        std::atomic<bool> answered{false};
        QByteArray replies;
        Peer peer([&](int fd, int) {
            writeAll(fd, numbered(0x0F, 1));
            QThread::msleep(50);
            writeAll(fd, bnet(0x25, "\x11\x22\x33\x44") + bnet(0x00, {}) + numbered(0x0F, 2));
            replies = readSome(fd, 12);
            answered = true;
            readSome(fd, 1, 3000);
        });
        Transport t(1);
        Heard heard;
        bool answeredInside = false;
        Stream::Handlers h = heard.handlers();
        const auto record = h.received;
        h.received = [&](const QByteArray& b) {
            record(b);
            if (numberIn(b) != 1)
                return;
            // Held here: no event of this thread runs until the peer is answered.
            QElapsedTimer clock;
            clock.start();
            while (!answered && clock.elapsed() < 5000)
                QThread::msleep(5);
            answeredInside = answered;
        };
        Stream s(t, 0, h);
        s.connectTo("127.0.0.1", peer.port, Framing::Bnet);
        QTRY_COMPARE_WITH_TIMEOUT(heard.received.size(), 2, 8000);
        QVERIFY(answeredInside);
        QCOMPARE(replies, bnet(0x25, "\x11\x22\x33\x44") + bnet(0x00, {}));
        QCOMPARE(numberIn(heard.received[1]), 2u);
        s.close();
    }

    // A handler's writes wait to wake the loop until a few more deliveries
    // were handled or the pass ends, but never while the handler waits in an
    // event loop of its own (a modal box waiting for the peer's answer):
    // written from the handler of the connect, the line reaches the peer,
    // and its answer the handler, before the handler returns.
    void aHandlersWriteGoesOutWhileItWaitsInItsOwnEventLoop() {
        Peer peer([&](int fd, int) {
            const QByteArray asked = readSome(fd, 8, 5000);
            if (asked.size() == 8)
                writeAll(fd, numbered(0x0F, numberIn(asked) + 1));
            readSome(fd, 1, 3000);
        });
        Transport t(1);
        Heard heard;
        Stream* stream = nullptr;
        bool answeredInside = false;
        Stream::Handlers h = heard.handlers();
        h.connected = [&] {
            stream->send(numbered(0x0F, 41));
            QEventLoop wait;
            QTimer::singleShot(5000, &wait, &QEventLoop::quit);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
                if (!heard.received.isEmpty())
                    wait.quit();
            });
            poll.start(5);
            wait.exec();
            answeredInside = !heard.received.isEmpty();
        };
        Stream s(t, 0, h);
        stream = &s;
        s.connectTo("127.0.0.1", peer.port, Framing::Bnet);
        QTRY_COMPARE_WITH_TIMEOUT(heard.received.size(), 1, 8000);
        QVERIFY(answeredInside);
        QCOMPARE(numberIn(heard.received[0]), 42u);
        s.close();
    }

    // Many streams over two loops: each stream's packets reach its handler on
    // the window's thread in the order its peer sent them, and what the window
    // sends reaches each peer in the order it was sent, interleaved as it may.
    void everyStreamKeepsItsOrderBothWays() {
        constexpr int kStreams = 24;
        constexpr quint32 kPackets = 400;
        std::mutex lock;
        QList<bool> inOrder(kStreams, false);
        Peer peer(
            [&](int fd, int) {
                // Which stream this is, it learns from the first packet sent to it.
                const QByteArray first = readSome(fd, 8);
                const quint32 who = numberIn(first) >> 16;
                QByteArray all;
                for (quint32 i = 0; i < kPackets; ++i)
                    all += numbered(0x0F, who << 16 | i);
                // In uneven pieces, a few packets and a half at a time.
                for (qsizetype at = 0; at < all.size(); at += 8 * (1 + qsizetype(who) % 5) + 3)
                    writeAll(fd, all.mid(at, 8 * (1 + qsizetype(who) % 5) + 3));
                const QByteArray back = readSome(fd, 8 * qsizetype(kPackets - 1));
                bool ordered = back.size() == 8 * qsizetype(kPackets - 1);
                for (quint32 i = 1; ordered && i < kPackets; ++i)
                    ordered = numberIn(back.mid(8 * qsizetype(i - 1), 8)) == (who << 16 | i);
                std::lock_guard g(lock);
                if (who < kStreams)
                    inOrder[int(who)] = ordered;
            },
            kStreams);
        Transport t(2);
        std::vector<Heard> heard(kStreams);
        std::vector<std::unique_ptr<Stream>> streams;
        for (int i = 0; i < kStreams; ++i) {
            Stream::Handlers h = heard[size_t(i)].handlers();
            h.connected = [&, i] {
                heard[size_t(i)].connected = true;
                streams[size_t(i)]->send(numbered(0x0F, quint32(i) << 16));
            };
            const auto record = h.received;
            h.received = [&, i, record](const QByteArray& b) {
                record(b);
                // Answers go out from inside the handler, some in bursts.
                const quint32 n = numberIn(b) & 0xFFFF;
                if (n % 7 == 3)
                    return;
                for (quint32 k = n % 7 == 4 ? n - 1 : n; k <= n; ++k)
                    if (k > 0)
                        streams[size_t(i)]->send(numbered(0x0F, quint32(i) << 16 | k));
            };
            streams.push_back(std::make_unique<Stream>(t, i, h));
        }
        for (int i = 0; i < kStreams; ++i)
            streams[size_t(i)]->connectTo("127.0.0.1", peer.port, Framing::Bnet);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(heard.begin(), heard.end(),
                        [&](const Heard& h) { return h.received.size() == int(kPackets); }),
            20000);
        for (int i = 0; i < kStreams; ++i) {
            const Heard& h = heard[size_t(i)];
            QVERIFY(!h.elsewhere);
            for (quint32 k = 0; k < kPackets; ++k)
                QCOMPARE(numberIn(h.received[int(k)]), quint32(i) << 16 | k);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                std::lock_guard g(lock);
                return !inOrder.contains(false);
            }(),
            10000);
    }

    // Ends of a connection, and a peer that sends what cannot be framed.
    void endsAreTold() {
        // Nobody listens on a port just closed.
        quint16 closedPort = 0;
        {
            Peer nobody([](int, int) {});
            closedPort = nobody.port;
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(nobody.port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::close(fd);
        }
        Transport t(1);
        {
            Heard refused;
            Stream s(t, 0, refused.handlers());
            s.connectTo("127.0.0.1", closedPort, Framing::Bnet);
            QTRY_COMPARE(refused.failed, ECONNREFUSED);
            QCOMPARE(refused.reason, QByteArray("Connection refused"));
            QCOMPARE(s.state(), Stream::State::Unconnected);
        }
        {
            // Everything sent before the peer's close comes first.
            Peer peer([](int fd, int) { writeAll(fd, numbered(0x0F, 1) + numbered(0x0F, 2)); });
            Heard heard;
            Stream s(t, 0, heard.handlers());
            s.connectTo("localhost", peer.port, Framing::Bnet);
            QTRY_VERIFY(heard.closed);
            QCOMPARE(heard.received.size(), 2);
            QVERIFY(!s.isConnected());
        }
        {
            // A length below the header: said once, nothing after it, no crash.
            Peer peer([](int fd, int) {
                writeAll(fd, numbered(0x0F, 1) + QByteArray("\xff\x0f\x02\x00junkjunk", 12));
                readSome(fd, 1, 2000);
            });
            Heard heard;
            Stream s(t, 0, heard.handlers());
            s.connectTo("127.0.0.1", peer.port, Framing::Bnet);
            QTRY_VERIFY(heard.malformed);
            QCOMPARE(heard.received.size(), 1);
            s.close();
        }
        {
            // Our own close: what was sent before it still goes out, and
            // nothing the peer sends afterwards is told.
            QByteArray got;
            std::atomic<bool> done{false};
            Peer peer([&](int fd, int) {
                got = readSome(fd, 16);
                for (int i = 0; i < 50; ++i)
                    writeAll(fd, numbered(0x0F, 9));
                readSome(fd, 1, 1000);
                done = true;
            });
            Heard heard;
            Stream s(t, 0, heard.handlers());
            s.connectTo("127.0.0.1", peer.port, Framing::Bnet);
            QTRY_VERIFY(heard.connected);
            s.send(numbered(0x0F, 1));
            s.send(numbered(0x0F, 2));
            s.close();
            QTRY_VERIFY(done);
            QTest::qWait(50);
            QCOMPARE(got, numbered(0x0F, 1) + numbered(0x0F, 2));
            QVERIFY(heard.received.isEmpty() && !heard.closed);
        }
    }

    // A proxy's reply comes as it is; from then on the stream is framed.
    void rawUntilFramed() {
        const QByteArray reply("\x00\x5a\x00\x00\x00\x00\x00\x00", 8);
        Peer peer([&](int fd, int) {
            readSome(fd, 9);
            writeAll(fd, reply);
            readSome(fd, 1);
            writeAll(fd, numbered(0x0F, 7).left(5));
            QThread::msleep(20);
            writeAll(fd, numbered(0x0F, 7).mid(5));
            readSome(fd, 1, 3000);
        });
        Transport t(1);
        Heard heard;
        Stream::Handlers h = heard.handlers();
        Stream* self = nullptr;
        h.connected = [&] { self->send(QByteArray(9, '\x04')); };
        const auto record = h.received;
        h.received = [&](const QByteArray& b) {
            record(b);
            if (heard.received.size() == 1) {
                self->setFraming(Framing::Bnet);
                self->send("\x01");
            }
        };
        Stream s(t, 0, h);
        self = &s;
        s.connectTo("127.0.0.1", peer.port, Framing::Raw);
        QTRY_COMPARE_WITH_TIMEOUT(heard.received.size(), 2, 5000);
        QCOMPARE(heard.received[0], reply);
        QCOMPARE(heard.received[1], numbered(0x0F, 7));
        s.close();
    }
};

QTEST_GUILESS_MAIN(TransportTest)
#include "tst_transport.moc"
