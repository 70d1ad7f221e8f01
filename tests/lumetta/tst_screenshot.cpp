// A busy chat window drawn headless: a channel full of users of different
// products, ranks and lags, and a stretch of talk. With QUORVIL_SCREENSHOTS set
// the picture is kept as docs/lumetta.png for the documentation.
#include "LumettaLoader.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTest>

using namespace lumettatest;
using namespace PluginContract;

namespace {

// A clan channel of twelve users of every product, as the screenshot shows it.
void fillChannel(QObject* o, qint16 id) {
    // QVERIFY returns from the function it stands in, so a failure here ends the helper but not
    // the test that called it. busyWindow checks for that itself.
    QVERIFY(Call(o, OnInfo, id, QByteArray("Connected to uswest.example.net")));
    // The channel has to come before its users, because entering a channel empties the list.
    QVERIFY(Call(o, OnChannel, id, QByteArray("Clan Lumetta"), 0));
    struct User {
        const char* name;
        int flags;
        const char* statstring;
        int ping;
    };
    // Flags 2, 4, 0x20, 1 and 0x200000 pick a picture ahead of the product, so Thrall_Vane shows
    // as an operator despite PX3W. The pings cover the seven lag pictures: 47 gives the lowest
    // band, 220, 312, 455, 705 and 1330 the slower ones, and -1 the picture for a negative ping.
    const User users[] = {
        {"Thrall_Vane", 2, "PX3W 1R3W 0", 47},
        {"Quill", 2, "RATS 0 0 0", 180},
        {"Ashkeeper", 0, "PXES 0 0 0 0", 96},
        {"Mirelle", 0, "PX2D", 312},
        {"old_dog", 0, "NB2W", 455},
        {"ZephyrX", 4, "3RAW 3W1", 220},
        {"Tally", 0, "TAHC", 0},
        {"Brannoc", 0, "VD2D", 705},
        {"quietone", 0x20, "RATS", 1330},
        {"Staff-Ivo", 1, "TAHC", 12},
        {"Kestrel", 0x200000, "PX3W", 88},
        {"lagmonster", 0, "RTSJ", -1},
    };
    // Order matters: a user shown with flags 2 goes to the top, so Quill ends up above
    // Thrall_Vane, and the others follow in array order.
    for (const User& u : users)
        QVERIFY(Call(o, OnUser, id, QByteArray(u.name), u.flags, QByteArray(u.statstring), u.ping));
}

// A few minutes of talk in it: every kind of line the pane shows.
void talk(QObject* o, qint16 id) {
    QVERIFY(Call(o, OnJoin, id, QByteArray("Nightjar"), 0, QByteArray("PXES"), 140));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Thrall_Vane"), 2,
                 QByteArray("Welcome everyone, clan meeting in five."), 47));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Ashkeeper"), 0, QByteArray("o/"), 96));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Mirelle"), 0,
                 QByteArray("anyone up for a baal run after?"), 312));
    QVERIFY(Call(o, OnMeTalk, id, QByteArray("Lumetta"), QByteArray("count me in")));
    QVERIFY(Call(o, OnEmote, id, QByteArray("ZephyrX"), 4, QByteArray("stretches")));
    QVERIFY(Call(o, OnWhisperFrom, id, QByteArray("Quill"), 2,
                 QByteArray("can you keep the channel quiet for a bit?")));
    QVERIFY(Call(o, OnWhisperTo, id, QByteArray("Quill"), 2, QByteArray("sure thing"), 180));
    // The byte e9 is an accented e in Windows-1252 and is not valid UTF-8 before a space, so this
    // line also draws the decoding of old client text.
    QVERIFY(Call(o, OnTalk, id, QByteArray("old_dog"), 0,
                 QByteArray("caf\xe9 talk: who still plays the orc campaign?"), 455));
    QVERIFY(Call(o, OnJoin, id, QByteArray("Pilgrim"), 0, QByteArray("RHSS"), 260));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Pilgrim"), 0, QByteArray("hi all"), 260));
    QVERIFY(Call(o, OnLeave, id, QByteArray("Nightjar"), 0));
    // Flags 2 moves Ashkeeper's row to the top as an operator; the row count stays the same.
    QVERIFY(Call(o, OnFlags, id, QByteArray("Ashkeeper"), 2, QByteArray("PXES"), 96));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Ashkeeper"), 2,
                 QByteArray("thanks for the ops, I'll keep the spam out"), 96));
    QVERIFY(
        Call(o, OnTalk, id, QByteArray("Tally"), 0, QByteArray("<b>this stays plain text</b>"), 0));
    QVERIFY(Call(o, OnInfo, id, QByteArray("Quill has been silenced for 10 minutes.")));
    QVERIFY(Call(o, OnError, id, QByteArray("That user is not logged on.")));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Brannoc"), 0, QByteArray("brb"), 705));
    QVERIFY(Call(o, OnEmote, id, QByteArray("Tally"), 0, QByteArray("waves at Pilgrim")));
    QVERIFY(Call(o, OnMeTalk, id, QByteArray("Lumetta"),
                 QByteArray("meeting notes go to the clan page")));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Kestrel"), 0x200000,
                 QByteArray("tournament brackets are up"), 88));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Quill"), 2, QByteArray("nice, good luck"), 180));
    QVERIFY(Call(o, OnUnknown, id, QByteArray("EID 0x13: ...")));
    QVERIFY(Call(o, OnTalk, id, QByteArray("lagmonster"), 0, QByteArray("did I miss it"), -1));
    QVERIFY(Call(o, OnTalk, id, QByteArray("Mirelle"), 0, QByteArray("lol yes"), 312));
}

} // namespace

// Plays a scripted channel into one bot, shows its window, grabs it as an image and checks a few
// facts about the result. The events come before ShowDialog, so the window is first built from
// what the plugin kept while hidden.
class tst_screenshot : public QObject {
    Q_OBJECT
  private slots:
    void busyWindow() {
        QVERIFY(RegisterLumetta());
        auto plugin = CreateLumetta();
        QVERIFY(plugin);
        QObject* o = plugin.get();
        const qint16 id = 7;
        QVERIFY(Call(o, LoadForm, id));
        fillChannel(o, id);
        talk(o, id);
        // Stops here if a QVERIFY inside either helper failed, since a half-filled channel would
        // only cause misleading failures below.
        if (QTest::currentTestFailed())
            return;

        QVERIFY(Call(o, ShowDialog, id));
        QMainWindow* w = WindowOf(id);
        QVERIFY(w);
        // grab renders the widget into a pixmap itself, so it does not depend on what a screen
        // shows.
        const QImage shot = w->grab().toImage();
        // The image is measured in device pixels: an 800 by 600 window at ratio 2 gives 1600 by
        // 1200.
        QCOMPARE(shot.size(), w->size() * w->devicePixelRatio());
        // The pane's background is black and the list shows its users.
        const QTextEdit* pane = PaneOf(id);
        // A point 30 pixels in from the pane's bottom right corner, away from its edges and to the
        // right of the short last lines, converted to window coordinates because the image covers
        // the whole window.
        const QPoint corner = pane->mapTo(w, QPoint(pane->width() - 30, pane->height() - 30));
        QCOMPARE(QColor(shot.pixel(corner)), QColor(Qt::black));
        // Twelve users from fillChannel, plus Nightjar and Pilgrim joining, less Nightjar leaving,
        // makes 13.
        QCOMPARE(w->findChild<QTreeView*>(QStringLiteral("lstChannel"))->model()->rowCount(), 13);

        // Being set is enough, even to an empty value.
        if (qEnvironmentVariableIsSet("QUORVIL_SCREENSHOTS")) {
            // Found from this source file's own path, two folders up, so the working directory
            // does not matter when the compiler was given an absolute path.
            const QString docs =
                QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../docs");
            // Saving does not create folders, so the folder is made first; an existing one is
            // fine.
            QDir().mkpath(docs);
            QVERIFY(shot.save(QDir(docs).filePath(QStringLiteral("lumetta.png"))));
        }
    }
};

QTEST_MAIN(tst_screenshot)
#include "tst_screenshot.moc"
