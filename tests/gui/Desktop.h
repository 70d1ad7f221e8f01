#pragma once
// A display of its own for the tests that drive the real program: an X
// server with a window manager and a notification area, and the tools that
// press keys, click, and read what the window system knows of the windows.

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <xcb/xcb.h>

#include <csignal>
#include <sys/prctl.h>

namespace gui {

// Generous for a busy two-core machine, yet every wait ends.
constexpr int kToolMs = 30000;
constexpr int kWindowMs = 10000;
constexpr int kLogonMs = 20000;

inline QStringList missingTools() {
    QStringList missing;
    for (const char* tool : {"Xvfb", "xdotool", "openbox", "trayer", "xwininfo", "xprop", "xclip"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing;
}

// Empty when every tool is there; else which are missing, for a skip message.
inline QString missingToolsText() {
    const QStringList missing = missingTools();
    return missing.isEmpty() ? QString()
                             : QStringLiteral("needs %1 (scripts/setup.sh installs them)")
                                   .arg(missing.join(QStringLiteral(", ")));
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
    QString start(QSize screenSize = QSize(1600, 1000)) {
        m_xvfb = std::make_unique<QProcess>();
        tieToTest(*m_xvfb);
        // The server picks a free display number itself and says which.
        m_xvfb->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"),
                       QStringLiteral("%1x%2x24").arg(screenSize.width()).arg(screenSize.height()),
                       QStringLiteral("-dpi"), QStringLiteral("96"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp")});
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

        // On a loaded machine openbox now and then never takes the display;
        // it gets one more start before the test gives up.
        bool managed = false;
        QString wmState;
        for (int attempt = 0; attempt < 2 && !managed; ++attempt) {
            if (m_wm) {
                m_wm->kill();
                m_wm->waitForFinished(2000);
            }
            m_wm = startTool(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            // Openbox claims the display (the supporting check) before it
            // has set up the screen; a dock mapped in between is never
            // shown. The work area comes with the screen.
            managed = waitFor(
                [&] {
                    return xprop(0, "_NET_SUPPORTING_WM_CHECK").contains("window id") &&
                           xprop(0, "_NET_WORKAREA").contains('=');
                },
                kToolMs);
            if (!managed)
                wmState = m_wm->state() == QProcess::NotRunning
                              ? QStringLiteral("it ended with code %1").arg(m_wm->exitCode())
                              : QStringLiteral("it was still running");
        }
        if (!managed)
            return QStringLiteral("the window manager did not start (twice; ") + wmState +
                   QLatin1Char(')');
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

    // Runs an X tool to its end; its standard output. The event loop runs
    // meanwhile, and the wait ends as the tool does: a test runs hundreds of
    // these, each over in a few milliseconds.
    QByteArray run(const QString& tool, const QStringList& args, int* exitCode = nullptr) const {
        QProcess p;
        p.setProcessEnvironment(m_env);
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&p, &QProcess::errorOccurred, &loop, [&] {
            if (p.state() == QProcess::NotRunning)
                loop.quit();
        });
        QTimer::singleShot(kToolMs, &loop, &QEventLoop::quit);
        p.start(tool, args);
        if (p.state() != QProcess::NotRunning)
            loop.exec();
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
            if (viewable(id))
                shown << id;
        return shown;
    }

    // Whether a window is on the screen (the half of window() a search needs).
    bool viewable(qulonglong id) const {
        return run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)})
            .contains("Map State: IsViewable");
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

    // What the screen shows where a window is (all of the screen for 0): one
    // plain read of the root window, exactly what a person sees. xwd is not
    // used for this: it reads a window that lies wholly inside a lower window
    // of the same visual and colour map (a program's message box over its own
    // dialog) from that lower window, whose hidden part the server leaves
    // black; Qt gives every window of a program one colour map of its own.
    QImage grab(qulonglong id = 0) const {
        xcb_connection_t* c = xcb_connect(display.toLatin1().constData(), nullptr);
        QImage image;
        if (!xcb_connection_has_error(c)) {
            const xcb_setup_t* setup = xcb_get_setup(c);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
            QRect area(0, 0, screen->width_in_pixels, screen->height_in_pixels);
            if (id)
                area &= window(id).client;
            int bitsPerPixel = 0;
            for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
                if (f.data->depth == screen->root_depth)
                    bitsPerPixel = f.data->bits_per_pixel;
            xcb_get_image_reply_t* reply =
                area.isEmpty()
                    ? nullptr
                    : xcb_get_image_reply(c,
                                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                        qint16(area.x()), qint16(area.y()),
                                                        quint16(area.width()),
                                                        quint16(area.height()), ~0u),
                                          nullptr);
            // The server here is true-colour, 24 bits in 32, least byte first: QImage's own.
            const qsizetype bytes = qsizetype(area.width()) * area.height() * 4;
            if (reply && bitsPerPixel == 32 &&
                setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST &&
                xcb_get_image_data_length(reply) >= bytes)
                image = QImage(xcb_get_image_data(reply), area.width(), area.height(),
                               area.width() * 4, QImage::Format_RGB32)
                            .copy();
            free(reply);
        }
        xcb_disconnect(c);
        return image;
    }

    // The screen as a person sees it.
    QImage screen(qint64 /*pid*/) const { return grab(); }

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

// Where a test keeps a picture of what it showed, for a person to look at:
// gui-shots/<name>.png in the build folder.
inline QString shotPath(const QString& name) {
    const QString dir = QStringLiteral(QUORVIL_BUILD_DIR "/gui-shots");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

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

// After each test: a failed one leaves a picture of the screen, and its
// windows for a while when asked to.
inline void afterTest(const Desktop& d, qint64 pid) {
    if (!QTest::currentTestFailed())
        return;
    keepScreenshot(d, QTest::currentTestFunction(), QTest::currentDataTag(), pid);
    pauseForInspection(d);
}

} // namespace gui
