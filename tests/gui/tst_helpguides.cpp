// The Help menu's guides as a person reaches them, chosen by the keyboard:
// a guide that is there goes to the desktop's viewer as the file's URL; with
// no viewer a box says which file to open, and without the guides a box says
// they are not installed. The viewer here is an xdg-open of the test's own,
// first on the program's search path, that writes down what it was handed.
#include "GuiRig.h"

#include <QColor>
#include <QUrl>

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.245");

} // namespace

class tst_helpguides : public QObject {
    Q_OBJECT

    Desktop d;
    QTemporaryDir outer; // holds the program's folder, and the guides beside it
    std::unique_ptr<Session> s;

    // One line of a box's text, as a person takes it: a triple click on it
    // selects the line and its line break.
    QString lineOf(const Window& box, int line) const {
        d.click(QPoint(box.client.left() + 40, box.client.top() + 20 + line * 17), 1, 3);
        return d.selection().trimmed();
    }

    // The guides laid beside the program's folder or not, a viewer on its
    // search path or none, and the program started.
    void startWith(bool laid, bool viewer) {
        QVERIFY(outer.isValid());
        const QDir top(outer.path());
        QDir(top.filePath(QStringLiteral("docs"))).removeRecursively();
        QFile::remove(top.filePath(QStringLiteral("README.md")));
        QFile::remove(top.filePath(QStringLiteral("opened")));
        if (laid) {
            QVERIFY(top.mkpath(QStringLiteral("docs")));
            for (const char* name : {"README.md", "docs/plugins.md"}) {
                QFile f(top.filePath(QString::fromLatin1(name)));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("# A guide\n");
            }
        }
        const QString bin = top.filePath(viewer ? QStringLiteral("bin") : QStringLiteral("none"));
        QVERIFY(QDir().mkpath(bin));
        if (viewer) {
            QFile opener(bin + QStringLiteral("/xdg-open"));
            QVERIFY(opener.open(QIODevice::WriteOnly));
            opener.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" +
                         top.filePath(QStringLiteral("opened")).toUtf8() + "'\n");
            opener.close();
            QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }

        // The program's folder inside `outer`: the guides lie one level up
        // from it, as they do in a build folder of the source tree.
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", outer.path().toLocal8Bit());
        s = std::make_unique<Session>(d, kAddress, "guides", "Op Guides");
        if (tmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", tmp);
        QVERIFY(s->program.folder().startsWith(outer.path()));
        s->program.setEnv(QStringLiteral("PATH"),
                          viewer ? bin + QLatin1Char(':') + qEnvironmentVariable("PATH") : bin);
        QVERIFY2(s->start("gd", 1, {}), s->program.output().constData());
    }
    // The links of a box's picture, left to right: runs of coloured columns
    // above its buttons (the text around them is white or grey).
    static QList<QRect> linksIn(const QImage& shot) {
        QList<QRect> links;
        int gap = 0;
        for (int x = 0; x < shot.width(); ++x) {
            QRect column;
            for (int y = 0; y < shot.height() - 40; ++y)
                if (QColor(shot.pixel(x, y)).hsvSaturation() > 100)
                    column |= QRect(x, y, 1, 1);
            if (column.isEmpty()) {
                ++gap;
                continue;
            }
            if (links.isEmpty() || gap > 5)
                links << column;
            else
                links.last() |= column;
            gap = 0;
        }
        return links;
    }
    // What the viewer was handed, a line each time.
    QByteArray opened() const {
        QFile f(QDir(outer.path()).filePath(QStringLiteral("opened")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d, QSize(1280, 900)); }

    void theGuidesFromTheHelpMenu_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("guide"); // where it lies beside the program's folder
        QTest::addColumn<bool>("laid");     // the guides are there
        QTest::addColumn<bool>("viewer");   // and a viewer to hand them to
        QTest::newRow("Guides to the viewer") << "g"
                                              << "README.md" << true << true;
        QTest::newRow("Writing a Plugin to the viewer") << "w"
                                                        << "docs/plugins.md" << true << true;
        QTest::newRow("no viewer: the file to open") << "w"
                                                     << "docs/plugins.md" << true << false;
        QTest::newRow("not installed") << "g"
                                       << "README.md" << false << true;
    }

    void theGuidesFromTheHelpMenu() {
        QFETCH(QString, letter);
        QFETCH(QString, guide);
        QFETCH(bool, laid);
        QFETCH(bool, viewer);
        startWith(laid, viewer);
        if (QTest::currentTestFailed())
            return;
        const QDir top(outer.path());
        QVERIFY(s->menu(QStringLiteral("alt+h")));
        d.key({letter});
        if (laid && viewer) {
            const QByteArray url = QUrl::fromLocalFile(top.filePath(guide)).toEncoded();
            QVERIFY2(waitFor([&] { return !opened().isEmpty(); }, kWindowMs),
                     "the viewer was handed nothing");
            QCOMPARE(opened(), url + '\n');
            QVERIFY(!s->program.messageBox(d));
            return;
        }
        const Window box = s->waitForMessageBox();
        QVERIFY(box);
        QTest::qWait(200);
        d.screenshot(shotPath(laid ? QStringLiteral("guide-no-viewer")
                                   : QStringLiteral("guide-not-installed")),
                     s->program.pid());
        if (laid) {
            QCOMPARE(lineOf(box, 0), QStringLiteral("Open this file to read the guide:"));
            QCOMPARE(lineOf(box, 1), top.filePath(guide));
        } else {
            QCOMPARE(lineOf(box, 0),
                     QStringLiteral("The guides are not installed with this copy."));
        }
        d.key({key("Escape")});
        QVERIFY(waitFor([&] { return !s->program.messageBox(d); }, kWindowMs));
        QVERIFY(opened().isEmpty());
    }

    // The About box's links, clicked where they are drawn: the coloured
    // words above the box's buttons, README first.
    void theAboutBoxLinksToTheGuides_data() {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("guide");
        QTest::newRow("README") << 0 << "README.md";
        QTest::newRow("writing a plugin") << 1 << "docs/plugins.md";
    }

    void theAboutBoxLinksToTheGuides() {
        QFETCH(int, link);
        QFETCH(QString, guide);
        startWith(true, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(s->menu(QStringLiteral("alt+h")));
        d.key({key("a")});
        const QString caption = QStringLiteral("^About Quorvil$");
        QVERIFY(
            waitFor([&] { return !d.windowsOf(s->program.pid(), caption).isEmpty(); }, kWindowMs));
        const qulonglong about = d.windowsOf(s->program.pid(), caption).first();
        const Window box = d.window(about);
        QList<QRect> links;
        QVERIFY(waitFor(
            [&] {
                links = linksIn(d.grab(about));
                return links.size() == 2;
            },
            kWindowMs));
        d.screenshot(shotPath(QStringLiteral("about-box-guides")), s->program.pid());
        d.click(box.client.topLeft() + links[link].center());
        QVERIFY2(
            waitFor([&] { return !opened().isEmpty(); }, kWindowMs),
            qPrintable(QStringLiteral("nothing opened from a click at ") + rectText(links[link])));
        QCOMPARE(opened(),
                 QUrl::fromLocalFile(QDir(outer.path()).filePath(guide)).toEncoded() + '\n');
        d.key({key("Escape")});
        QVERIFY(
            waitFor([&] { return d.windowsOf(s->program.pid(), caption).isEmpty(); }, kWindowMs));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_helpguides)
#include "tst_helpguides.moc"
