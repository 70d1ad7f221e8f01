#pragma once
// The real program on a display of its own, driven as a person drives it:
// key presses go to the focused window and clicks land at places on the
// screen, through the X server's input. What happened is read from the local
// realm the bots talk to, from the program's files and from what the window
// system knows about its windows.

#include <tools/localrealm/LocalRealm.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRect>
#include <QRegion>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <csignal>
#include <sys/prctl.h>

namespace gui {

// Generous for a busy two-core machine, yet every wait ends.
constexpr int kToolMs = 10000;
constexpr int kWindowMs = 10000;
constexpr int kLogonMs = 20000;

inline QStringList missingTools() {
    QStringList missing;
    for (const char* tool :
         {"Xvfb", "xdotool", "openbox", "trayer", "xwininfo", "xprop", "xclip", "xwd"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing;
}

// Waits for `done` while the event loop keeps running, so the realm in this
// process goes on serving the program meanwhile.
template <typename F> bool waitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// A process that goes when the test goes, however the test ends: killed
// by a time limit, it must not leave a display or a program behind.
inline void tieToTest(QProcess& p) {
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

struct Window {
    qulonglong id = 0;
    QRect client; // on the screen
    QRect frame;  // the client with the window manager's decoration
    int titleHeight = 0;
    bool viewable = false;
    bool overrideRedirect = false;
    explicit operator bool() const { return id != 0; }
};

// One X display with a window manager and a notification area, for one test program.
class Desktop {
  public:
    ~Desktop() { stop(); }

    // Empty when the desktop runs; else why not.
    QString start() {
        m_xvfb = std::make_unique<QProcess>();
        tieToTest(*m_xvfb);
        // The server picks a free display number itself and says which.
        m_xvfb->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1600x1000x24"), QStringLiteral("-dpi"),
                       QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        if (!waitFor(
                [&] {
                    number += m_xvfb->readAllStandardOutput();
                    return number.contains('\n') || m_xvfb->state() == QProcess::NotRunning;
                },
                kToolMs) ||
            !number.contains('\n'))
            return QStringLiteral("Xvfb did not start: ") + m_xvfb->readAllStandardError();
        display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), display);
        // The program and the tools go to this display only: no session bus,
        // no other platform plugin, no window system of the calling shell.
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());

        m_wm = startTool(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!waitFor(
                [&] {
                    return !xprop(0, "_NET_SUPPORTING_WM_CHECK").contains("not found") &&
                           xprop(0, "_NET_SUPPORTING_WM_CHECK").contains("window id");
                },
                kToolMs))
            return QStringLiteral("the window manager did not start");
        m_tray = startTool(
            QStringLiteral("trayer"),
            {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
             QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
             QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--heighttype"),
             QStringLiteral("pixel"), QStringLiteral("--height"), QStringLiteral("24")});
        if (!waitFor(
                [&] {
                    return !search({"--onlyvisible", "--class", "trayer"}).isEmpty();
                },
                kToolMs))
            return QStringLiteral("the notification area did not start");
        return {};
    }

    void stop() {
        for (auto* p : {m_tray.get(), m_wm.get(), m_xvfb.get()}) {
            if (p && p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    QProcessEnvironment env() const { return m_env; }

    // Runs an X tool to its end; its standard output.
    QByteArray run(const QString& tool, const QStringList& args, int* exitCode = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(tool, args);
        waitFor([&] { return p.state() == QProcess::NotRunning; }, kToolMs);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(1000);
        }
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return p.readAllStandardOutput();
    }

    QList<qulonglong> search(std::initializer_list<const char*> criteria) const {
        QStringList args{QStringLiteral("search")};
        for (const char* c : criteria)
            args << QString::fromUtf8(c);
        return ids(run(QStringLiteral("xdotool"), args));
    }

    // The viewable windows of one process whose caption matches. (The
    // search's own test of visibility misses windows embedded in the
    // notification area.)
    QList<qulonglong> windowsOf(qint64 pid, const QString& captionPattern,
                                const QString& field = QStringLiteral("--name")) const {
        QList<qulonglong> shown;
        for (qulonglong id :
             ids(run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--pid"),
                      QString::number(pid), field, captionPattern})))
            if (window(id).viewable)
                shown << id;
        return shown;
    }

    Window window(qulonglong id) const {
        Window w;
        const QByteArray info =
            run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
        auto field = [&](const char* name) {
            const QRegularExpression re(QString::fromLatin1(name) + QStringLiteral(":\\s*(\\S+)"));
            return re.match(QString::fromUtf8(info)).captured(1);
        };
        if (field("Width").isEmpty())
            return w;
        w.id = id;
        w.client =
            QRect(field("Absolute upper-left X").toInt(), field("Absolute upper-left Y").toInt(),
                  field("Width").toInt(), field("Height").toInt());
        w.viewable = field("Map State") == QLatin1String("IsViewable");
        w.overrideRedirect = field("Override Redirect State") == QLatin1String("yes");
        // left, right, top, bottom
        const QList<QByteArray> ext = value(xprop(id, "_NET_FRAME_EXTENTS")).split(',');
        if (ext.size() == 4) {
            w.frame = w.client.adjusted(-ext[0].trimmed().toInt(), -ext[2].trimmed().toInt(),
                                        ext[1].trimmed().toInt(), ext[3].trimmed().toInt());
            w.titleHeight = ext[2].trimmed().toInt();
        } else {
            w.frame = w.client;
        }
        return w;
    }

    // The window manager's windows from the bottom of the pile to the top.
    QList<qulonglong> stacking() const {
        QList<qulonglong> list;
        const QByteArray out = xprop(0, "_NET_CLIENT_LIST_STACKING");
        const qsizetype hash = out.indexOf('#');
        if (hash >= 0)
            for (const QByteArray& id : out.mid(hash + 1).split(','))
                list << id.trimmed().toULongLong(nullptr, 16);
        return list;
    }
    bool above(qulonglong upper, qulonglong lower) const {
        const QList<qulonglong> pile = stacking();
        return pile.indexOf(upper) > pile.indexOf(lower) && pile.contains(lower);
    }

    QByteArray xprop(qulonglong id, const char* property) const {
        QStringList args;
        if (id)
            args << QStringLiteral("-id") << QString::number(id);
        else
            args << QStringLiteral("-root");
        args << QString::fromLatin1(property);
        return run(QStringLiteral("xprop"), args);
    }

    // What follows the "=" of an xprop line.
    static QByteArray value(const QByteArray& line) {
        const qsizetype eq = line.indexOf('=');
        return eq < 0 ? QByteArray() : line.mid(eq + 1).trimmed();
    }

    // Key presses to whatever window has the focus, as a keyboard sends them.
    void key(const QStringList& keys) const {
        run(QStringLiteral("xdotool"),
            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60")} +
                keys);
        QTest::qWait(60);
    }
    void type(const QString& text) const {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text});
        QTest::qWait(60);
    }
    void click(QPoint at, int button = 1, int repeat = 1) const {
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
             QStringLiteral("--delay"), QStringLiteral("80"), QString::number(button)});
        QTest::qWait(80);
    }

    qulonglong activeWindow() const {
        return run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
            .trimmed()
            .toULongLong();
    }

    // Brings a window forward and gives it the keyboard, as a click on its
    // taskbar button would.
    bool activate(qulonglong id) const {
        return waitFor(
            [&] {
                if (activeWindow() == id)
                    return true;
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("windowactivate"), QString::number(id)});
                QTest::qWait(100);
                return activeWindow() == id;
            },
            kWindowMs);
    }

    // Title-bar buttons of the window manager's default theme, from the
    // frame's right edge: close, maximise, minimise.
    static QPoint titleButton(const Window& w, int fromRight) {
        const int centre[] = {11, 27, 43};
        return QPoint(w.frame.right() + 1 - centre[fromRight], w.frame.top() + w.titleHeight / 2);
    }
    static QPoint closeBox(const Window& w) { return titleButton(w, 0); }
    static QPoint minimiseBox(const Window& w) { return titleButton(w, 2); }

    // What was copied, and what is selected.
    QString clipboard() const { return clip(QStringLiteral("clipboard")); }
    QString selection() const { return clip(QStringLiteral("primary")); }
    QString clip(const QString& which) const {
        return QString::fromUtf8(run(QStringLiteral("xclip"),
                                     {QStringLiteral("-o"), QStringLiteral("-selection"), which}));
    }

    // What a window shows (the whole screen for 0), read from the X server.
    QImage grab(qulonglong id = 0) const {
        QStringList args{QStringLiteral("-silent")};
        if (id)
            args << QStringLiteral("-id") << QString::number(id);
        else
            args << QStringLiteral("-root");
        return fromXwd(run(QStringLiteral("xwd"), args));
    }

    // The screen as a person sees it. A dump of the whole screen, or of a
    // window manager's frame, does not reliably hold what the program's
    // windows show inside it, so each window is read on its own and laid
    // over it: frame, then contents, from the bottom of the pile to the top,
    // then the program's pop-ups and its notification icon.
    QImage screen(qint64 pid) const {
        QImage shot = grab();
        if (shot.isNull())
            return shot;
        QPainter painter(&shot);
        auto lay = [&](qulonglong id) {
            const Window w = window(id);
            if (w.viewable)
                painter.drawImage(w.client.topLeft(), grab(id));
        };
        for (qulonglong id : stacking()) {
            if (const qulonglong frame = topLevelOf(id); frame != id)
                lay(frame);
            lay(id);
        }
        for (qulonglong id : windowsOf(pid, QStringLiteral(".*")))
            if (window(id).overrideRedirect)
                lay(id);
        return shot;
    }

    // The child of the root window that holds this window: its frame.
    qulonglong topLevelOf(qulonglong id) const {
        for (int depth = 0; depth < 8; ++depth) {
            const QString tree = QString::fromUtf8(
                run(QStringLiteral("xwininfo"),
                    {QStringLiteral("-id"), QString::number(id), QStringLiteral("-tree")}));
            auto idAfter = [&](const char* label) {
                const QRegularExpression re(QString::fromLatin1(label) +
                                            QStringLiteral(":\\s*(0x[0-9a-fA-F]+)"));
                return re.match(tree).captured(1).toULongLong(nullptr, 16);
            };
            const qulonglong parent = idAfter("Parent window id");
            if (!parent || parent == idAfter("Root window id"))
                return id;
            id = parent;
        }
        return id;
    }

    bool screenshot(const QString& path, qint64 pid = 0) const {
        const QImage shot = pid ? screen(pid) : grab();
        return !shot.isNull() && shot.save(path);
    }

    QString display;

  private:
    // The window dump format: a header of 32-bit fields, the colour map, then
    // the pixels, row by row, each row padded. The server here is true-colour;
    // a pixel takes three or four bytes, as the header says.
    static QImage fromXwd(const QByteArray& dump) {
        auto field = [&](int i) -> quint32 {
            if (dump.size() < (i + 1) * 4)
                return 0;
            const auto* b = reinterpret_cast<const uchar*>(dump.constData()) + i * 4;
            return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
        };
        const quint32 headerSize = field(0), width = field(4), height = field(5);
        const bool lsbFirst = field(7) == 0;
        const quint32 bytesPerPixel = field(11) / 8, stride = field(12), colours = field(19);
        const quint32 red = field(14), green = field(15), blue = field(16);
        const qsizetype start = qsizetype(headerSize) + qsizetype(colours) * 12;
        if (!width || !height || field(2) != 2 || (bytesPerPixel != 3 && bytesPerPixel != 4) ||
            stride < width * bytesPerPixel || dump.size() < start + qsizetype(stride) * height)
            return {};
        auto shift = [](quint32 mask) {
            int n = 0;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                ++n;
            }
            return n;
        };
        QImage image(int(width), int(height), QImage::Format_RGB32);
        const auto* data = reinterpret_cast<const uchar*>(dump.constData()) + start;
        for (quint32 y = 0; y < height; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
            const uchar* px = data + qsizetype(y) * stride;
            for (quint32 x = 0; x < width; ++x, px += bytesPerPixel) {
                quint32 v = 0;
                for (quint32 k = 0; k < bytesPerPixel; ++k)
                    v |= quint32(px[lsbFirst ? k : bytesPerPixel - 1 - k]) << (8 * k);
                line[x] = qRgb(int((v & red) >> shift(red)), int((v & green) >> shift(green)),
                               int((v & blue) >> shift(blue)));
            }
        }
        return image;
    }

    static QList<qulonglong> ids(const QByteArray& out) {
        QList<qulonglong> list;
        for (const QByteArray& line : out.split('\n'))
            if (const qulonglong id = line.trimmed().toULongLong())
                list << id;
        return list;
    }

    std::unique_ptr<QProcess> startTool(const QString& tool, const QStringList& args) {
        auto p = std::make_unique<QProcess>();
        tieToTest(*p);
        p->setProcessEnvironment(m_env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(tool, args);
        return p;
    }

    QTemporaryDir m_runtime;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    std::unique_ptr<QProcess> m_xvfb;
    std::unique_ptr<QProcess> m_wm;
    std::unique_ptr<QProcess> m_tray;
};

// The screen as a failed test left it, for whoever looks into the failure.
inline void keepScreenshot(const Desktop& d, const char* function, const char* tag,
                           qint64 pid = 0) {
    const QString dir = QStringLiteral(QUORVIL_BUILD_DIR "/gui-failures");
    QDir().mkpath(dir);
    QString name = QString::fromLatin1(function);
    if (tag && *tag)
        name += QLatin1Char('-') + QString::fromLatin1(tag);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (d.screenshot(path, pid))
        qInfo("screen kept in %s", qPrintable(path));
}

// With GUI_TEST_PAUSE_MS set, a failed test leaves its windows up that long,
// so a person can look at the display named here.
inline void pauseForInspection(const Desktop& d) {
    const int ms = qEnvironmentVariableIntValue("GUI_TEST_PAUSE_MS");
    if (ms > 0) {
        qInfo("windows left on display %s for %d ms", qPrintable(d.display), ms);
        QTest::qWait(ms);
    }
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
        for (const char* file : {"quorvil", "libqvcomponent.so", "Plugins/Lumetta.dll"}) {
            const QString name = QString::fromLatin1(file);
            QFile::remove(m_dir.filePath(name));
            if (!QFile::copy(build + QLatin1Char('/') + name, m_dir.filePath(name)))
                return false;
        }
        QFile::setPermissions(m_dir.filePath(QStringLiteral("quorvil")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        tieToTest(m_proc);
        m_proc.setProcessEnvironment(desktop.env());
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
        return d.windowsOf(pid(), QStringLiteral("^Lumetta Plugin$"));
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
    QProcess m_proc;
    QByteArray m_output;
};

// Places inside the main window, from its design in twips (15 to the pixel
// here) and the layout rule that keeps the send box and the lists at fixed
// distances from the bottom of the window.
namespace mainwindow {
inline QPoint sendBox(const Window& w) {
    return QPoint(w.client.left() + 8 + (w.client.width() * 15 - 1450) / 30,
                  w.client.bottom() - 22);
}
inline QPoint sendButton(const Window& w) {
    return QPoint(w.client.right() + 1 - 46, w.client.bottom() - 22);
}
// A point inside the console, above its last line.
inline QPoint console(const Window& w) {
    return QPoint(w.client.left() + 40, w.client.bottom() - 70);
}
// The empty part of the bot list below its few rows.
inline QPoint botListBelowRows(const Window& w) {
    return QPoint(w.client.left() + 40, w.client.bottom() - 30);
}
} // namespace mainwindow

namespace chatwindow {
// The send box runs along the bottom edge of the fixed layout.
inline QPoint sendBox(const Window& w) {
    return QPoint(w.client.left() + 11055 / 30, w.client.bottom() - 10);
}
} // namespace chatwindow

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
    bool toTray() {
        d.click(Desktop::minimiseBox(d.window(main)));
        return waitFor([&] { return bool(program.trayIcon(d)); }, kWindowMs);
    }
    // A double click on the icon brings the window back and takes the icon away.
    bool fromTray() {
        const Window icon = program.trayIcon(d);
        if (!icon)
            return false;
        d.click(icon.client.center(), 1, 2);
        return waitFor([&] { return d.window(main).viewable && !program.trayIcon(d); }, kWindowMs);
    }
    bool openTrayMenu() {
        const Window icon = program.trayIcon(d);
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

// The setup dialog's controls, in twips from the dialog's top left.
namespace setupdialog {
inline QPoint at(const Window& w, int twipsX, int twipsY) {
    return QPoint(w.client.left() + twipsX / 15, w.client.top() + twipsY / 15);
}
inline QPoint serverBox(const Window& w) {
    return at(w, 240 + 1320 + 600, 120 + 2640 + 157);
}
inline QPoint usernameBox(const Window& w) {
    return at(w, 240 + 1320 + 600, 120 + 240 + 142);
}
inline QPoint socksV4(const Window& w) {
    return at(w, 240 + 1560 + 100, 4080 + 240 + 127);
}
inline QPoint done(const Window& w) {
    return at(w, 4440 + 547, 5520 + 157);
}
inline QPoint cancel(const Window& w) {
    return at(w, 5640 + 547, 5520 + 157);
}
} // namespace setupdialog

} // namespace gui
