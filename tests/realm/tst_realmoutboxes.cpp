// What waits for the realm's connections: every connection gets exactly what
// was meant for it, in the order it was meant, whether it came as its own
// bytes or through its channel's shared log, whether the kernel took it at
// once or the connection read late, and across entering and leaving channels.
// A connection that does not read is told of once it holds too much.

#include "src/Outboxes.h"
#include "src/Streams.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>
#include <vector>

using localrealm::Outboxes;
using localrealm::Streams;

namespace {

// Connected pair: `ours` goes to the Streams, the test reads the other end.
struct Pair {
    int ours = -1, theirs = -1;
    explicit Pair(int sendBuffer) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return;
        ours = fds[0];
        theirs = fds[1];
        ::fcntl(theirs, F_SETFL, ::fcntl(theirs, F_GETFL) | O_NONBLOCK);
        if (sendBuffer > 0)
            ::setsockopt(ours, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
    ~Pair() {
        if (theirs >= 0)
            ::close(theirs);
    }
};

// What every connection is owed, kept the plain way: a copy each.
struct Expected {
    std::map<int, QByteArray> bytes;
    std::map<int, QByteArray> channelOf;
    void add(int fd, const QByteArray& b) { bytes[fd] += b; }
    void share(const QByteArray& channel, const QByteArray& b, int except) {
        for (const auto& [fd, in] : channelOf)
            if (in == channel && fd != except)
                bytes[fd] += b;
    }
};

QByteArray piece(QRandomGenerator& random, int number) {
    // A few bytes to a few kilobytes, numbered so a misplaced one shows where.
    const int size = int(random.bounded(1, 3000));
    QByteArray b = "<" + QByteArray::number(number) + ">";
    b += QByteArray(size, char('a' + number % 26));
    return b;
}

} // namespace

class TestRealmOutboxes : public QObject {
    Q_OBJECT

  private slots:
    void everyoneGetsWhatWasMeantInOrder_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("sendBuffer"); // 0: the system's
        QTest::addColumn<bool>("readWhileSending");
        QTest::addColumn<int>("helpers"); // threads that share a flush of everyone
        QTest::newRow("kernel takes it all, read as it comes") << 1u << 0 << true << 0;
        QTest::newRow("small buffers, read as it comes") << 2u << 4096 << true << 0;
        // Nothing is read until the end: the logs hold it behind the slowest reader.
        QTest::newRow("small buffers, read at the end") << 3u << 4096 << false << 0;
        QTest::newRow("small buffers, read at the end, other seed") << 4u << 8192 << false << 0;
        QTest::newRow("helpers, read as it comes") << 5u << 4096 << true << 2;
        QTest::newRow("helpers, read at the end") << 6u << 4096 << false << 3;
    }
    void everyoneGetsWhatWasMeantInOrder() {
        QFETCH(quint32, seed);
        QFETCH(int, sendBuffer);
        QFETCH(bool, readWhileSending);
        QFETCH(int, helpers);
        std::vector<std::unique_ptr<Pair>> pairs;
        Outboxes* boxes = nullptr;
        Streams streams([](int, const char*, qsizetype) {}, [](int) {},
                        [&](int fd) { boxes->writable(fd); });
        std::set<int> overflowed;
        Outboxes outboxes(
            streams, 64 * 1024 * 1024, [&](int fd) { overflowed.insert(fd); }, helpers, 1);
        boxes = &outboxes;
        for (int i = 0; i < 4; ++i) {
            pairs.push_back(std::make_unique<Pair>(sendBuffer));
            QVERIFY(streams.add(pairs.back()->ours));
            outboxes.open(pairs.back()->ours);
        }
        const QByteArray channels[] = {"hall", "den"};
        Expected expected;
        std::map<int, QByteArray> got;
        const auto readAll = [&] {
            char buffer[65536];
            for (const auto& p : pairs)
                for (ssize_t n; (n = ::read(p->theirs, buffer, sizeof buffer)) > 0;)
                    got[p->ours].append(buffer, n);
        };
        QRandomGenerator random(seed);
        for (int step = 0; step < 600; ++step) {
            const int fd = pairs[random.bounded(4u)]->ours;
            const QByteArray channel = channels[random.bounded(2u)];
            const QByteArray bytes = piece(random, step);
            switch (random.bounded(10u)) {
            case 0:
                outboxes.add(fd, bytes);
                expected.add(fd, bytes);
                break;
            case 1:
                outboxes.enter(fd, channel);
                expected.channelOf[fd] = channel;
                break;
            case 2:
                outboxes.leave(fd);
                expected.channelOf.erase(fd);
                break;
            case 3:
                if (random.bounded(2u))
                    outboxes.flush(fd);
                else
                    outboxes.flushSoon(fd);
                break;
            case 4:
                outboxes.flushAll();
                break;
            case 5: // a line its sender does not get back
                outboxes.share(channel, bytes, fd);
                expected.share(channel, bytes, fd);
                break;
            default:
                outboxes.share(channel, bytes);
                expected.share(channel, bytes, -1);
            }
            if (readWhileSending && step % 50 == 0) {
                readAll();
                QCoreApplication::processEvents();
            }
        }
        // The rest goes out when asked, and what the kernel did not take when it can.
        for (const auto& p : pairs)
            outboxes.flush(p->ours);
        outboxes.flushAll();
        QElapsedTimer t;
        t.start();
        const auto owedAll = [&] {
            for (const auto& p : pairs)
                if (got[p->ours].size() < expected.bytes[p->ours].size())
                    return false;
            return true;
        };
        while (!owedAll() && t.elapsed() < 10000) {
            readAll();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            outboxes.flushAll();
        }
        for (const auto& p : pairs) {
            QCOMPARE(got[p->ours].size(), expected.bytes[p->ours].size());
            QVERIFY2(got[p->ours] == expected.bytes[p->ours],
                     qPrintable(QStringLiteral("connection %1 got other bytes").arg(p->ours)));
            QCOMPARE(outboxes.pending(p->ours), 0);
        }
        QVERIFY(overflowed.empty());
    }

    void aConnectionThatDoesNotReadIsToldOfAndTheOthersGoOn() {
        Pair slow(4096), quick(4096);
        Outboxes* boxes = nullptr;
        Streams streams([](int, const char*, qsizetype) {}, [](int) {},
                        [&](int fd) { boxes->writable(fd); });
        std::vector<int> overflowed;
        Outboxes outboxes(streams, 256 * 1024, [&](int fd) { overflowed.push_back(fd); });
        boxes = &outboxes;
        for (const Pair* p : {&slow, &quick}) {
            QVERIFY(streams.add(p->ours));
            outboxes.open(p->ours);
            outboxes.enter(p->ours, "hall");
        }
        QByteArray sent, got;
        char buffer[65536];
        for (int i = 0; i < 200 && overflowed.empty(); ++i) {
            const QByteArray bytes(4096, char('a' + i % 26));
            sent += bytes;
            outboxes.share("hall", bytes);
            outboxes.flushAll();
            for (ssize_t n; (n = ::read(quick.theirs, buffer, sizeof buffer)) > 0;)
                got.append(buffer, n);
            QCoreApplication::processEvents();
        }
        QCOMPARE(overflowed, std::vector<int>{slow.ours});
        // The one cut off no longer holds the channel back.
        outboxes.close(slow.ours);
        const QByteArray last(4096, 'z');
        sent += last;
        outboxes.share("hall", last);
        outboxes.flushAll();
        QElapsedTimer t;
        t.start();
        while (got.size() < sent.size() && t.elapsed() < 5000) {
            for (ssize_t n; (n = ::read(quick.theirs, buffer, sizeof buffer)) > 0;)
                got.append(buffer, n);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            outboxes.flushAll();
        }
        QVERIFY(got == sent);
        QCOMPARE(outboxes.pending(quick.ours), 0);
    }
};

QTEST_GUILESS_MAIN(TestRealmOutboxes)
#include "tst_realmoutboxes.moc"
