// A flood, and many floods at once, that the window's thread does not keep
// up with: the backlog limits of the network loops.
#include "LoopbackPeer.h"

#include <QTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

using namespace loopback;
using transport::Framing;
using transport::Stream;
using transport::Transport;

class BacklogTest : public QObject {
    Q_OBJECT

  private slots:
    // A flood the window's thread does not keep up with waits in the kernel
    // and on the sender, not in this process; it all arrives once the window
    // catches up, in order.
    void aFloodWaitsOnTheSender() {
        constexpr qsizetype kTotal = 48 * 1024 * 1024;
        const QByteArray one = bnet(0x0F, QByteArray(1020, 'f'));
        std::atomic<qsizetype> written{0};
        Peer peer([&](int fd, int) {
            QByteArray block;
            while (block.size() < 1024 * 1024)
                block += one;
            for (qsizetype at = 0; at < kTotal; at += block.size()) {
                if (!writeAll(fd, block))
                    return;
                written += block.size();
            }
            readSome(fd, 1, 3000);
        });
        Transport t(1);
        Heard heard;
        qsizetype got = 0;
        qsizetype writtenWhileHeld = 0;
        Stream::Handlers h = heard.handlers();
        h.received = [&](const QByteArray& b) {
            if (got == 0) {
                QThread::msleep(1500); // the window's thread, busy elsewhere
                writtenWhileHeld = written;
            }
            if (b != one)
                heard.malformed = true;
            got += b.size();
        };
        Stream s(t, 0, h);
        s.connectTo("127.0.0.1", peer.port, Framing::Bnet);
        QTRY_COMPARE_WITH_TIMEOUT(got, kTotal, 60000);
        QVERIFY(!heard.malformed);
        // The backlog, the loop's one read and the two sockets' kernel buffers.
        QVERIFY2(writtenWhileHeld < kTotal / 2, qPrintable(QString::number(writtenWhileHeld)));
        s.close();
    }

    // Many streams of one loop flood a window's thread that is behind: the
    // loop's backlog fills over and over, streams stop and go on in turns,
    // and every stream still gets all it was sent, in order: none is left
    // waiting for a word to go on that never comes.
    void streamsThatWaitedForTheLoopAllGoOn() {
        constexpr int kStreams = 24;
        constexpr quint32 kPackets = 3000; // 3 MB to each stream, 72 MB in all
        Peer peer(
            [&](int fd, int) {
                const quint32 who = numberIn(readSome(fd, 8));
                QByteArray all;
                for (quint32 i = 0; i < kPackets; ++i)
                    all += bnet(0x0F, QByteArray(reinterpret_cast<const char*>(&i), 4) +
                                          QByteArray(1016, char('a' + who % 26)));
                writeAll(fd, all);
                readSome(fd, 1, 30000);
            },
            kStreams);
        Transport t(1);
        std::vector<quint32> next(kStreams, 0);
        bool disordered = false;
        std::vector<std::unique_ptr<Stream>> streams;
        for (int i = 0; i < kStreams; ++i) {
            Stream::Handlers h;
            h.connected = [&, i] { streams[size_t(i)]->send(numbered(0x0F, quint32(i))); };
            h.received = [&, i](const QByteArray& b) {
                disordered = disordered || numberIn(b) != next[size_t(i)] || b.size() != 1024;
                // Now and then the window's thread is busy elsewhere for a while.
                if (++next[size_t(i)] % 500 == 1)
                    QThread::msleep(20);
            };
            streams.push_back(std::make_unique<Stream>(t, 0, h));
        }
        for (int i = 0; i < kStreams; ++i)
            streams[size_t(i)]->connectTo("127.0.0.1", peer.port, Framing::Bnet);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(next.begin(), next.end(), [](quint32 n) { return n == kPackets; }), 60000);
        QVERIFY(!disordered);
        for (std::unique_ptr<Stream>& s : streams)
            s->close();
    }
};

QTEST_GUILESS_MAIN(BacklogTest)
#include "tst_backlog.moc"
