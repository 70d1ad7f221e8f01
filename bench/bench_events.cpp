// How fast chat events go from the receive framing to the plugin: 200,000
// talk events for one bot, split as the network would deliver them, and the
// same number spread over 1000 bots in turn. The Recorder plugin only counts,
// so what is measured is the host. Prints events per second and how much of
// the time the late-bound member call takes.
#include <support/TestProgram.h>

#include <connection/SocketEvents.h>
#include <connection/modBNET.h>
#include <events/BnetBot.h>
#include <plugins/PluginObject.h>
#include <program/Core.h>
#include <protocol/PacketWriter.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>

#include <cstdio>

namespace {

// Feeds made-up talk packets to the program without a network and turns elapsed time into events
// per second. oneBot enters the receive path at ever later points, ending with the bare plugin
// call, so the gaps between its figures show what each layer costs. manyBots sends whole packets
// to many bots in two different orders. Both check delivery by the change in Recorder's running
// call count.
constexpr int kEvents = 200000;
constexpr int kBots = 1000;
// 1000 bots times 200 events is 200,000 again, the same load as kEvents.
constexpr int kPerBot = 200;
constexpr int kSegment = 1460; // bytes per arrival, one TCP segment's worth

// The flags 0x10, the ping 47 and the name alpha match the arguments of oneBot's direct call. The
// number in the text makes the length vary: the body is 50 bytes for n = 0 and 55 for a six-digit
// n.
QByteArray talkEvent(int n) {
    QByteArray body = PacketWriter::MakeDWORD(5) + PacketWriter::MakeDWORD(0x10) +
                      PacketWriter::MakeDWORD(47) + QByteArray(12, '\0') + "alpha" + '\0' +
                      "hello there, line " + QByteArray::number(n) + '\0';
    return PacketWriter::FrameBnet(0x0F, body);
}

// The symbol is looked up on the first call only, and a failed lookup is kept too: the count then
// reads 0 throughout.
quint64 recorderCount() {
    static auto fn = reinterpret_cast<quint64 (*)()>(
        QLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Recorder.dll"))
            .resolve("RecorderCallCount"));
    return fn ? fn() : 0;
}

// 200,000 events in 50,000,000 ns give 4,000,000 a second. A time of zero gives 0 rather than a
// division by zero.
double perSecond(qint64 count, qint64 ns) {
    return ns > 0 ? double(count) * 1e9 / double(ns) : 0;
}

// Sections are numbered from 1 without gaps, so the callers can use 1 to bots as bot ids.
QByteArray config(int bots) {
    QByteArray out;
    for (int i = 1; i <= bots; ++i)
        out += "[" + QByteArray::number(i) + "]\r\nUsername=bot" + QByteArray::number(i) +
               "\r\nPlugin=Recorder\r\n";
    return out;
}

void oneBot() {
    TestProgram program;
    program.installRecorder();
    program.writeFile(QStringLiteral("Config.ini"), config(1));
    Core& core = program.start();

    QByteArray stream;
    QList<QByteArray> packets;
    // Packets and stream are built before the timer starts. Both hold the same events, so the
    // later passes repeat the work of the first without the cutting into arrivals.
    for (int i = 0; i < kEvents; ++i) {
        packets << talkEvent(i);
        stream += packets.last();
    }

    // Whole path: framing, parse, dispatch, call.
    quint64 start = recorderCount();
    QElapsedTimer t;
    t.start();
    // The cuts ignore packet borders, so a packet can begin in one arrival and end in the next,
    // and the receive code has to join it. The last piece may be shorter. The copy that mid()
    // makes is part of the measured time.
    for (qsizetype at = 0; at < stream.size(); at += kSegment)
        SocketEvents::OnBnetData(core.net, 1, stream.mid(at, kSegment));
    const qint64 nsFull = t.nsecsElapsed();
    // The counter runs on over the whole process, so only the difference belongs to this pass. It
    // is taken here, before the later passes add their own calls.
    const quint64 delivered = recorderCount() - start;

    // From ParseBnetPacket on, the framing left out.
    t.restart();
    for (const QByteArray& p : packets)
        modBNET::ParseBnetPacket(core.net, p, 1);
    const qint64 nsParse = t.nsecsElapsed();

    // The dispatcher alone.
    qint16 id = 1;
    t.restart();
    for (const QByteArray& p : packets)
        core.chat.DispatchMessage(p, id);
    const qint64 nsDispatch = t.nsecsElapsed();

    // The late-bound call alone, with the arguments DispatchMessage would pass.
    const auto plugin = core.plugin(1);
    QByteArray user = "alpha", text = "hello there, line 1";
    qint32 flags = 0x10, ping = 47;
    t.restart();
    // The arguments are made once outside the loop, so neither parsing nor building strings is in
    // this time.
    for (int i = 0; i < kEvents; ++i)
        plugin->call<PluginContract::OnTalk>(id, user, flags, text, ping);
    const qint64 nsCall = t.nsecsElapsed();

    std::printf("one bot, %d talk events in %d-byte arrivals\n", kEvents, kSegment);
    std::printf("  delivered to the plugin     %llu\n", static_cast<unsigned long long>(delivered));
    std::printf("  framing..plugin             %10.0f events/s  (%.1f ms)\n",
                perSecond(kEvents, nsFull), double(nsFull) / 1e6);
    std::printf("  ParseBnetPacket..plugin     %10.0f events/s  (%.1f ms)\n",
                perSecond(kEvents, nsParse), double(nsParse) / 1e6);
    std::printf("  DispatchMessage..plugin     %10.0f events/s  (%.1f ms)\n",
                perSecond(kEvents, nsDispatch), double(nsDispatch) / 1e6);
    std::printf("  late-bound call alone       %10.0f calls/s   (%.1f ms)\n",
                perSecond(kEvents, nsCall), double(nsCall) / 1e6);
    // The two times come from separate passes, so this is an estimate: 10 ms of calls against 40
    // ms for the whole path prints 25.0 %.
    std::printf("  share of the late-bound call in the whole path: %.1f %%\n",
                nsFull > 0 ? 100.0 * double(nsCall) / double(nsFull) : 0.0);
}

void manyBots() {
    TestProgram program;
    program.installRecorder();
    program.writeFile(QStringLiteral("Config.ini"), config(kBots));
    Core& core = program.start();
    // With fewer bots loaded, the loops below would address ids that have no bot, and the rates
    // would not be for 1000.
    if (core.BotCount() != kBots) {
        std::printf("1000 bots: only %d loaded\n", int(core.BotCount()));
        return;
    }
    // One set of 200 packets serves all bots, so memory does not grow with their number.
    QList<QByteArray> packets;
    for (int i = 0; i < kPerBot; ++i)
        packets << talkEvent(i);

    quint64 start = recorderCount();
    QElapsedTimer t;
    t.start();
    // Each packet goes to a different bot than the one before, so a bot's data is touched again
    // only after 999 others.
    for (int round = 0; round < kPerBot; ++round)
        for (int bot = 1; bot <= kBots; ++bot)
            SocketEvents::OnBnetData(core.net, bot, packets[round]);
    const qint64 nsTurns = t.nsecsElapsed();
    const quint64 inTurns = recorderCount() - start;

    start = recorderCount();
    t.restart();
    // The same 200,000 packets with the loops swapped: each bot takes its 200 in a row. Only the
    // order differs, so a gap between the two rates is the price of changing bots.
    for (int bot = 1; bot <= kBots; ++bot)
        for (int round = 0; round < kPerBot; ++round)
            SocketEvents::OnBnetData(core.net, bot, packets[round]);
    const qint64 nsRuns = t.nsecsElapsed();
    const quint64 inRuns = recorderCount() - start;

    const int total = kBots * kPerBot;
    std::printf("%d bots x %d events, one packet per arrival\n", kBots, kPerBot);
    std::printf("  bots in turn (round robin)  %10.0f events/s  (%.1f ms, %llu delivered)\n",
                perSecond(total, nsTurns), double(nsTurns) / 1e6,
                static_cast<unsigned long long>(inTurns));
    std::printf("  bot after bot               %10.0f events/s  (%.1f ms, %llu delivered)\n",
                perSecond(total, nsRuns), double(nsRuns) / 1e6,
                static_cast<unsigned long long>(inRuns));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // Set before either run starts a program with the Recorder plugin.
    app.setProperty("recorder.count", true);
    oneBot();
    manyBots();
    return 0;
}
