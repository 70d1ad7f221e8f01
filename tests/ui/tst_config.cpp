// The bot setup dialog: enabling rules, filling from a bot, Check Hashes,
// and what Done checks and writes.
#include "WindowRig.h"

#include <support/TestProgram.h>

#include <connection/Status.h>
#include <program/Core.h>
#include <registry/modINI.h>
#include <ui/frmConfig.h>
#include <ui/frmMain.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// Drives the dialog as a user would, by setting its widgets and calling the click handlers, then
// compares the outcome in Config.ini, in the core's records and lists, and in the messages
// collected by p.door. A test opens the dialog with Configure for an existing bot or AddBot for a
// new one, and ends it with Done or Cancel. It has to be closed before it can be opened for
// another bot. The recorder's call list is shared by the tests, so it is emptied before each of
// them.
class tst_config : public QObject {
    Q_OBJECT

    // A program folder with the given bots and a main window over it.
    struct Rig : WindowRig {
        using WindowRig::WindowRig;
        frmConfig& cfg() { return *w->config(); }
        // Reads by section, and the section name is the row number, so a bot added in third place
        // is found under "3".
        QByteArray key(const QByteArray& k, const QByteArray& section = "1") {
            return modINI::ReadINI(core(), section, k, modINI::kConfig);
        }
        // Returns the raw text of section 1, to show that a key is really gone from the file and
        // not just read as empty. For "[1]\r\nUsername=a\r\n[2]" the next section's line break is
        // found at 16, so the first 16 characters come back. When no section follows, the length
        // -1 makes mid take the rest of the file.
        QByteArray section1() {
            const QByteArray f = p.readFile("Config.ini");
            const qsizetype at = f.indexOf("[1]");
            const qsizetype end = f.indexOf("\n[", at + 1);
            return f.mid(at, end < 0 ? -1 : end - at);
        }
    };

  private slots:
    void init() { TestProgram::recorderCalls().clear(); }

    // Works on the dialog without opening it for a bot, so the states checked first are those it
    // has when built.
    void enablingRules() {
        Rig r(QList<Bot>{{{"Username", "a"}}});
        frmConfig& c = r.cfg();
        QVERIFY(!c.txtExpcdkey->isEnabled());
        QVERIFY(!c.optHash->isEnabled());
        QVERIFY(!c.cmdChkhash->isEnabled());
        // These options start disabled, yet the steps below select some of them: in Qt, setChecked
        // works on a disabled button, and the rules tied to the selection still apply.
        for (auto* o : {c.optSOCKS4A, c.optSOCKS5, c.productOption("PX2D"), c.productOption("PX3W"),
                        c.productOption("TAHC")})
            QVERIFY(!o->isEnabled());

        c.optSOCKS5->setChecked(true);
        for (QLineEdit* b : {c.txtSOCKSUser, c.txtSOCKSPass, c.txtSOCKSAddress, c.txtSOCKSPort})
            QVERIFY(b->isEnabled());
        c.txtSOCKSUser->setText("u");
        // SOCKS4 takes an address and port but no login, so two of the four boxes go grey. The
        // typed user name stays in its disabled box, so switching types back and forth does not
        // lose it.
        c.optSOCKS4->setChecked(true);
        QVERIFY(!c.txtSOCKSUser->isEnabled() && !c.txtSOCKSPass->isEnabled());
        QVERIFY(c.txtSOCKSAddress->isEnabled() && c.txtSOCKSPort->isEnabled());
        QCOMPARE(c.txtSOCKSUser->text(), QString("u"));
        c.optSOCKSNone->setChecked(true);
        QVERIFY(!c.txtSOCKSAddress->isEnabled() && !c.txtSOCKSPort->isEnabled());

        c.productOption("PX3W")->setChecked(true);
        QVERIFY(c.txtExpcdkey->isEnabled());
        // Selected straight after PX3W, TAHC must leave the second key box enabled; 3RAW is the
        // choice that closes it again.
        c.productOption("TAHC")->setChecked(true);
        QVERIFY(c.txtExpcdkey->isEnabled());
        c.productOption("3RAW")->setChecked(true);
        QVERIFY(!c.txtExpcdkey->isEnabled());

        // The flag is set before the signal goes out, so a slot sees true whether it asks the core
        // or uses the argument.
        r.core().setHashingAvailable(true);
        emit r.core().hashingAvailableChanged(true);
        QVERIFY(c.optHash->isEnabled());
        c.optHash->setChecked(true);
        // Hashing and BNLS exclude one another: one needs the hash check button, the other the
        // server box, so exactly one of the two is enabled at a time.
        QVERIFY(!c.txtBNLSServer->isEnabled() && c.cmdChkhash->isEnabled());
        c.optBNLS->setChecked(true);
        QVERIFY(c.txtBNLSServer->isEnabled() && !c.cmdChkhash->isEnabled());
    }

    // The five bots cover one case each: a product with a second key, a product stored in lower
    // case, an unknown product, a proxy with a login, and a proxy type without one.
    void configureFillsFromTheRecord() {
        Rig r(QList<Bot>{{{"Username", "lod"},
                          {"Product", "PX2D"},
                          {"CDkey2", "second"},
                          {"Plugin", "Recorder"}},
                         {{"Username", "sc"}, {"Product", "rats"}},
                         {{"Username", "odd"}, {"Product", "XXXX"}},
                         {{"UseSOCKS", "1"},
                          {"SOCKSType", "4a"},
                          {"SOCKSServer", "127.0.0.9"},
                          {"SOCKSPort", "1081"},
                          {"SOCKSUser", "pu"},
                          {"SOCKSPass", "pp"}},
                         {{"UseSOCKS", "1"},
                          {"SOCKSType", "4"},
                          {"SOCKSServer", "127.0.0.8"},
                          {"SOCKSPort", "1082"},
                          {"SOCKSUser", "pu"},
                          {"SOCKSPass", "pp"}}});
        frmConfig& c = r.cfg();
        c.Configure(1);
        QVERIFY(c.isVisible());
        QCOMPARE(c.windowTitle(), QString("Configure Bot 1"));
        QVERIFY(c.productOption("PX2D")->isChecked());
        QVERIFY(c.txtExpcdkey->isEnabled());
        QCOMPARE(c.txtExpcdkey->text(), QString("second"));
        QCOMPARE(c.boxPlugins->currentText(), QString("Recorder"));
        // Closed before the next bot is opened, as an open dialog refuses Configure; the last step
        // of this test shows that refusal.
        c.cmdCancel_Click();

        c.Configure(2);
        // The record says "rats" while the option is registered as "RATS", so the match must
        // ignore case.
        QVERIFY(c.productOption("RATS")->isChecked());
        // Moves the selection away from RATS first. The unknown product of bot 3 must then leave
        // 3RAW selected, which tells an untouched choice from a fall back to RATS, the choice a
        // new bot starts with.
        c.productOption("3RAW")->setChecked(true);
        c.cmdCancel_Click();
        c.Configure(3);
        QVERIFY(c.productOption("3RAW")->isChecked()); // an unknown product leaves it
        c.cmdCancel_Click();

        // Type 4a uses the login, so the user and password are filled in along with the address
        // and port.
        c.Configure(4);
        QVERIFY(c.optSOCKS4A->isChecked());
        for (QLineEdit* b : {c.txtSOCKSUser, c.txtSOCKSPass, c.txtSOCKSAddress, c.txtSOCKSPort})
            QVERIFY(b->isEnabled());
        QCOMPARE(c.txtSOCKSAddress->text(), QString("127.0.0.9"));
        QCOMPARE(c.txtSOCKSPort->text(), QString("1081"));
        QCOMPARE(c.txtSOCKSUser->text(), QString("pu"));
        QCOMPARE(c.txtSOCKSPass->text(), QString("pp"));
        c.cmdCancel_Click();

        // The record holds pu and pp, and bot 4 has just shown the same values, but type 4 has no
        // login. Empty boxes therefore mean the values were neither loaded nor left over.
        c.Configure(5);
        QVERIFY(c.optSOCKS4->isChecked());
        QVERIFY(c.txtSOCKSUser->text().isEmpty() && !c.txtSOCKSUser->isEnabled());
        QVERIFY(c.txtSOCKSPass->text().isEmpty() && !c.txtSOCKSPass->isEnabled());
        // Configure while open: the guard, and nothing changes.
        c.Configure(1);
        // Bot 5 is still the one being edited, so a later Done would be written to the right
        // section.
        QCOMPARE(r.core().EditBotId(), qint16(5));
        QCOMPARE(r.p.door.texts.last(),
                 QString("Please close the configuration window before continuing"));
    }

    // The lists that come from Quorvil.ini are there once start-up has read it.
    void serverListComesFromTheSettings_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<QString>("bnls");
        QTest::newRow("written by hand")
            << QByteArray("[Program]\r\nBNLSServer=127.0.0.61\r\nServer1=one.example\r\n"
                          "Server2=two.example\r\nServer3=three.example\r\n"
                          "Server4=four.example\r\n")
            << QStringList{"one.example", "two.example", "three.example", "four.example"}
            << "127.0.0.61";
        // With no settings given, WindowRig writes no Quorvil.ini before the start, so the list
        // and the BNLS address are the program's own defaults.
        QTest::newRow("created at start") << QByteArray()
                                          << QStringList{"useast.battle.net", "uswest.battle.net",
                                                         "europe.battle.net", "asia.battle.net"}
                                          << "127.0.0.1";
    }

    void serverListComesFromTheSettings() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, servers);
        QFETCH(QString, bnls);
        Rig r(QList<Bot>{{{"Username", "a"}, {"Server", "mine.example"}}}, settings);
        frmConfig& c = r.cfg();
        QStringList shown;
        for (int i = 0; i < c.boxServer->count(); ++i)
            shown << c.boxServer->itemText(i);
        QCOMPARE(shown, servers);
        // Until a bot is opened, the first server of the list is the current one.
        QCOMPARE(c.boxServer->currentText(), servers.first());
        QCOMPARE(c.txtBNLSServer->text(), bnls);

        // Configure shows the bot's own server over the same list.
        c.Configure(1);
        // The bot's server is not among the listed ones. It appears as the text of the box without
        // being added, so the count stays at 4.
        QCOMPARE(c.boxServer->currentText(), QString("mine.example"));
        QCOMPARE(c.boxServer->count(), 4);
        c.cmdCancel_Click();

        // Settings read again are what the next opening lists.
        r.p.writeFile("Quorvil.ini", "[Program]\r\nServer1=new.example\r\n");
        // Replacing the file changes nothing by itself: the core has to read it again, and AddBot
        // then refills the list from the core. One Server key gives one entry, so the four old
        // ones must be gone.
        r.core().loadProgramSettings();
        c.AddBot();
        QCOMPARE(c.boxServer->count(), 1);
        QCOMPARE(c.boxServer->itemText(0), QString("new.example"));
        // A new bot starts with no server chosen, unlike the freshly built dialog, which shows the
        // first entry.
        QVERIFY(c.boxServer->currentText().isEmpty());
        c.cmdCancel_Click();
    }

    void passwordsShowStars() {
        Rig r(QList<Bot>{{{"Username", "a"}, {"Password", "hunter2"}}});
        frmConfig& c = r.cfg();
        c.Configure(1);
        QCOMPARE(c.txtPassword->text(), QString("hunter2"));
        // The box keeps the real text and masks just the display, one star per character: seven
        // for hunter2. Comparing with literal stars also fixes the mask character, which otherwise
        // depends on the platform style.
        QCOMPARE(c.txtPassword->displayText(), QString("*******"));
        c.txtSOCKSPass->setText("pp");
        QCOMPARE(c.txtSOCKSPass->displayText(), QString("**"));
        c.cmdCancel_Click();
    }

    void configureWithAMissingPluginKeepsIt() {
        Rig r(QList<Bot>{{{"Username", "a"}, {"Plugin", "Gone"}}});
        r.cfg().Configure(1);
        // The stored plugin is not in the list, so nothing is selected. Done must take that as no
        // change and leave the name in the file rather than write an empty one over it.
        QCOMPARE(r.cfg().boxPlugins->currentIndex(), -1);
        r.cfg().cmdSave_Click();
        QCOMPARE(r.key("Plugin"), QByteArray("Gone"));
    }

    // The rows follow the order of the checks: address, port present, port valid, then user and
    // password for types 5 and 4a. In the first row both address and port are missing, and the
    // address is the one reported.
    void proxyChecksComeBeforeAnyWrite_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("message");
        QTest::newRow("no address or port") << "4"
                                            << ""
                                            << ""
                                            << ""
                                            << ""
                                            << "Your SOCKS address is empty.";
        QTest::newRow("no port") << "4"
                                 << "127.0.0.9"
                                 << ""
                                 << ""
                                 << ""
                                 << "Your SOCKS port is empty.";
        QTest::newRow("abc") << "4"
                             << "127.0.0.9"
                             << "abc"
                             << ""
                             << ""
                             << "Your SOCKS port is not a number.";
        // 70000 is a number but above 65535, the highest port, and it gets the same message as
        // text does.
        QTest::newRow("too big") << "4"
                                 << "127.0.0.9"
                                 << "70000"
                                 << ""
                                 << ""
                                 << "Your SOCKS port is not a number.";
        QTest::newRow("v5 no user") << "5"
                                    << "127.0.0.9"
                                    << "1080"
                                    << ""
                                    << "p"
                                    << "Your SOCKS username is empty.";
        QTest::newRow("v4a no pass") << "4a"
                                     << "127.0.0.9"
                                     << "1080"
                                     << "u"
                                     << ""
                                     << "Your SOCKS password is empty.";
    }
    void proxyChecksComeBeforeAnyWrite() {
        QFETCH(QString, type);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, message);
        Rig r(QList<Bot>{{{"Username", "before"}}});
        const QByteArray fileBefore = r.p.readFile("Config.ini");
        frmConfig& c = r.cfg();
        c.Configure(1);
        (type == "4" ? c.optSOCKS4 : type == "5" ? c.optSOCKS5 : c.optSOCKS4A)->setChecked(true);
        c.txtSOCKSAddress->setText(address);
        c.txtSOCKSPort->setText(port);
        c.txtSOCKSUser->setText(user);
        c.txtSOCKSPass->setText(pass);
        // A valid change to another field: if anything were written before the proxy check failed,
        // this name would turn up in the file or the record.
        c.txtUsername->setText("after");
        // Emptied so that the comparison below proves exactly one message was shown for this Done.
        r.p.door.texts.clear();
        c.cmdSave_Click();
        QCOMPARE(r.p.door.texts, QStringList{message});
        QCOMPARE(r.p.door.icons.first(), MessageDoor::Icon::None);
        // The whole file is compared, so even a change of order or spacing would count as a write.
        // The dialog stays open for the user to correct the entry.
        QCOMPARE(r.p.readFile("Config.ini"), fileBefore);
        QCOMPARE(r.core().bot(1).Username, QByteArray("before"));
        QVERIFY(c.isVisible());
    }

    // Starts from a record with a stored SOCKS user and hashing turned on, since Done must keep
    // the first and remove the second.
    void doneWritesEveryField() {
        Rig r(QList<Bot>{{{"Username", "old"},
                          {"SOCKSUser", "keepme"},
                          {"Hashing", "1"},
                          {"Plugin", "Recorder"}}});
        frmConfig& c = r.cfg();
        c.Configure(1);
        c.optSOCKS4->setChecked(true);
        c.txtSOCKSAddress->setText("127.0.0.9");
        c.txtSOCKSPort->setText("1080");
        c.txtUsername->setText("newname");
        c.txtPassword->setText("pw");
        c.txtCdkey->setText("k1");
        c.txtExpcdkey->setText("k2"); // written although the box is disabled
        c.txtHome->setText("Op Home");
        c.boxServer->setEditText("127.0.0.5");
        c.txtBNLSServer->setText("127.0.0.6");
        c.optBNLS->setChecked(true);
        c.productOption("PX3W")->setChecked(true);
        // Drops the calls from start-up, so that a LoadForm found below could have come from Done
        // alone.
        TestProgram::recorderCalls().clear();
        c.cmdSave_Click();

        QVERIFY(!c.isVisible());
        // SOCKSUser still reads keepme: type 4 does not use a login, and Done leaves the stored
        // one alone instead of blanking it.
        const QList<QPair<QByteArray, QByteArray>> expected = {
            {"UseSOCKS", "1"},      {"SOCKSType", "4"},      {"SOCKSServer", "127.0.0.9"},
            {"SOCKSPort", "1080"},  {"SOCKSUser", "keepme"}, {"Username", "newname"},
            {"Password", "pw"},     {"CDkey", "k1"},         {"CDkey2", "k2"},
            {"Home", "Op Home"},    {"Server", "127.0.0.5"}, {"BNLS", "127.0.0.6"},
            {"Plugin", "Recorder"}, {"Product", "PX3W"}};
        for (const auto& [k, v] : expected)
            QCOMPARE(r.key(k), v);
        // Choosing BNLS removes the Hashing key altogether. The raw section is searched because a
        // key reading as empty could still be there.
        QVERIFY(!r.section1().contains("Hashing"));
        QCOMPARE(r.core().nameOf(1), QByteArray("newname"));
        // The running program has to follow the file at once: the record's name and the server
        // shown in the bot list change without a restart.
        QCOMPARE(r.core().botList.text(1, BotListModel::Server), QByteArray("127.0.0.5"));
        // The plugin did not change: no new object.
        QVERIFY(!TestProgram::recorderCalls().contains("LoadForm|1"));
        QVERIFY(r.core().console.plainText().contains("newname"));
        QVERIFY(!r.core().console.plainText().contains("was disconnected unexpectedly."));

        // Opening the bot again proves the product survives the round trip through the record.
        c.Configure(1);
        QVERIFY(c.productOption("PX3W")->isChecked());
    }

    void noneRemovesTheSixProxyKeys() {
        Rig r(QList<Bot>{{{"Username", "a"},
                          {"UseSOCKS", "1"},
                          {"SOCKSType", "5"},
                          {"SOCKSServer", "127.0.0.9"},
                          {"SOCKSPort", "1080"},
                          {"SOCKSUser", "u"},
                          {"SOCKSPass", "p"}}});
        r.cfg().Configure(1);
        // With no proxy the keys are deleted, not set to empty, and the record's UseSOCKS flag is
        // cleared as well. Username shows that the rest of the section is left in place.
        r.cfg().optSOCKSNone->setChecked(true);
        r.cfg().cmdSave_Click();
        for (const char* k :
             {"UseSOCKS", "SOCKSType", "SOCKSServer", "SOCKSPort", "SOCKSUser", "SOCKSPass"})
            QVERIFY2(!r.section1().contains(k), k);
        QVERIFY(!r.core().bot(1).UseSOCKS);
        QCOMPARE(r.key("Username"), QByteArray("a"));
    }

    // The bot names a plugin other than the one the rig installs, so choosing Recorder is a real
    // change and must create a plugin object for it.
    void changedPluginIsReplaced() {
        Rig r(QList<Bot>{{{"Username", "a"}, {"Plugin", "Other"}}});
        r.cfg().Configure(1);
        r.cfg().boxPlugins->setCurrentText("Recorder");
        TestProgram::recorderCalls().clear();
        r.cfg().cmdSave_Click();
        // Host has to come before LoadForm, so the plugin knows its host by the time its form
        // loads. Just the first two calls are compared, since others may follow.
        QCOMPARE(TestProgram::recorderCalls().mid(0, 2), QStringList({"Host", "LoadForm|1"}));
        QVERIFY(r.core().plugin(1));
        QCOMPARE(r.core().botList.text(1, BotListModel::Plugin), QByteArray("Recorder"));
    }

    // Goes through the three outcomes in turn, with the disk changed between clicks: no folder, a
    // folder without the files, and all files present.
    void checkHashesReportsEachCase() {
        Rig r(QList<Bot>{{{"Username", "a"}}});
        frmConfig& c = r.cfg();
        c.productOption("PXES")->setChecked(true);
        c.cmdChkhash_Click();
        QCOMPARE(r.p.door.icons.last(), MessageDoor::Icon::Error);
        QVERIFY(r.p.door.texts.last().startsWith(
            "The folder that should contain the hashes was not found"));
        const QString folder = r.core().HashFiles.HashFolder;
        QVERIFY(r.p.door.texts.last().endsWith(folder));
        // A relative HashFolder is created under the program folder; mkpath takes an absolute one
        // as it is.
        QDir(r.p.folder()).mkpath(folder);
        c.cmdChkhash_Click();
        QVERIFY(r.p.door.texts.last().startsWith("One or more hash files could not be found"));
        // All three files are missing, and the message holds three line breaks, one for each.
        QCOMPARE(r.p.door.texts.last().count('\n'), 3);
        // Opening for writing creates empty files, which is enough because the check looks for
        // presence and not for content.
        for (const QString& f : {r.core().HashFiles.HashFile1, r.core().HashFiles.HashFile2,
                                 r.core().HashFiles.HashFile3})
            QFile(f).open(QIODevice::WriteOnly);
        c.cmdChkhash_Click();
        QCOMPARE(r.p.door.icons.last(), MessageDoor::Icon::Information);
        QCOMPARE(
            r.p.door.texts.last(),
            QString("The hash files for the client you have selected were successfully found."));
    }

    void addThenCancelAndAddThenDone() {
        Rig r(QList<Bot>{{{"Username", "one"}, {"Plugin", "Recorder"}},
                         {{"Username", "two"}, {"Plugin", "Recorder"}}});
        frmConfig& c = r.cfg();
        // Set on the core after the dialog was built, so finding it in the box shows that AddBot
        // reads the default when it opens.
        r.core().settings.DefaultBNLSServer = "127.0.0.6";
        c.AddBot();
        QCOMPARE(c.windowTitle(), QString("Add Bot"));
        // The new row exists as soon as the dialog opens, before anything is saved. Cancel
        // therefore has to take it away again, bringing 3 rows back to 2.
        QCOMPARE(r.core().rowCount(), 3);
        QCOMPARE(c.txtSOCKSPort->text(), QString("1080"));
        QCOMPARE(c.txtBNLSServer->text(), QString("127.0.0.6"));
        QVERIFY(c.optSOCKSNone->isChecked() && c.productOption("RATS")->isChecked());
        c.cmdCancel_Click();
        QCOMPARE(r.core().rowCount(), 2);
        QCOMPARE(r.core().BotCount(), qint16(2));

        // Adding again after the cancel must reuse id 3, as the section, connection, plugin and
        // tray checks below expect.
        c.AddBot();
        c.txtUsername->setText("three");
        c.boxPlugins->setCurrentText("Recorder");
        TestProgram::recorderCalls().clear();
        c.cmdSave_Click();
        QVERIFY(!c.isVisible());
        QCOMPARE(r.core().BotCount(), qint16(3));
        QCOMPARE(r.key("Username", "3"), QByteArray("three"));
        // The product was never touched, so this is the preselected RATS being written.
        QCOMPARE(r.key("Product", "3"), QByteArray("RATS"));
        QVERIFY(r.core().net.connection(3));
        QVERIFY(r.core().plugin(3));
        QCOMPARE(TestProgram::recorderCalls().mid(0, 2), QStringList({"Host", "LoadForm|3"}));
        // The newest bot comes last among the tray items, with the name typed in the dialog as its
        // caption.
        QCOMPARE(r.core().tray.items().rbegin()->first, 3);
        QCOMPARE(r.core().tray.caption(3), QByteArray("three"));
        QVERIFY(!r.core().AddingBot());
        // Done again edits the bot; Cancel keeps its row.
        c.Configure(3);
        // The add is finished, so this Cancel closes an edit of an existing bot and must not
        // remove the row as it did for the unfinished add.
        c.cmdCancel_Click();
        QCOMPARE(r.core().rowCount(), 3);
    }

    // Done finishes the add even though the hash folder is absent: the bot is counted and its
    // section written. The dialog stays open because of the status the bot ends up with.
    void missingHashFolderKeepsTheDialogOpen() {
        Rig r(QList<Bot>{{{"Username", "one"}}});
        r.core().setHashingAvailable(true);
        emit r.core().hashingAvailableChanged(true);
        frmConfig& c = r.cfg();
        c.AddBot();
        c.txtUsername->setText("hasher");
        c.optHash->setChecked(true);
        c.cmdSave_Click();
        QCOMPARE(r.core().botList.text(2, BotListModel::Status),
                 QByteArray(Status::MissingHashFolder));
        QVERIFY(c.isVisible());
        QCOMPARE(r.core().BotCount(), qint16(2));
        QCOMPARE(r.key("Hashing", "2"), QByteArray("1"));
        // The second Done meets the same missing folder but is now an edit, so the count stays at
        // 2 instead of growing to 3.
        c.cmdSave_Click();
        QCOMPARE(r.core().BotCount(), qint16(2));
        // Cancel closes the dialog and keeps row 2, because the bot was already added by the first
        // Done.
        c.cmdCancel_Click();
        QCOMPARE(r.core().rowCount(), 2);
        QVERIFY(!c.isVisible());
    }

    void checkHashesForTheChatClientNamesNoFiles() {
        Rig r(QList<Bot>{{{"Username", "chat"}, {"Product", "TAHC"}}});
        r.cfg().Configure(1);
        QVERIFY(r.cfg().productOption("TAHC")->isChecked());
        r.cfg().cmdChkhash_Click();
        // Comparing the whole list shows that this was the sole message: neither the folder nor
        // the files were looked for and reported.
        QCOMPARE(r.p.door.texts, QStringList{"The client you have selected uses no hash files."});
    }

    void configureOnLastRowLeavesAddMode() {
        Rig r(QList<Bot>{{{"Username", "one"}}});
        r.cfg().AddBot();
        r.cfg().cmdCancel_Click();
        // Bot 1 is on the last row, where a bot being added would also stand. If the core still
        // took it for an unfinished add, the Cancel below would remove a real bot.
        r.cfg().Configure(1);
        QVERIFY(!r.core().AddingBot());
        r.cfg().cmdCancel_Click();
        QCOMPARE(r.core().rowCount(), 1);
    }
};

// The tests create windows, so they need the full application object that QTEST_MAIN sets up
// before running the slots.
QTEST_MAIN(tst_config)
#include "tst_config.moc"
