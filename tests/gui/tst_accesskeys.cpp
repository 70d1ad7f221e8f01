// Every menu from the keyboard alone: each menu of the main window and of a
// chat window opened by Alt and its letter (the bot list's pop-up by
// Shift+F10), each item chosen by its letter, and what the item does seen to
// happen. A letter that two items of one menu share only moves the highlight
// between them and chooses neither, so a shared letter fails here as well.
#include "GuiRig.h"

#include <functional>

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.240");
// Two bots are the fewest that let the filter step tell one bot's lines from another's: ak1 must
// show and ak2 must not.
constexpr int kBots = 2;

} // namespace

// One test walks every menu in a single session, so each step starts from the state the one before
// it left.
class tst_accesskeys : public QObject {
    Q_OBJECT

    Desktop d;
    // Null until the test makes it. The helpers below use it unchecked, so they may be called only
    // after that.
    std::unique_ptr<Session> s;
    // Window id stored by the View Chat step and used by the steps whose menu begins with "chat ";
    // 0 while there is none.
    qulonglong chat = 0;

    QByteArray file(const char* name) const {
        return s->program.readFile(QString::fromLatin1(name));
    }
    // Captions are passed anchored, as in "^Quorvil$", so that the message box is not mistaken for
    // "About Quorvil".
    bool windowUp(const char* caption) const {
        return !d.windowsOf(s->program.pid(), QString::fromLatin1(caption)).isEmpty();
    }
    bool windowGone(const char* caption) const {
        return waitFor([&] { return !windowUp(caption); }, kWindowMs);
    }
    // Escape closes the window the item opened.
    std::function<bool()> escapeFrom(const char* caption) {
        // The lambda keeps the bare pointer and runs long after this call returns, so the caption
        // must be a string literal or live as long.
        return [this, caption] {
            d.key({key("Escape")});
            return windowGone(caption);
        };
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void everyItemByItsLetter() {
        s = std::make_unique<Session>(d, kAddress, "letters", "Op Letters");
        QVERIFY2(s->start("ak", kBots, {}), s->program.output().constData());
        // The list of lost connections is never emptied here, so the disconnect steps note its
        // size first and look for growth: from 0, Disconnect All needs at least 2.
        qsizetype goneBefore = 0;

        struct Step {
            const char* menu;   // "alt+f" and the like, "popup" for the bot list's, "chat alt+s"
            const char* letter; // the item's access key
            const char* item;   // as the menu shows it, for a failure message
            std::function<void()> before;
            std::function<bool()> happened;
            std::function<bool()> after; // closes what it opened; true when it did
        };
        auto nothing = [] {};
        auto done = [] { return true; };
        // The order matters. Connect All comes before Disconnect All, View Chat before the chat
        // window's own menu, Delete before Undo Delete, and Exit last because it ends the program.
        // The lambdas hold locals by reference, which is sound only because the steps run inside
        // this function.
        const QList<Step> steps{
            {"alt+f", "a", "Add Bot", nothing, [&] { return s->setupDialog() != 0; },
             [&] {
                 d.key({key("Escape")});
                 return waitFor([&] { return !s->setupDialog(); }, kWindowMs);
             }},
            {"alt+f", "c", "Connect All", nothing,
             [&] { return s->watch.inChannel.size() == kBots; }, done},
            {"alt+f", "d", "Disconnect All", [&] { goneBefore = s->watch.gone.size(); },
             [&] { return s->watch.gone.size() >= goneBefore + kBots; }, done},
            {"alt+s", "a", "Auto Connect", nothing,
             [&] { return file("Quorvil.ini").contains("AutoConnect=1"); }, done},
            {"alt+s", "m", "Minimize to Tray", nothing,
             [&] { return file("Quorvil.ini").contains("MinimizeToTray=0"); }, done},
            {"alt+s", "p", "Program Settings...", nothing,
             [&] { return windowUp("^Program Settings$"); }, escapeFrom("^Program Settings$")},
            {"alt+h", "g", "Guides", nothing, [&] { return bool(s->program.messageBox(d)); },
             escapeFrom("^Quorvil$")},
            {"alt+h", "w", "Writing a Plugin", nothing,
             [&] { return bool(s->program.messageBox(d)); }, escapeFrom("^Quorvil$")},
            {"alt+h", "a", "About Quorvil", nothing, [&] { return windowUp("^About Quorvil$"); },
             escapeFrom("^About Quorvil$")},
            {"popup", "c", "Connect", [&] { s->watch.inChannel.clear(); },
             [&] { return s->watch.inChannel.contains("ak1"); }, done},
            {"popup", "r", "Reconnect", [&] { s->watch.inChannel.clear(); },
             [&] { return s->watch.inChannel.contains("ak1"); }, done},
            {"popup", "d", "Disconnect", [&] { goneBefore = s->watch.gone.size(); },
             [&] { return s->watch.gone.size() > goneBefore; }, done},
            {"popup", "b", "Filter Console by This Bot", nothing,
             [&] {
                 // Both halves are needed: an empty console would pass the second alone, an
                 // unfiltered one the first.
                 const QString shown = s->consoleText();
                 return shown.contains(QLatin1String("ak1")) &&
                        !shown.contains(QLatin1String("ak2"));
             },
             done},
            {"popup", "f", "Configure", nothing, [&] { return s->setupDialog() != 0; },
             [&] {
                 d.key({key("Escape")});
                 return waitFor([&] { return !s->setupDialog(); }, kWindowMs);
             }},
            {"popup", "v", "View Chat", nothing,
             [&] {
                 const QList<qulonglong> shown = s->program.chatWindows(d);
                 chat = shown.isEmpty() ? 0 : shown.first();
                 return chat != 0;
             },
             done},
            {"chat alt+s", "f", "Show Flag Updates", nothing,
             [&] { return file("Config.ini").contains("LumettaShowFlags=0"); }, done},
            {"chat alt+s", "j", "Show Join/Leave", nothing,
             [&] { return file("Config.ini").contains("LumettaShowJoinLeave=0"); }, done},
            {"popup", "l", "Delete", nothing, [&] { return bool(s->program.messageBox(d)); },
             [&] {
                 // The question box only proves the letter worked. Waiting here until the name has
                 // left the file also keeps Undo Delete from passing on the old contents.
                 d.key({key("y")}); // Yes: asked, and deleted
                 return waitFor([&] { return !file("Config.ini").contains("Username=ak1"); },
                                kWindowMs);
             }},
            {"alt+e", "u", "Undo Delete", nothing,
             [&] { return file("Config.ini").contains("Username=ak1"); }, done},
            {"alt+f", "x", "Exit", nothing, [&] { return s->program.waitForEnd(0) >= 0; }, done},
        };

        // A failed QVERIFY2 returns from the test, so the first failing step ends the walk and the
        // later ones do not run.
        for (const Step& step : steps) {
            const QString what = QStringLiteral("%1, then %2: %3")
                                     .arg(QLatin1String(step.menu), QLatin1String(step.letter),
                                          QLatin1String(step.item));
            const QByteArray menu(step.menu);
            if (menu == "popup") {
                // The row is chosen anew each time, because the pop-up's steps check for ak1 by
                // name.
                QVERIFY2(s->toRow(1), qPrintable(what));
                d.key({key("shift+F10")});
            } else if (menu.startsWith("chat ")) {
                QVERIFY2(d.activate(chat), qPrintable(what));
                // Drops the five characters of "chat ", leaving "alt+s".
                d.key({QString::fromLatin1(menu.mid(5))});
            } else {
                QVERIFY2(d.activate(s->main), qPrintable(what));
                d.key({QString::fromLatin1(menu)});
            }
            // The letter must wait for the menu, or it would go to whatever has the focus.
            QVERIFY2(s->program.waitForPopup(d), qPrintable(what + QStringLiteral(": no menu")));
            // Runs with the menu open, just before the letter, so that counts and cleared lists
            // leave out anything that happened earlier.
            step.before();
            d.key({QString::fromLatin1(step.letter)});
            QVERIFY2(waitFor(step.happened, kWindowMs),
                     qPrintable(what + QStringLiteral(": nothing happened")));
            QVERIFY2(step.after(), qPrintable(what + QStringLiteral(": did not close")));
            // After Exit the program has ended, and the first test settles it without looking for
            // a pop-up.
            QVERIFY2(s->program.waitForEnd(0) >= 0 ||
                         waitFor([&] { return !s->program.popup(d); }, kWindowMs),
                     qPrintable(what + QStringLiteral(": the menu stayed open")));
        }
    }

    // Qt Test calls this after a failed test too. The process id is read before the session is
    // dropped, and 0 is passed when there is none.
    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

// The test needs no GUI application object of its own, since the windows it drives belong to
// another process.
QTEST_GUILESS_MAIN(tst_accesskeys)
#include "tst_accesskeys.moc"
