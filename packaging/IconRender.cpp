// Writes the program's emblem, exactly as its windows show it, as the PNG
// files of a hicolor icon theme: <out>/hicolor/<n>x<n>/apps/<name>.png.
#include "ui/ClientIcons.h"

#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>

#include <cstdio>

// Returns 2 for wrong arguments and 1 at the first file that cannot be written, leaving earlier
// ones in place.
int main(int argc, char** argv) {
    // Pixmaps need the application object, so it comes before the icon.
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: quorvil_icons OUTPUT_FOLDER ICON_NAME\n");
        return 2;
    }
    const QIcon icon = ClientIcons::WindowIcon();
    for (const QSize& size : icon.availableSizes()) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%3/apps")
                                   .arg(args[1])
                                   .arg(size.width())
                                   .arg(size.height());
        const QString file = folder + QLatin1Char('/') + args[2] + QStringLiteral(".png");
        const QPixmap pixmap = icon.pixmap(size);
        // An icon may hand back a pixmap of another size than asked for; checking it keeps, say,
        // the 48x48 folder to images of exactly 48 by 48.
        if (!QDir().mkpath(folder) || pixmap.size() != size || !pixmap.save(file, "PNG")) {
            std::fprintf(stderr, "quorvil_icons: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
