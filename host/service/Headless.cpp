#include "Headless.h"

#include "ConsoleOut.h"
#include "Reload.h"
#include "Signals.h"

#include "connection/Disconnect.h"
#include "console/MessageDoor.h"
#include "program/Commands.h"
#include "program/Core.h"
#include "program/Launch.h"
#include "program/PluginHost.h"
#include "program/Startup.h"
#include "web/WebService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace Headless {

namespace {

// Nobody is there to press OK: a modal message becomes a console line.
class ConsoleDoor : public MessageDoor {
  public:
    Console* console = nullptr;
    void show(Icon icon, const QString& text) override {
        if (console)
            console->ConsolePrint(text, icon == Icon::Error ? Colors::Red : Colors::Yellow);
        else
            std::fprintf(stderr, "quorvil: %s\n", qPrintable(text));
    }
};

ConsoleOut::Options outputOptions(Core& core) {
    ConsoleOut::Options o;
    o.out = stdout;
    o.colour = ::isatty(STDOUT_FILENO) && qEnvironmentVariableIsEmpty("NO_COLOR");
    o.logPath = core.pathOf(QStringLiteral("Quorvil.log"));
    const QString ini = core.pathOf(QStringLiteral("Quorvil.ini"));
    QByteArray v;
    bool ok = false;
    if (core.ini.read(ini, "Service", "LogMaxKB", &v)) {
        const qint64 kb = v.trimmed().toLongLong(&ok);
        if (ok && kb >= 16)
            o.logMaxBytes = kb * 1024;
    }
    if (core.ini.read(ini, "Service", "LogKeep", &v)) {
        const int keep = v.trimmed().toInt(&ok);
        if (ok && keep >= 0 && keep <= 99)
            o.logKeep = keep;
    }
    return o;
}

// Every bot disconnected and the files written out, before the deadline.
void stop(Core& core, ConsoleOut& out) {
    // Past the deadline whatever still runs is cut short: the settings files
    // are only ever replaced whole, so nothing half-written stays behind.
    ::alarm(kStopWithinSeconds);
    core.net.tmrConQueue.stop();
    core.net.tmrAutoRC.stop();
    Disconnect::DisconnectAll(core.net);
    // The sockets' last bytes and the closes go out.
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    core.console.ConsolePrint(QStringLiteral("Quorvil has stopped."), Colors::Yellow);
    out.flush();
}

} // namespace

int Run(const Launch& launch) {
    ProgramFolder::Prepare(launch);
    PluginHost::SetWindowless(true);
    ConsoleDoor door;
    Core core(launch.folder, &door);
    door.console = &core.console;
    // Quorvil.ini is read by start-up; the output's own keys are read here
    // first, so start-up's lines are already written out.
    core.loadProgramSettings();
    ConsoleOut out(core, outputOptions(core));
    Signals unixSignals;
    if (!unixSignals.installed())
        core.console.ConsolePrint(QStringLiteral("The signal handlers could not be set up."),
                                  Colors::Red);

    Startup::Startup(core);
    core.console.ConsolePrint(Startup::Caption() + QStringLiteral(" runs without windows in ") +
                                  launch.folder + u'.',
                              Colors::Green);
    std::unique_ptr<WebService> web = WebService::StartIfEnabled(core, /*headless=*/true);

    int ending = 0;
    QObject::connect(&unixSignals, &Signals::terminate, &core, [&ending](int number) {
        if (ending)
            return;
        ending = number;
        QCoreApplication::quit();
    });
    QObject::connect(&unixSignals, &Signals::hangup, &core, [&core, &web] {
        core.console.ConsolePrint(QStringLiteral("SIGHUP: reading Config.ini again."),
                                  Colors::Yellow);
        Reload::ApplyConfig(core);
        if (web)
            web->reloaded();
    });

    // A service keeps its bots online: all connect now, and a bot that
    // drops is tried again by the reconnection walk.
    Disconnect::SetAutoConnect(core.net, true);
    Commands::ConnectAll(core);

    const int status = QCoreApplication::exec();
    core.console.ConsolePrint(
        QStringLiteral("%1: disconnecting every bot and stopping.")
            .arg(QString::fromLatin1(ending == SIGINT ? "SIGINT" : "SIGTERM")),
        Colors::Yellow);
    web.reset(); // the pages' sockets close first
    stop(core, out);
    return status;
}

} // namespace Headless
