#pragma once
// The real program on a display of its own, driven as a person drives it:
// key presses go to the focused window and clicks land at places on the
// screen, through the X server's input. What happened is read from the local
// realm the bots talk to, from the program's files and from what the window
// system knows about its windows.

#include "Desktop.h"
#include "Places.h"

#include <tools/localrealm/LocalRealm.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <memory>

// Every real-input test begins the same way: it is skipped, saying why, on a
// machine without the tools, and otherwise gets a desktop of its own.
#define QUORVIL_START_DESKTOP(desktop, ...)                                                        \
    do {                                                                                           \
        const QString missing = gui::missingToolsText();                                           \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing));                                                            \
        const QString why = (desktop).start(__VA_ARGS__);                                          \
        QVERIFY2(why.isEmpty(), qPrintable(why));                                                  \
    } while (false)

namespace gui {

// A key as xdotool names it ("Return", "ctrl+q").
inline QString key(const char* name) {
    return QString::fromLatin1(name);
}

// A rectangle for a failure message.
inline QString rectText(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// What the realm has seen of the bots.
struct RealmWatch {
    std::unique_ptr<LocalRealm> realm;
    QByteArray password;
    QByteArray home;
    QList<QPair<QByteArray, QByteArray>> chat; // speaker, text
    QSet<QByteArray> inChannel;                // unique names that joined the home channel
    QList<QByteArray> gone;                    // Battle.net connections that closed

    RealmWatch(const QByteArray& bnlsPassword, const QByteArray& homeChannel)
        : password(bnlsPassword), home(homeChannel) {}

    // Listens on `preferred`, or on another loopback address when something
    // else on the machine holds that one.
    bool start(const QString& preferred) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const QString address = attempt == 0
                                        ? preferred
                                        : QStringLiteral("127.%1.%2.%3")
                                              .arg(100 + QRandomGenerator::global()->bounded(150))
                                              .arg(QRandomGenerator::global()->bounded(250))
                                              .arg(1 + QRandomGenerator::global()->bounded(250));
            realm = std::make_unique<LocalRealm>(options(address));
            watch(*realm);
            if (realm->start())
                return true;
        }
        return false;
    }
    QByteArray address() const { return realm->address().toString().toLatin1(); }

    int said(const QByteArray& who, const QByteArray& text) const {
        return int(chat.count({who, text}));
    }

  private:
    LocalRealmOptions options(const QString& address) const {
        LocalRealmOptions o;
        o.address = QHostAddress(address);
        o.bnlsPassword = password;
        o.quiet = true;
        return o;
    }
    void watch(LocalRealm& r) {
        QObject::connect(&r, &LocalRealm::chatRelayed, &r,
                         [this](const QByteArray&, const QByteArray& who, const QByteArray& text) {
                             chat.append({who, text});
                         });
        QObject::connect(&r, &LocalRealm::clientJoinedChannel, &r,
                         [this](const QByteArray& who, const QByteArray& channel) {
                             if (channel == home)
                                 inChannel.insert(who);
                         });
        QObject::connect(&r, &LocalRealm::clientDisconnected, &r,
                         [this](const QByteArray& who) { gone.append(who); });
    }
};

// A program folder with the real program, its component library, the real
// Lumetta plugin and settings of its own, and the program running in it.
class Program {
  public:
    Program() { QDir(m_dir.path()).mkpath(QStringLiteral("Plugins")); }
    ~Program() {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(3000);
        }
    }

    QString folder() const { return m_dir.path(); }
    // A variable of the program's environment, on top of the desktop's.
    void setEnv(const QString& name, const QString& value) { m_env.insert(name, value); }

    void writeFile(const QString& name, const QByteArray& contents) {
        QFile f(m_dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(contents);
    }
    QByteArray readFile(const QString& name) const {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Bots named prefix1.., all on `address` for BNLS and Battle.net, home channel `home`.
    static QByteArray config(const QByteArray& prefix, int bots, const QByteArray& address,
                             const QByteArray& home) {
        QByteArray out;
        for (int i = 1; i <= bots; ++i) {
            const QByteArray n = QByteArray::number(i);
            out += "[" + n + "]\r\nUsername=" + prefix + n + "\r\nPassword=pw" + n +
                   "\r\nCDkey=1234567890123\r\nServer=" + address + "\r\nBNLS=" + address +
                   "\r\nHome=" + home + "\r\nProduct=RATS\r\nPlugin=Lumetta\r\n";
        }
        return out;
    }

    // The program's own settings: the BNLS password and four Battle.net servers.
    static QByteArray settings(const QByteArray& password, const QList<QByteArray>& servers) {
        QByteArray out = "[Program]\r\nBNLSBotId=tovak\r\nBNLSPassword=" + password +
                         "\r\nBNLSServer=" + servers.value(0) + "\r\n";
        for (int i = 0; i < servers.size(); ++i)
            out += "Server" + QByteArray::number(i + 1) + "=" + servers[i] + "\r\n";
        return out;
    }

    bool start(const Desktop& desktop) {
        const QString build = QStringLiteral(QUORVIL_BUILD_DIR);
        // Copies: the program finds its settings and plugins beside its own file.
        for (const char* file :
             {"quorvil", "libquorvil_windows.so", "libqvcomponent.so", "Plugins/Lumetta.dll"}) {
            const QString name = QString::fromLatin1(file);
            QFile::remove(m_dir.filePath(name));
            if (!QFile::copy(build + QLatin1Char('/') + name, m_dir.filePath(name)))
                return false;
        }
        QFile::setPermissions(m_dir.filePath(QStringLiteral("quorvil")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        tieToTest(m_proc);
        QProcessEnvironment env = desktop.env();
        for (const QString& name : m_env.keys())
            env.insert(name, m_env.value(name));
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(QProcess::MergedChannels);
        m_proc.setWorkingDirectory(m_dir.path());
        m_proc.start(m_dir.filePath(QStringLiteral("quorvil")), {});
        if (!m_proc.waitForStarted(kToolMs))
            return false;
        return waitFor([&] { return mainWindow(desktop) != 0 || !running(); }, kWindowMs) &&
               running();
    }

    bool running() const { return m_proc.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_proc.processId(); }
    QByteArray output() { return m_output += m_proc.readAll(); }

    // Milliseconds until the process was gone, or -1 when it was still there after `ms`.
    qint64 waitForEnd(int ms) {
        QElapsedTimer t;
        t.start();
        if (!waitFor([&] { return !running(); }, ms))
            return -1;
        return t.elapsed();
    }
    bool endedCleanly() const {
        return m_proc.exitStatus() == QProcess::NormalExit && m_proc.exitCode() == 0;
    }

    qulonglong mainWindow(const Desktop& d) const {
        const auto list = d.windowsOf(pid(), QStringLiteral("^Quorvil v"));
        return list.isEmpty() ? 0 : list.first();
    }
    QList<qulonglong> chatWindows(const Desktop& d) const {
        return d.windowsOf(pid(), QStringLiteral("^Lumetta Plugin( - .*)?$"));
    }
    // A pop-up menu of the program that is open now.
    Window popup(const Desktop& d) const {
        for (qulonglong id : d.windowsOf(pid(), QStringLiteral(".*"))) {
            const Window w = d.window(id);
            // The notification icon is such a window too, but a small one.
            if (w.viewable && w.overrideRedirect && w.client.width() > 64)
                return w;
        }
        return {};
    }
    bool waitForPopup(const Desktop& d) const {
        return waitFor([&] { return bool(popup(d)); }, kWindowMs);
    }
    // The program's icon in the notification area.
    Window trayIcon(const Desktop& d) const {
        // The icon's window has no caption of its own; it is the small one.
        for (qulonglong id :
             d.windowsOf(pid(), QStringLiteral("^quorvil$"), QStringLiteral("--classname"))) {
            const Window w = d.window(id);
            if (w.viewable && w.client.width() <= 64 && w.client.height() <= 64)
                return w;
        }
        return {};
    }
    // A message box of the program: captioned with the program's name, not an icon.
    Window messageBox(const Desktop& d) const {
        for (qulonglong id : d.windowsOf(pid(), QStringLiteral("^Quorvil$"))) {
            const Window w = d.window(id);
            if (w.viewable && !w.overrideRedirect && w.client.width() > 64)
                return w;
        }
        return {};
    }

  private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_proc;
    QByteArray m_output;
};

// One run of the program with its bots, and the realm they log on to.
struct Session {
    const Desktop& d;
    RealmWatch watch;
    Program program;
    qulonglong main = 0;
    int bots = 0;
    QString preferred;
    QList<QByteArray> servers; // of the program's settings; the first is the realm

    Session(const Desktop& desktop, const QString& address, const QByteArray& password,
            const QByteArray& home)
        : d(desktop), watch(password, home), preferred(address) {}

    // Realm up, settings written (the realm's host, then `otherServers`),
    // Config.ini with `botCount` bots, program started with its main window shown.
    bool start(const QByteArray& prefix, int botCount, const QList<QByteArray>& otherServers) {
        if (!startRealm())
            return false;
        servers = QList<QByteArray>{watch.address()} + otherServers;
        program.writeFile(QStringLiteral("Quorvil.ini"),
                          Program::settings(watch.password, servers));
        program.writeFile(QStringLiteral("Config.ini"),
                          Program::config(prefix, botCount, watch.address(), home()));
        return startProgram(botCount);
    }
    bool startRealm() { return watch.realm || watch.start(preferred); }
    bool startProgram(int botCount) {
        bots = botCount;
        if (!program.start(d))
            return false;
        main = program.mainWindow(d);
        return main != 0;
    }
    QByteArray home() const { return watch.home; }

    // File > Connect All, then every bot in its home channel.
    bool connectAll() {
        if (!menu(QStringLiteral("alt+f")))
            return false;
        d.key({QStringLiteral("Down"), QStringLiteral("Return")});
        return waitFor([&] { return watch.inChannel.size() >= bots; }, kLogonMs);
    }

    // Opens a menu of the main window by its access key.
    bool menu(const QString& accessKey) {
        if (!d.activate(main))
            return false;
        d.key({accessKey});
        return program.waitForPopup(d);
    }

    bool openAddBot() {
        if (!menu(QStringLiteral("alt+f")))
            return false;
        d.key({QStringLiteral("Return")});
        return waitFor([&] { return setupDialog() != 0; }, kWindowMs);
    }
    qulonglong setupDialog() const {
        const auto list =
            d.windowsOf(program.pid(), QStringLiteral("^(Add Bot|Configure Bot .*)$"));
        return list.isEmpty() ? 0 : list.first();
    }

    // The minimise box: with "Minimize to Tray" on, the window goes to the tray.
    // A dialog open over the main window can hide the box; the window
    // manager is then asked as its window menu would.
    bool toTray() {
        const QPoint box = Desktop::minimiseBox(d.window(main));
        if (covered(box))
            d.run(QStringLiteral("xdotool"),
                  {QStringLiteral("windowminimize"), QString::number(main)});
        else
            d.click(box);
        return waitFor([&] { return bool(program.trayIcon(d)); }, kWindowMs);
    }
    // Drags the main window by its title bar, in steps as a hand moves.
    void dragMainBy(QPoint by) { dragBy(main, by); }
    void dragBy(qulonglong id, QPoint by) {
        const Window w = d.window(id);
        const QPoint grip(w.frame.left() + 60, w.frame.top() + w.titleHeight / 2);
        d.run(QStringLiteral("xdotool"),
              {QStringLiteral("mousemove"), QString::number(grip.x()), QString::number(grip.y()),
               QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 6; ++step) {
            QTest::qWait(60);
            const QPoint at = grip + by * step / 6;
            d.run(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        }
        QTest::qWait(100);
        d.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
        QTest::qWait(300);
    }

    // Another window of the program lies over this point of the screen.
    bool covered(QPoint at) const {
        for (qulonglong id : d.windowsOf(program.pid(), QStringLiteral(".*"))) {
            const Window w = d.window(id);
            if (id != main && !w.overrideRedirect && w.frame.contains(at) && d.above(id, main))
                return true;
        }
        return false;
    }
    // A double click on the icon brings the window back and takes the icon away.
    bool fromTray() {
        const Window icon = settledTrayIcon();
        if (!icon)
            return false;
        d.click(icon.client.center(), 1, 2);
        return waitFor([&] { return d.window(main).viewable && !program.trayIcon(d); }, kWindowMs);
    }
    // The notification area lays its icons out again as one comes or goes, so
    // an icon just taken in may still move: it is aimed at once it has stood
    // still for a moment, as a hand aims at what it sees.
    Window settledTrayIcon() {
        Window icon = program.trayIcon(d);
        QElapsedTimer waited;
        waited.start();
        while (icon && waited.elapsed() < kWindowMs) {
            QTest::qWait(150);
            const Window again = program.trayIcon(d);
            if (again.id == icon.id && again.client == icon.client)
                return again;
            icon = again;
        }
        return icon;
    }
    bool openTrayMenu() {
        const Window icon = settledTrayIcon();
        if (!icon)
            return false;
        d.click(icon.client.center(), 3);
        return program.waitForPopup(d);
    }
    // A bot's item in the tray's pop-up, by its place from the top; its chat
    // window comes up.
    bool showChat(int item) {
        const int before = int(program.chatWindows(d).size());
        if (!openTrayMenu())
            return false;
        QStringList keys;
        for (int i = 0; i < item; ++i)
            keys << QStringLiteral("Down");
        d.key(keys << QStringLiteral("Return"));
        return waitFor([&] { return program.chatWindows(d).size() > before; }, kWindowMs);
    }

    // Enter on the bot list's row: that bot's chat window, once it has the keyboard.
    qulonglong openChat(int row) {
        const int before = int(program.chatWindows(d).size());
        if (!toRow(row))
            return 0;
        d.key({QStringLiteral("Return")});
        qulonglong chat = 0;
        waitFor(
            [&] {
                const auto list = program.chatWindows(d);
                chat = list.size() > before ? d.activeWindow() : 0;
                return chat != 0 && list.contains(chat);
            },
            kWindowMs);
        return chat;
    }

    // The check marks of a window's menu, opened by its access key: true for a
    // mark on each of its first `rows` rows (of `of` rows of the same height).
    QList<bool> menuMarks(qulonglong window, const QString& accessKey, int rows, int of) const {
        QList<bool> marks;
        if (!d.activate(window))
            return marks;
        d.key({accessKey});
        if (!program.waitForPopup(d))
            return marks;
        QTest::qWait(150);
        const QImage menu = d.grab(program.popup(d).id);
        // The marks are white in a grey box at the left of each row.
        QList<int> lit(rows);
        for (int y = 0; y < menu.height(); ++y)
            for (int x = 0; x < std::min(30, menu.width()); ++x)
                if (const int row = y * of / menu.height();
                    row < rows && qGray(menu.pixel(x, y)) > 240)
                    lit[row]++;
        d.key({QStringLiteral("Escape")});
        waitFor([&] { return !program.popup(d); }, kWindowMs);
        for (int n : lit)
            marks << (n > 4);
        return marks;
    }

    // The message box that is open now, once it is there.
    Window waitForMessageBox() const {
        Window box;
        waitFor(
            [&] {
                box = program.messageBox(d);
                return bool(box);
            },
            kWindowMs);
        return box;
    }
    // The text of a message box, as a person takes it: a triple click selects
    // its line (beside the icon, when the box has one).
    QString messageText(const Window& box) const {
        for (const int left : {60, 90}) {
            d.click(QPoint(box.client.left() + left, box.client.top() + 20), 1, 3);
            const QString text = d.selection();
            if (!text.isEmpty())
                return text;
        }
        return {};
    }

    // The Bot List tab with the keyboard on row `row`.
    bool toRow(int row) {
        if (!d.activate(main))
            return false;
        d.key({QStringLiteral("alt+t")});
        QStringList keys{QStringLiteral("Home")};
        for (int i = 1; i < row; ++i)
            keys << QStringLiteral("Down");
        d.key(keys);
        return true;
    }

    // What the console shows, as a person gets it: select all, copy.
    QString consoleText() {
        if (!d.activate(main))
            return {};
        d.key({QStringLiteral("alt+o")});
        d.click(mainwindow::console(d.window(main)));
        d.key({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
        return d.clipboard();
    }
};

} // namespace gui
