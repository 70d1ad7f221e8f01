#include "Launch.h"

#include "PluginHost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#ifndef QUORVIL_PLUGINS_FROM_BIN
#define QUORVIL_PLUGINS_FROM_BIN "../lib/quorvil/Plugins"
#endif

namespace ProgramFolder {

namespace {

bool isBuildFolder(const QString& dir) {
    return QFileInfo::exists(dir + QStringLiteral("/CMakeCache.txt"));
}

// The per-user folder of an installed program, by the XDG base directory
// rules: a relative $XDG_DATA_HOME is to be ignored.
QString userFolder() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/Quorvil"));
}

} // namespace

bool IsInstalled(const QString& exeDir) {
    return !isBuildFolder(exeDir) &&
           QFileInfo(exeDir + QStringLiteral("/" QUORVIL_PLUGINS_FROM_BIN)).isDir();
}

QString SharedPlugins(const QString& exeDir) {
    return IsInstalled(exeDir)
               ? QDir::cleanPath(exeDir + QStringLiteral("/" QUORVIL_PLUGINS_FROM_BIN))
               : QString();
}

QString Choose(const QString& given, const QString& exeDir) {
    if (!given.isEmpty())
        return QDir(given).absolutePath();
    if (QFileInfo::exists(exeDir + QStringLiteral("/Config.ini")) || isBuildFolder(exeDir) ||
        !IsInstalled(exeDir))
        return exeDir;
    return userFolder();
}

bool MakePrivate(const QString& dir, QString* why) {
    const QFileInfo info(dir);
    if (info.exists()) {
        if (!info.isDir()) {
            *why = QStringLiteral("it is not a folder");
            return false;
        }
        return true;
    }
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) {
        *why = QStringLiteral("%1 cannot be made").arg(parent);
        return false;
    }
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 || ::chmod(path.constData(), 0700) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

void Prepare(const Launch& launch) {
    QString why;
    // The user's own plugins go in a Plugins/ of the program folder; an
    // installed program offers the place from the first start on.
    if (launch.folder != launch.exeDir)
        MakePrivate(launch.folder + QStringLiteral("/Plugins"), &why);
    // The shipped plugins, read before the user's own so that the user's
    // copy of a name wins.
    const QString shared = SharedPlugins(launch.exeDir);
    if (!shared.isEmpty())
        PluginHost::SetSharedPluginFolder(shared);
}

} // namespace ProgramFolder
