// The web page beside the desktop program's own windows: the real program
// with its main window on a display of its own and the page switched on in
// Quorvil.ini, and Chromium on the same display showing the page. What one
// side does, the other shows: bots connected from the window's menu reach
// their channel on the page, and a Disconnect pressed on the page repaints
// that bot's row in the window's bot list, and only that row.
#include "GuiRig.h"

#include <QStandardPaths>

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.231");
constexpr quint16 kPort = 18794;
const QString kWebtest = QStringLiteral(QUORVIL_BUILD_DIR "/webtest");

// The smallest rectangle that holds every pixel two pictures differ in.
QRect changed(const QImage& before, const QImage& after) {
    QRect box;
    if (before.size() != after.size())
        return QRect(QPoint(0, 0), after.size());
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

// The page in a browser window, one step at a time (webtest/pagedriver.mjs).
class PageDriver {
  public:
    bool start(const Desktop& d, const QString& home) {
        tieToTest(m_node);
        QProcessEnvironment env = d.env();
        env.insert(QStringLiteral("QUORVIL_URL"),
                   QStringLiteral("http://127.0.0.1:%1/").arg(kPort));
        env.insert(QStringLiteral("QUORVIL_CHROMIUM"),
                   QStandardPaths::findExecutable(QStringLiteral("chromium")));
        env.insert(QStringLiteral("QUORVIL_HEADFUL"), QStringLiteral("1"));
        env.insert(QStringLiteral("QUORVIL_WINDOW_SIZE"), QStringLiteral("1000,760"));
        env.insert(QStringLiteral("HOME"), home); // Chromium's profile stays in the test's folder
        m_node.setProcessEnvironment(env);
        m_node.setWorkingDirectory(kWebtest);
        m_node.start(QStandardPaths::findExecutable(QStringLiteral("node")),
                     {kWebtest + QStringLiteral("/pagedriver.mjs")});
        return m_node.waitForStarted(kToolMs);
    }
    ~PageDriver() {
        if (m_node.state() != QProcess::NotRunning) {
            m_node.write("quit\n");
            if (!m_node.waitForFinished(5000))
                m_node.kill();
            m_node.waitForFinished(2000);
        }
    }
    // One step; empty when it went well, else what the page said.
    QString step(const QString& line) {
        m_node.write(line.toUtf8() + '\n');
        QByteArray reply;
        waitFor(
            [&] {
                m_out += m_node.readAllStandardOutput();
                const qsizetype end = m_out.indexOf('\n');
                if (end < 0)
                    return m_node.state() == QProcess::NotRunning;
                reply = m_out.left(end);
                m_out.remove(0, end + 1);
                return true;
            },
            60000);
        if (reply.startsWith("ok"))
            return {};
        return line + QStringLiteral(": ") +
               (reply.isEmpty() ? QString::fromUtf8(m_node.readAllStandardError().right(2000))
                                : QString::fromUtf8(reply));
    }

  private:
    QProcess m_node;
    QByteArray m_out;
};

} // namespace

class tst_webbeside : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;
    std::unique_ptr<PageDriver> page;

  private slots:
    void initTestCase() {
        if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() ||
            !QFileInfo::exists(kWebtest + QStringLiteral("/node_modules/puppeteer-core")))
            QSKIP("Chromium, node or puppeteer-core is missing: scripts/setup.sh installs them");
        QUORVIL_START_DESKTOP(d);
    }

    void whatThePageDoesTheWindowShows() {
        s = std::make_unique<Session>(d, kAddress, "besidepw", "Op Beside");
        page = std::make_unique<PageDriver>();
        QVERIFY(s->startRealm());
        s->program.writeFile(QStringLiteral("Quorvil.ini"),
                             Program::settings(s->watch.password, {s->watch.address()}) +
                                 "[Web]\r\nEnabled=1\r\nPort=" + QByteArray::number(kPort) +
                                 "\r\n");
        s->program.writeFile(QStringLiteral("Config.ini"),
                             Program::config("side", 3, s->watch.address(), s->home()));
        QVERIFY2(s->startProgram(3), s->program.output().constData());
        const QRegularExpression tokenLine(QStringLiteral("access token [^:]*: (\\S+)"));
        QString token;
        QVERIFY2(waitFor(
                     [&] {
                         token =
                             tokenLine.match(QString::fromUtf8(s->program.output())).captured(1);
                         return !token.isEmpty();
                     },
                     kWindowMs),
                 s->program.output().constData());
        // The window connects them, through its own menu.
        QVERIFY(s->connectAll());

        QVERIFY(page->start(d, s->program.folder()));
        QString failed = page->step(QStringLiteral("login ") + token);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        for (const char* bot : {"side1", "side2", "side3"}) {
            failed = page->step(QStringLiteral("status %1 In Channel").arg(QLatin1String(bot)));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
        }

        // Side by side, the window on its Bot List tab; from here on only
        // the page is used.
        const QList<qulonglong> browser = d.search({"--onlyvisible", "--class", "chromium"});
        QVERIFY(!browser.isEmpty());
        d.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(s->main),
                                          QStringLiteral("0"), QStringLiteral("30")});
        QVERIFY(waitFor([&] { return d.window(s->main).frame.left() <= 10; }, kWindowMs));
        const int right = d.window(s->main).frame.right() + 12;
        for (qulonglong id : browser)
            d.run(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), QString::number(id),
                                              QString::number(right), QStringLiteral("0")});
        QVERIFY(waitFor(
            [&] {
                for (qulonglong id : browser)
                    if (d.window(id).frame.left() < right - 10)
                        return false;
                return true;
            },
            kWindowMs));
        QVERIFY(d.activate(s->main));
        d.key({key("alt+t")});
        // The keyboard goes to the browser, as when a person turns to it.
        QVERIFY(d.activate(browser.first()));
        QTest::qWait(1000);
        QImage before = d.grab(s->main);

        failed = page->step(QStringLiteral("open side1"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = page->step(QStringLiteral("say a line from the page"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(
            waitFor([&] { return s->watch.said("side1", "a line from the page") == 1; }, kLogonMs));

        // Disconnect on the page, for one bot and then for the next: each
        // time one row of the window's list changes, the second just below the first.
        QList<QRect> rows;
        for (const char* bot : {"side1", "side2"}) {
            const QString name = QLatin1String(bot);
            failed = page->step(QStringLiteral("open ") + name);
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            QTest::qWait(300);
            QCOMPARE(changed(before, d.grab(s->main)), QRect()); // opening it changed nothing there
            failed = page->step(QStringLiteral("press disconnect"));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            failed = page->step(QStringLiteral("status ") + name + QStringLiteral(" Disconnected"));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            QVERIFY(waitFor([&] { return s->watch.gone.contains(name.toLatin1()); }, kLogonMs));
            QRect row;
            QVERIFY(waitFor(
                [&] {
                    row = changed(before, d.grab(s->main));
                    return !row.isEmpty();
                },
                kWindowMs));
            QTest::qWait(300); // whatever else was still to be painted
            const QImage after = d.grab(s->main);
            row = changed(before, after);
            before = after;
            rows << row;
        }
        const QString found = rectText(rows[0]) + QStringLiteral(" then ") + rectText(rows[1]);
        for (const QRect& row : rows)
            QVERIFY2(row.height() <= 24, qPrintable(found)); // one row of text, no more
        QVERIFY2(rows[1].top() > rows[0].bottom() && rows[1].top() - rows[0].top() <= 30,
                 qPrintable(found));
        QVERIFY(s->watch.inChannel.contains("side3") && !s->watch.gone.contains("side3"));

        QVERIFY(d.screenshot(shotPath(QStringLiteral("web-beside-windows")), s->program.pid()));
        failed = page->step(QStringLiteral("shot ") + shotPath(QStringLiteral("web-beside-page")));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        page.reset();
        s.reset();
    }
    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_webbeside)
#include "tst_webbeside.moc"
