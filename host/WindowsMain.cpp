// The windows' side of the program: built into libquorvil_windows.so, which
// the program loads only when it shows windows (see WindowsEntry.h).

#include "WindowsEntry.h"

#include "program/Core.h"
#include "program/Launch.h"
#include "program/Startup.h"
#include "ui/ClientIcons.h"
#include "ui/WidgetDoor.h"
#include "ui/frmMain.h"
#include "uisupport/Look.h"
#include "web/WebService.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <memory>

#ifndef QUORVIL_APP_ID
#define QUORVIL_APP_ID "org.quorvil.Quorvil"
#endif

extern "C" {

Q_DECL_EXPORT QCoreApplication* quorvil_windows_application(int* argc, char** argv) {
    auto* app = new QApplication(*argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVIL_APP_ID));
    return app;
}

Q_DECL_EXPORT void quorvil_windows_refuse(const char* utf8Text) {
    // Nobody sees a box on the offscreen platform; the caller has said it on stderr.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Quorvil"), QString::fromUtf8(utf8Text));
}

Q_DECL_EXPORT int quorvil_windows_run(const Launch* launch) {
    ProgramFolder::Prepare(*launch);
    // One look for every window, the plugins' ones made during start-up too.
    Look::Apply(ClientIcons::WindowIcon());
    // The program first, then its windows: start-up loads every setting and
    // bot the windows show. A message before the main window is up has no parent.
    std::unique_ptr<frmMain> window;
    WidgetDoor door([&window] { return window ? window->messageParent() : nullptr; });
    Core core(launch->folder, &door);
    Startup::Startup(core);
    // The web page too, when Quorvil.ini asks for it beside the windows.
    std::unique_ptr<WebService> web = WebService::StartIfEnabled(core, /*headless=*/false);
    window = std::make_unique<frmMain>(core);
    window->show();
    if (launch->connectAll) {
        QTimer::singleShot(0, window.get(), [&window] {
            if (QAction* connectAll = window->action(QStringLiteral("Connect All")))
                connectAll->trigger();
        });
    }
    const int status = QApplication::exec();
    // The page and the windows point into the core: they go first.
    web.reset();
    window.reset();
    return status;
}

} // extern "C"
