// The realm's own socket set: what the kernel does not take at once goes out
// later, whole and in order; a peer's close is told once; a stream closed from
// inside its reader is heard of no more.

#include "src/Streams.h"

#include <QElapsedTimer>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

using localrealm::Streams;

namespace {

// Connected pair: `ours` goes to the Streams, the test keeps the other end.
struct Pair {
    int ours = -1, theirs = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            ours = fds[0];
            theirs = fds[1];
            ::fcntl(theirs, F_SETFL, ::fcntl(theirs, F_GETFL) | O_NONBLOCK);
        }
    }
    ~Pair() {
        if (theirs >= 0)
            ::close(theirs);
    }
};

QByteArray pattern(qsizetype size, int seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 7 + seed) & 0xFF);
    return b;
}

} // namespace

class TestRealmStreams : public QObject {
    Q_OBJECT

  private slots:
    void outputTheKernelCannotTakeGoesOutLaterInOrder() {
        Pair pair;
        int closes = 0;
        Streams streams([](int, const char*, qsizetype) {}, [&](int) { ++closes; });
        QVERIFY(streams.isValid());
        QVERIFY(streams.add(pair.ours));
        // Far more than a socket buffer holds, in pieces, so some wait in the set.
        QByteArray sent;
        for (int piece = 0; piece < 16; ++piece) {
            const QByteArray bytes = pattern(256 * 1024, piece);
            sent += bytes;
            streams.write(pair.ours, bytes);
        }
        QVERIFY(streams.pending(pair.ours) > 0);

        QByteArray got;
        char buffer[65536];
        QElapsedTimer t;
        t.start();
        while (got.size() < sent.size() && t.elapsed() < 10000) {
            const ssize_t n = ::read(pair.theirs, buffer, sizeof buffer);
            if (n > 0)
                got.append(buffer, n);
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCOMPARE(got.size(), sent.size());
        QVERIFY(got == sent);
        QCOMPARE(streams.pending(pair.ours), 0);
        QCOMPARE(closes, 0);
    }

    void readsInOrderAndTellsAPeersCloseOnce() {
        Pair pair;
        QByteArray got;
        std::vector<int> closed;
        Streams streams([&](int, const char* data, qsizetype size) { got.append(data, size); },
                        [&](int fd) { closed.push_back(fd); });
        QVERIFY(streams.add(pair.ours));
        QCOMPARE(streams.count(), 1);
        QCOMPARE(::write(pair.theirs, "one ", 4), 4);
        QCOMPARE(::write(pair.theirs, "two", 3), 3);
        ::close(std::exchange(pair.theirs, -1));
        QTRY_COMPARE(closed.size(), size_t(1));
        QCOMPARE(got, QByteArray("one two"));
        QCOMPARE(closed.front(), pair.ours);
        QCOMPARE(streams.count(), 0);
        // Writing to what is gone is no error and keeps nothing.
        QCOMPARE(streams.write(pair.ours, QByteArray("late")), 0);
        QTest::qWait(50);
        QCOMPARE(closed.size(), size_t(1));
    }

    void aStreamAbortedByItsReaderIsHeardOfNoMore() {
        Pair pair;
        Streams* self = nullptr;
        int reads = 0, closes = 0;
        Streams streams(
            [&](int fd, const char*, qsizetype) {
                ++reads;
                self->abort(fd);
            },
            [&](int) { ++closes; });
        self = &streams;
        QVERIFY(streams.add(pair.ours));
        QCOMPARE(::write(pair.theirs, "first", 5), 5);
        QTRY_COMPARE(reads, 1);
        // The abort closed our end: the peer sees the end of the stream.
        char c;
        QTRY_COMPARE(::read(pair.theirs, &c, 1), ssize_t(0));
        ::send(pair.theirs, "more", 4, MSG_NOSIGNAL);
        QTest::qWait(50);
        QCOMPARE(reads, 1);
        QCOMPARE(closes, 0);
        QCOMPARE(streams.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRealmStreams)
#include "tst_realmstreams.moc"
