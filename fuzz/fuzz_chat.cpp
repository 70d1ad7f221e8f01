// Feeds arbitrary bytes, as a hostile Battle.net server could send them,
// through the receive framing, the chat-phase packet handlers and the chat
// event dispatcher, into an in-process plugin that checks what it is given.
// Any crash, sanitizer report or broken invariant is a finding.
#include "FuzzCore.h"

#include "host/events/BnetBot.h"
#include "host/plugins/PluginObject.h"
#include "host/program/Core.h"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

int calls = 0;

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

// Every member checks the bot it is called for and that the texts were cut
// at their zero byte; one call per chat event is counted.
class FuzzPlugin : public QObject {
    Q_OBJECT
  public:
    Q_INVOKABLE bool ShowDialog(qint16&) { return true; }
    Q_INVOKABLE bool LoadForm(qint16&) { return true; }
    Q_INVOKABLE bool OnMeTalk(qint16& id, QByteArray u, QByteArray m) { return texts(id, u, m); }
    Q_INVOKABLE bool OnUser(qint16& id, QByteArray u, int, QByteArray m, int) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnJoin(qint16& id, QByteArray u, int, QByteArray m, int) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnLeave(qint16& id, QByteArray u, int) { return event(id, u, {}); }
    Q_INVOKABLE bool OnWhisperFrom(qint16& id, QByteArray u, int, QByteArray m) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnTalk(qint16& id, QByteArray u, int, QByteArray m, int) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnChannel(qint16& id, QByteArray c, int) { return event(id, {}, c); }
    Q_INVOKABLE bool OnFlags(qint16& id, QByteArray u, int, QByteArray m, int) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnWhisperTo(qint16& id, QByteArray u, int, QByteArray m, int) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnInfo(qint16& id, QByteArray m) { return event(id, {}, m); }
    Q_INVOKABLE bool OnError(qint16& id, QByteArray m) { return event(id, {}, m); }
    Q_INVOKABLE bool OnEmote(qint16& id, QByteArray u, int, QByteArray m) {
        return event(id, u, m);
    }
    Q_INVOKABLE bool OnUnknown(qint16& id, QByteArray m) { return event(id, {}, m); }
    Q_INVOKABLE bool OnProfile(QVariant& id, QVariant& a, QVariant& s, QVariant& l, QVariant& d) {
        check(id.toInt() == 1);
        for (const QVariant* v : {&a, &s, &l, &d})
            check(!v->toByteArray().contains('\0'));
        return true;
    }

  private:
    static bool texts(qint16 id, const QByteArray& u, const QByteArray& m) {
        check(id == 1);
        check(!u.contains('\0') && !m.contains('\0'));
        return true;
    }
    static bool event(qint16& id, const QByteArray& u, const QByteArray& m) {
        ++calls;
        return texts(id, u, m);
    }
};

namespace {

// One bot in chat with the checking plugin, put back as it was after every
// input (see FuzzCore.h), its console emptied.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<Core> core;
    FuzzCore::Fresh fresh;

    World() {
        core = std::make_unique<Core>(dir.path(), nullptr);
        Core& c = *core;
        FuzzCore::refuseEveryConnect(c.net);
        c.bot(1).Username = "fuzz";
        c.bot(1).Home = "Home";
        c.botList.appendRow(0, "fuzz", "127.0.0.1", "Fuzz");
        c.setRowToBot(1, 1);
        c.setBotToRow(1, 1);
        c.tray.create(1, "fuzz");
        c.plugins.set(1, std::make_shared<PluginObject>(new FuzzPlugin, "Fuzz", nullptr));
        c.net.create(1);
        c.console.setDiscarding(true); // see FuzzCore.h
        fresh = FuzzCore::freshOf(c, 1);
    }
};

World& world() {
    static int argc = 1;
    static char name[] = "fuzz_chat";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static World w;
    return w;
}

// The ids the chat phase handles, and one it does not.
constexpr quint8 kIds[] = {0x0F, 0x0A, 0x26, 0x19, 0x15, 0x46, 0x0B, 0x2D, 0x2E, 0x65, 0x44};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = world();
    Core& core = *w.core;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    // The dispatcher on the raw bytes: exactly one member call.
    calls = 0;
    qint16 id = 1;
    core.chat.DispatchMessage(input, id);
    check(calls == 1 && id == 1);

    // One packet of a chosen chat-phase id, its length field as given.
    if (size >= 1) {
        QByteArray packet = input;
        packet[0] = char(0xFF);
        if (packet.size() >= 2)
            packet[1] = char(kIds[quint8(input[1]) % sizeof kIds]);
        modBNET::ParseBnetPacket(core.net, packet, 1);
        check(core.net.packet.contents().isEmpty());
    }

    // The bytes as a stream of arrivals through the framing.
    const qsizetype cut = size ? qsizetype(data[0]) % (input.size() + 1) : 0;
    SocketEvents::OnBnetData(core.net, 1, input.left(cut));
    SocketEvents::OnBnetData(core.net, 1, input.mid(cut));
    check(core.net.packet.contents().isEmpty());
    if (BotConnection* l = core.net.connection(1))
        check(l->bnetInput().waiting() >= 0 &&
              l->bnetInput().waiting() <= l->bnetInput().buffered());

    QCoreApplication::processEvents();
    FuzzCore::putBack(core, 1, w.fresh);
    core.console.clear();
    return 0;
}

#include "fuzz_chat.moc"
