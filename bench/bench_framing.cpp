// Framing throughput: 50 MB of small packets of mixed sizes fed in chunks of
// 1 byte, 1460 bytes and 1 MiB. Packets are taken off by offset, so the cost
// per byte does not depend on how much one arrival holds.
#include <support/TestProgram.h>

#include <connection/SocketEvents.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qsizetype total = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50 * 1000 * 1000;
    TestProgram p;
    p.writeFile("Config.ini", "[1]\r\nUsername=f\r\n");
    Core& core = p.start();

    // SID_NULL packets with bodies of 0..200 bytes: handled, answered into a
    // closed socket (dropped), so the loop itself is what is measured.
    QByteArray stream;
    stream.reserve(total + 256);
    QRandomGenerator rng(42);
    qsizetype packets = 0;
    while (stream.size() < total) {
        const int body = int(rng.bounded(201));
        stream += char(0xFF);
        stream += char(0x00);
        stream += char((body + 4) & 0xFF);
        stream += char((body + 4) >> 8);
        stream += QByteArray(body, 'x');
        ++packets;
    }
    std::printf("%lld packets, %.1f MB\n", qlonglong(packets), double(stream.size()) / 1e6);

    double mbps[3] = {};
    const qsizetype chunks[3] = {1, 1460, 1 << 20};
    for (int k = 0; k < 3; ++k) {
        const qsizetype chunk = chunks[k];
        // One byte at a time is slow by nature; a tenth of the stream shows its rate.
        const qsizetype feed = chunk == 1 ? stream.size() / 10 : stream.size();
        QElapsedTimer t;
        t.start();
        for (qsizetype at = 0; at < feed; at += chunk)
            SocketEvents::OnBnetData(core.net, 1, stream.mid(at, std::min(chunk, feed - at)));
        const double s = double(t.nsecsElapsed()) / 1e9;
        mbps[k] = double(feed) / 1e6 / s;
        std::printf("chunks of %8lld bytes: %8.1f MB/s\n", qlonglong(chunk), mbps[k]);
        core.net.connection(1)->close(BotLink::Bnet); // the next round starts from nothing
    }
    std::printf("1 MiB chunks vs 1460-byte chunks, time per byte: %.2f (goal: at most 1.5)\n",
                mbps[1] / mbps[2]);
    return 0;
}
