/*
 * Gathers what the program knows about its own installation: GuidePath searches for a
 * documentation file relative to the executable, and Text builds the plain report of folders,
 * settings files and hashing library. The two are independent of each other, and neither keeps
 * state between calls.
 */
#include "About.h"

#include "Core.h"
#include "Startup.h"
#include "protocol/BNCSutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace About {

namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

QString GuidePath(const QString& file) {
    // Paths start from the executable's folder, not the working directory, so the result doesn't
    // depend on where the program was started from.
    const QDir bin(QCoreApplication::applicationDirPath());
    // Installed: <prefix>/bin and <prefix>/share/doc/quorvil, every guide
    // side by side; built in a folder of the source tree: the README at the
    // tree's top, the other guides in docs/.
    const QStringList places{
        bin.absoluteFilePath(QStringLiteral("../share/doc/quorvil/") + file),
        bin.absoluteFilePath(QStringLiteral("../share/doc/quorvil/docs/") + file),
        bin.absoluteFilePath(QStringLiteral("../") + file),
        bin.absoluteFilePath(QStringLiteral("../docs/") + file),
        bin.absoluteFilePath(QStringLiteral("../../") + file),
        bin.absoluteFilePath(QStringLiteral("../../docs/") + file)};
    // The first hit wins, so installed guides go before those of a source tree. A program in
    // /src/build finds README.md as /src/build/../README.md, which cleanPath shortens to
    // /src/README.md. A folder with the right name doesn't count.
    for (const QString& place : places)
        if (QFileInfo(place).isFile())
            return QDir::cleanPath(place);
    return {};
}

QString Text(Core& core) {
    const QString folder = core.programFolder;
    QStringList lines;
    lines << Startup::Caption() << QString();
    lines << QStringLiteral("Program folder: ") + Native(folder);
    lines << QStringLiteral("Settings files:");
    for (const char* file : {"Config.ini", "Users.ini", "Quorvil.ini"})
        lines << QStringLiteral("    ") + Native(core.pathOf(QString::fromLatin1(file)));
    lines << QStringLiteral("Plugins folder: ") + Native(core.pathOf(QStringLiteral("Plugins")));
    BNCSutil& hashing = core.hashing();
    // A library can load and still be unusable, so the middle branch is reached when loaded() is
    // true but HashingAvailable() is not. The two-argument arg() fills both places in one pass, so
    // a "%1" inside the library's path stays as it is.
    if (core.HashingAvailable() && hashing.loaded())
        lines << QStringLiteral("bncsutil: found, version %1 (%2); local hashing is available")
                     .arg(QString::fromLatin1(hashing.HashingVersionString()),
                          Native(hashing.libraryPath()));
    else if (hashing.loaded())
        lines << QStringLiteral("bncsutil: found, but older than 1.2.0; every bot uses BNLS");
    else
        lines << QStringLiteral("bncsutil: not found (libbncsutil.so); every bot uses BNLS");
    return lines.join(QLatin1Char('\n'));
}

} // namespace About
