#include "ui/frmMain.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvil"));
    QApplication::setApplicationVersion(QStringLiteral(QUORVIL_VERSION));
    // The program folder is where the program lives: its settings, Plugins/
    // and hash folders sit beside it.
    frmMain window(QDir(QApplication::applicationDirPath()).absolutePath());
    window.show();
    return QApplication::exec();
}
