#include "program/Core.h"
#include "program/PluginHost.h"
#include "program/Startup.h"
#include "ui/ClientIcons.h"
#include "ui/WidgetDoor.h"
#include "ui/frmMain.h"
#include "uisupport/Look.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#ifndef QUORVIL_PLUGINS_FROM_BIN
#define QUORVIL_PLUGINS_FROM_BIN "../lib/quorvil/Plugins"
#endif
#ifndef QUORVIL_APP_ID
#define QUORVIL_APP_ID "org.quorvil.Quorvil"
#endif

namespace {

struct Options {
    QString folder;
    bool connectAll = false;
};

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Runs many Battle.net chat bots from one window.\n\n"
                       "The program folder holds Config.ini, Users.ini, Quorvil.ini, Plugins/ "
                       "and the game-file folders. It is, in this order: the folder given with "
                       "--folder; the program's own folder when it holds a Config.ini or is a "
                       "build folder; for an installed program $XDG_DATA_HOME/Quorvil "
                       "(~/.local/share/Quorvil), made on first start."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({QStringLiteral("folder"),
                      QStringLiteral("Use <dir> as the program folder (made when missing)."),
                      QStringLiteral("dir")});
    parser.addOption({QStringLiteral("connect-all"),
                      QStringLiteral("Connect all bots once the window is up, as File > "
                                     "Connect All does.")});
    // "-platform xcb" and the like are Qt's, taken by QApplication itself.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

// Options Qt's own application object reads; they are not ours to refuse.
bool isQtOption(const QString& name) {
    static const QStringList qt = {QStringLiteral("platform"),
                                   QStringLiteral("platformpluginpath"),
                                   QStringLiteral("platformtheme"),
                                   QStringLiteral("plugin"),
                                   QStringLiteral("qwindowgeometry"),
                                   QStringLiteral("qwindowicon"),
                                   QStringLiteral("qwindowtitle"),
                                   QStringLiteral("reverse"),
                                   QStringLiteral("session"),
                                   QStringLiteral("style"),
                                   QStringLiteral("stylesheet"),
                                   QStringLiteral("widgetcount"),
                                   QStringLiteral("display"),
                                   QStringLiteral("geometry"),
                                   QStringLiteral("title"),
                                   QStringLiteral("name"),
                                   QStringLiteral("nograb"),
                                   QStringLiteral("dograb"),
                                   QStringLiteral("sync"),
                                   QStringLiteral("qmljsdebugger")};
    return qt.contains(name);
}

// --help, --version and mistakes are answered without a window system, so
// they work in a plain terminal or over ssh.
bool answersWithoutWindow(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return true; // a mistake of another kind, such as a missing value
        for (const QString& name : unknown)
            if (!isQtOption(name))
                return true;
        return false;
    }
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version")) ||
           parser.isSet(QStringLiteral("help-all"));
}

void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Quorvil"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVIL_VERSION));
}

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

bool isInstalled(const QString& exeDir) {
    return !isBuildFolder(exeDir) &&
           QFileInfo(exeDir + QStringLiteral("/" QUORVIL_PLUGINS_FROM_BIN)).isDir();
}

// Makes `dir` when it is missing, readable by its owner only: it will hold
// passwords and CD-keys. An existing folder keeps the mode its owner gave it.
bool makePrivateFolder(const QString& dir, QString* why) {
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

QString chooseProgramFolder(const Options& options, const QString& exeDir) {
    if (!options.folder.isEmpty())
        return QDir(options.folder).absolutePath();
    if (QFileInfo::exists(exeDir + QStringLiteral("/Config.ini")) || isBuildFolder(exeDir) ||
        !isInstalled(exeDir))
        return exeDir;
    return userFolder();
}

[[noreturn]] void refuseFolder(const QString& folder, const QString& why) {
    const QString text =
        QStringLiteral("Cannot use %1 as the program folder: %2.").arg(folder, why);
    std::fprintf(stderr, "quorvil: %s\n", qPrintable(text));
    // Nobody sees a box on the offscreen platform; the line above says it there.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Quorvil"), text);
    std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // Thousands of bots mean thousands of sockets: Qt's own event dispatcher
    // handles them at about twice the pace of the GLib one.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    setIdentity();
    if (answersWithoutWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.process(app); // prints and ends the program
        return 0;
    }

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVIL_APP_ID));
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    Options options;
    options.folder = parser.value(QStringLiteral("folder"));
    options.connectAll = parser.isSet(QStringLiteral("connect-all"));

    const QString exeDir = QDir(QApplication::applicationDirPath()).absolutePath();
    const QString folder = chooseProgramFolder(options, exeDir);
    QString why;
    if (!makePrivateFolder(folder, &why))
        refuseFolder(folder, why);
    // The user's own plugins go in a Plugins/ of the program folder; an
    // installed program offers the place from the first start on.
    if (folder != exeDir)
        makePrivateFolder(folder + QStringLiteral("/Plugins"), &why);
    // The shipped plugins, read before the user's own so that the user's
    // copy of a name wins.
    if (isInstalled(exeDir))
        PluginHost::SetSharedPluginFolder(
            QDir::cleanPath(exeDir + QStringLiteral("/" QUORVIL_PLUGINS_FROM_BIN)));

    // One look for every window, the plugins' ones made during start-up too.
    Look::Apply(ClientIcons::WindowIcon());
    // The program first, then its windows: start-up loads every setting and
    // bot the windows show. A message before the main window is up has no parent.
    std::unique_ptr<frmMain> window;
    WidgetDoor door([&window] { return window ? window->messageParent() : nullptr; });
    Core core(folder, &door);
    Startup::Startup(core);
    window = std::make_unique<frmMain>(core);
    window->show();
    if (options.connectAll) {
        QTimer::singleShot(0, window.get(), [&window] {
            if (QAction* connectAll = window->action(QStringLiteral("Connect All")))
                connectAll->trigger();
        });
    }
    const int status = QApplication::exec();
    // The windows point into the core: they go first.
    window.reset();
    return status;
}
