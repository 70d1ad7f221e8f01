#include "ui/frmMain.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    // Thousands of bots mean thousands of sockets: Qt's own event dispatcher
    // handles them at about twice the pace of the GLib one.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvil"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVIL_VERSION));
    // The program folder is where the program lives: its settings, Plugins/
    // and hash folders sit beside it.
    frmMain window(QDir(QApplication::applicationDirPath()).absolutePath());
    window.show();
    return QApplication::exec();
}
