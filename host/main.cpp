/*
 * Starts the program either with windows or as a service. Help, version and command-line mistakes
 * are answered first with a plain QCoreApplication. Otherwise the raw arguments decide between a
 * QCoreApplication for --headless and one made by the windows' library, which is loaded at run
 * time so that a service run never needs it. With the application object in place the options are
 * parsed for good, the program folder is chosen and prepared, and a Launch goes to Headless::Run
 * or to the library's run function.
 */
#include "WindowsEntry.h"
#include "program/Launch.h"
#include "service/Headless.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <dlfcn.h>
#include <memory>

#ifndef QUORVIL_WINDOWS_FROM_BIN
// Relative to the executable's folder, and overridable by the build. It must be a string literal,
// as it is joined to others at compile time. From /usr/bin the default leads to /usr/lib/quorvil.
#define QUORVIL_WINDOWS_FROM_BIN "../lib/quorvil"
#endif

namespace {

// Every parser in this program is set up here, so the early check and the final parse agree on
// which options exist.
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
    parser.addOption({QStringLiteral("headless"),
                      QStringLiteral("Run as a service, without windows: every bot connects, "
                                     "the console goes to standard output and Quorvil.log, "
                                     "and the web page (Quorvil.ini, [Web]) steers the bots. "
                                     "SIGTERM ends the run, SIGHUP re-reads Config.ini.")});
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
    // Exact names without dashes, as unknownOptionNames() reports them.
    return qt.contains(name);
}

// --help, --version and mistakes are answered without a window system, so
// they work in a plain terminal or over ssh.
bool answersWithoutWindow(int argc, char** argv) {
    // No application object exists yet, so the parser gets the arguments converted by hand,
    // program name first as it expects.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    // parse() only reports its findings, where process() would print and exit.
    if (!parser.parse(args)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty())
            return true; // a mistake of another kind, such as a missing value
        // One unknown option that is not Qt's is enough to refuse the command line. When all of
        // them are Qt's, as in "-platform xcb", the start goes on and the application object takes
        // them.
        for (const QString& name : unknown)
            if (!isQtOption(name))
                return true;
        return false;
    }
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version")) ||
           parser.isSet(QStringLiteral("help-all"));
}

// Static setters, usable before an application object exists; --version prints what is set here.
void setIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("Quorvil"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVIL_VERSION));
}

// Looks at the raw arguments because the answer decides which application object to create, and
// the final parse needs that object. In "quorvil -- --headless" the word is no option, so the
// answer is false.
bool wantsHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--") // what follows are not options
            return false;
        // Both spellings count, since the parser also reads single-dash words as long options.
        if (arg == "--headless" || arg == "-headless")
            return true;
    }
    return false;
}

// The windows' library: beside the program in a build folder, in the
// program's library folder when installed.
void* loadWindows(const QString& exeDir, QString* why) {
    // The first folder that holds the file decides: if that file fails to load, the second folder
    // is not tried and the loader's reason is returned. *why is set on every null return.
    for (const QString& dir :
         {exeDir, QDir::cleanPath(exeDir + QStringLiteral("/" QUORVIL_WINDOWS_FROM_BIN))}) {
        const QString path = dir + QStringLiteral("/" QUORVIL_WINDOWS_LIBRARY);
        if (!QFileInfo::exists(path))
            continue;
        // RTLD_NOW makes an unresolved symbol fail here, with a reason to print, rather than at
        // some later call. The handle is never closed, as the entry points and the application
        // object use the library's code until the end.
        if (void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL))
            return handle;
        *why = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    *why = QStringLiteral(QUORVIL_WINDOWS_LIBRARY
                          " was not found beside the program or in " QUORVIL_WINDOWS_FROM_BIN);
    return nullptr;
}

QString exeDirFromArgv() {
    // Before any application object: /proc/self/exe is the program's own file.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    // Symbolic links are resolved, so a program started through a link elsewhere still looks
    // beside its real file.
    return QFileInfo(self.canonicalFilePath()).absolutePath();
}

// The windows' entry points, from their library.
struct WindowsEntries {
    // All three stay null in a headless run.
    QuorvilWindowsApplicationFn makeApp = nullptr;
    QuorvilWindowsRefuseFn refuse = nullptr;
    QuorvilWindowsRunFn run = nullptr;
};

// False, with the reason on standard error, when the windows cannot be shown.
bool openWindows(WindowsEntries* entries) {
    // Stays empty when the library loads but lacks a symbol; the message below then names a
    // missing entry point instead.
    QString why;
    if (void* windows = loadWindows(exeDirFromArgv(), &why)) {
        entries->makeApp = reinterpret_cast<QuorvilWindowsApplicationFn>(
            ::dlsym(windows, QUORVIL_WINDOWS_APPLICATION));
        entries->refuse =
            reinterpret_cast<QuorvilWindowsRefuseFn>(::dlsym(windows, QUORVIL_WINDOWS_REFUSE));
        entries->run = reinterpret_cast<QuorvilWindowsRunFn>(::dlsym(windows, QUORVIL_WINDOWS_RUN));
    }
    // All three are required, so main can call them without further checks after a true result.
    if (entries->makeApp && entries->refuse && entries->run)
        return true;
    std::fprintf(stderr,
                 "quorvil: the windows cannot be shown: %s\n"
                 "quorvil: --headless runs the program without them.\n",
                 qPrintable(why.isEmpty() ? QStringLiteral("an entry point is missing") : why));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Thousands of bots mean thousands of sockets: Qt's own event dispatcher
    // handles them at about twice the pace of the GLib one.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    // Comes before the early answers, which may already print the name and version.
    setIdentity();
    if (answersWithoutWindow(argc, argv)) {
        // parser.process() needs an application object, and this kind needs no display.
        QCoreApplication app(argc, argv);
        QCommandLineParser parser;
        describe(parser);
        parser.process(app); // prints and ends the program
        return 0;
    }

    const bool headless = wantsHeadless(argc, argv);
    WindowsEntries windows;
    // Held by the base class, whose virtual destructor also ends the windows' own application type
    // properly.
    std::unique_ptr<QCoreApplication> app;
    // makeApp takes argc by pointer because Qt's application object removes the options it reads
    // and keeps referring to the caller's count.
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else if (openWindows(&windows))
        app.reset(windows.makeApp(&argc, argv));
    else
        return 1;
    QCommandLineParser parser;
    describe(parser);
    // Comes after the windows' application object has taken Qt's own options out of the arguments;
    // before that they would be refused as unknown.
    parser.process(*app);

    Launch launch;
    // applicationDirPath() needs the application object, so this cannot move further up.
    launch.exeDir = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    launch.folder = ProgramFolder::Choose(parser.value(QStringLiteral("folder")), launch.exeDir);
    launch.connectAll = parser.isSet(QStringLiteral("connect-all"));
    QString why;
    // Done before either run starts, so neither begins with a folder that could not be prepared.
    if (!ProgramFolder::MakePrivate(launch.folder, &why)) {
        const QString text =
            QStringLiteral("Cannot use %1 as the program folder: %2.").arg(launch.folder, why);
        std::fprintf(stderr, "quorvil: %s\n", qPrintable(text));
        // Null in a headless run, where standard error alone carries the message.
        if (windows.refuse)
            windows.refuse(text.toUtf8().constData());
        return 1;
    }
    const int status = headless ? Headless::Run(launch) : windows.run(&launch);
    // Ends the application object while launch and the parser still exist; at the closing brace it
    // would outlive them.
    app.reset();
    return status;
}
