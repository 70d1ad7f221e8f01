// Start-up and the settings routines over a real program folder.
#include "OrdinaryUser.h"

#include <support/TestProgram.h>

#include <program/Startup.h>
#include <registry/modINI.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTextBlock>

#include <sys/stat.h>

namespace {

// The colour of the console line that holds `text`, or an invalid colour when none does.
QColor lineColour(Core& core, const QString& text) {
    // Colour belongs to a fragment, the run of characters with one format, so the block only
    // locates the line and the colour comes from the fragment holding the text. A text split over
    // two formats lies in no single fragment; the search then goes on to later lines and may end
    // with the invalid colour, which equals no real one.
    for (QTextBlock b = core.console.document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(text))
            continue;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat().foreground().color();
    }
    return {};
}

} // namespace

// Each test lays out its own program folder with TestProgram, calls start() to run the real
// start-up over it, and compares the Core, the console text and the files left on disk. Files that
// start-up is to read must be written before start(); what a test writes afterwards is seen only
// by calls that go to the file again.
class tst_startup : public QObject {
    Q_OBJECT
  private slots:
    // A section counts by its number, not by its content: [2] and [3] hold no key in "three" and
    // still count, while [Notes] holds one and does not.
    void countsBotSections_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("three") << QByteArray("[1]\r\nA=1\r\n[2]\r\n[3]\r\n") << 3;
        QTest::newRow("blank first line") << QByteArray("\r\n[1]\r\nA=1\r\n") << 1;
        QTest::newRow("comment and other section")
            << QByteArray("; mine\r\n[1]\r\nA=1\r\n[Notes]\r\nx=y\r\n[2]\r\n") << 2;
        QTest::newRow("lf line ends") << QByteArray("[1]\nA=1\n[2]\nB=2\n") << 2;
    }
    // BotCount() gives a qint16 and QCOMPARE wants both sides of one type, hence the cast. The
    // number of rows is checked too, since every section counted must also have become a row.
    void countsBotSections() {
        QFETCH(QByteArray, config);
        QFETCH(int, count);
        TestProgram p;
        p.writeFile("Config.ini", config);
        Core& core = p.start();
        QCOMPARE(int(core.BotCount()), count);
        QCOMPARE(core.rowCount(), count);
    }

    // Sections out of line load every bot in the order of their numbers, the
    // files are renumbered to match the rows (Users.ini with Config.ini),
    // one line says what moved, and nothing is lost.
    void sectionsOutOfLineAreRenumbered_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("users");
        QTest::addColumn<QByteArray>("names");    // the rows' names, in order
        QTest::addColumn<QByteArray>("usersNow"); // Users.ini afterwards
        QTest::addColumn<QString>("line");        // empty: nothing moved
        // Builds a Config.ini with the sections in the order given, so a row can leave gaps, swap
        // numbers or repeat one; the name tells afterwards which bot went where.
        const auto bots = [](std::initializer_list<std::pair<int, const char*>> list) {
            QByteArray out;
            for (const auto& [n, name] : list)
                out += "[" + QByteArray::number(n) + "]\r\nUsername=" + name + "\r\n";
            return out;
        };
        // Bots 1 and 2 stay, and 4, 5, 6 close up to 3, 4, 5. Users.ini follows the same moves:
        // [4] becomes [3] and [6] becomes [5]. Bot 5 had no section there, so none appears as [4].
        QTest::newRow("gap") << bots({{1, "a"}, {2, "b"}, {4, "c"}, {5, "d"}, {6, "e"}})
                             << QByteArray("[1]\r\nua=1\r\n[4]\r\nuc=1\r\n[6]\r\nue=1\r\n")
                             << QByteArray("a b c d e")
                             << QByteArray("[1]\r\nua=1\r\n[3]\r\nuc=1\r\n[5]\r\nue=1\r\n")
                             << "[4] is now [3], [5] is now [4], [6] is now [5]";
        // The order comes from the numbers, not from the place in the file: [1] stands second but
        // gives the first row, and [3] becomes [2].
        QTest::newRow("out of order")
            << bots({{3, "c"}, {1, "a"}}) << QByteArray("[3]\r\nuc=1\r\n") << QByteArray("a c")
            << QByteArray("[2]\r\nuc=1\r\n") << "[3] is now [2]";
        // Equal numbers keep their order in the file, so the second [2] becomes [3]. The second
        // [2] of Users.ini must go with it, or the keys of "c" would end up with "b".
        QTest::newRow("twice the same number")
            << bots({{1, "a"}, {2, "b"}, {2, "c"}}) << QByteArray("[2]\r\nub=1\r\n[2]\r\nuc=1\r\n")
            << QByteArray("a b c") << QByteArray("[2]\r\nub=1\r\n[3]\r\nuc=1\r\n")
            << "[2] is now [3]";
        // Users [2] belongs to no bot, but bot 3 is about to take that number. Renaming the old
        // section to [unused 2] keeps its key without handing it to bot "c".
        QTest::newRow("users of no bot are kept aside")
            << bots({{1, "a"}, {3, "c"}}) << QByteArray("[2]\r\nold=1\r\n[3]\r\nuc=1\r\n")
            << QByteArray("a c") << QByteArray("[unused 2]\r\nold=1\r\n[2]\r\nuc=1\r\n")
            << "[3] is now [2]";
        // A blank first line alone is no reason to renumber: both files are in order, so the
        // expected line is empty and Users.ini must come out as it went in.
        QTest::newRow("in line, blank first line")
            << "\r\n" + bots({{1, "a"}, {2, "b"}}) << QByteArray("[2]\r\nub=1\r\n")
            << QByteArray("a b") << QByteArray("[2]\r\nub=1\r\n") << QString();
    }
    void sectionsOutOfLineAreRenumbered() {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, users);
        QFETCH(QByteArray, names);
        QFETCH(QByteArray, usersNow);
        QFETCH(QString, line);
        TestProgram p;
        p.writeFile("Config.ini", config);
        p.writeFile("Users.ini", users);
        {
            // The block ends the use of this Core before start() is called a second time on the
            // same folder.
            Core& core = p.start();
            QStringList shown;
            for (int r = 1; r <= core.rowCount(); ++r)
                shown << QString::fromLatin1(core.GetBotName(r));
            QCOMPARE(shown.join(' ').toLatin1(), names);
            QCOMPARE(int(core.BotCount()), core.rowCount());
            QCOMPARE(p.readFile("Users.ini"), usersNow);
            const QString log = core.console.plainText();
            // This check covers the case where nothing moved. The one below cannot, because every
            // string contains the empty string.
            QCOMPARE(log.count("were not numbered 1, 2, 3"), line.isEmpty() ? 0 : 1);
            QVERIFY2(log.contains(line), qPrintable(log));
            // A save goes to the row's own section, and no bot's keys are lost.
            QVERIFY(modINI::WriteINI(core, "2", "Mark", "x", modINI::kConfig));
        }
        // The second start reads the files the first one renumbered. It must find them in line,
        // say nothing and give the same rows, which shows that the new numbers reached the disk.
        Core& again = p.start();
        QCOMPARE(again.console.plainText().count("were not numbered"), 0);
        // The names are parted by single spaces, so "a b c d e" has four spaces and stands for
        // five rows.
        QCOMPARE(again.rowCount(), int(names.count(' ') + 1));
        for (int r = 1; r <= again.rowCount(); ++r)
            QCOMPARE(again.GetBotName(r), names.split(' ')[r - 1]);
        QCOMPARE(modINI::ReadINI(again, "2", "Mark", modINI::kConfig), QByteArray("x"));
    }

    // What a save cut short leaves beside the settings files is cleared at
    // start-up; anything else in the folder stays.
    void leftoversOfASaveAreRemoved() {
        TestProgram p;
        // A leftover is the name of a settings file or journal, a dot and exactly six letters or
        // digits.
        const QStringList ours = {"Config.ini.a1B2c3", "Users.ini.Zz9yX8", "Quorvil.ini.000000",
                                  "Settings.journal.qwErty"};
        // Each name misses the pattern in one way: three characters after the dot, a base name
        // that is no settings file, seven characters, or six with a hyphen among them.
        const QStringList others = {"Users.ini.bak", "Users.ini.abc", "Notes.txt.abcdef",
                                    "Users.ini.abcdefg", "Users.ini.abc-de"};
        for (const QString& name : ours + others)
            p.writeFile(name, "x");
        // The ending "folder" has six letters and so fits the pattern; only being a directory
        // keeps this entry.
        QDir(p.folder()).mkdir("Config.ini.folder"); // not a file: left alone
        Core& core = p.start();
        for (const QString& name : ours)
            QVERIFY2(!QFile::exists(p.folder() + "/" + name), qPrintable(name));
        for (const QString& name : others + QStringList{"Config.ini.folder"})
            QVERIFY2(QFileInfo::exists(p.folder() + "/" + name), qPrintable(name));
        // The names are listed in sorted order, not in the order in which they were written above.
        QVERIFY(core.console.plainText().contains(
            "Removed what an interrupted save left behind: Config.ini.a1B2c3, Quorvil.ini.000000, "
            "Settings.journal.qwErty, Users.ini.Zz9yX8."));
    }

    // The folder starts empty, so start-up has to create all three files itself, and no bot comes
    // of it.
    void missingFilesAreCreatedOwnerOnly() {
        TestProgram p;
        Core& core = p.start();
        QCOMPARE(core.BotCount(), qint16(0));
        QVERIFY(QFile::exists(p.folder() + "/Config.ini"));
        QVERIFY(QFile::exists(p.folder() + "/Users.ini"));
        // On Unix Qt reports the owner's rights twice, as Owner and as User when the caller owns
        // the file. The four flags therefore mean mode 0600, and one right for the group or others
        // would break the equality.
        for (const char* f : {"/Config.ini", "/Users.ini", "/Quorvil.ini"})
            QCOMPARE(QFile::permissions(p.folder() + f),
                     QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        QVERIFY(core.console.plainText().contains(
            "BNCSutil.dll >= 1.2.0 was not found, all connections will use BNLS."));
        QVERIFY(!core.HashingAvailable());
        // The program's own settings file, created with its defaults.
        QCOMPARE(core.settings.BNLSBotId, QByteArray("tovak"));
        QCOMPARE(core.settings.BattleNetServers.size(), 4);
    }

    // A missing file gives false and one message through the door. For an existing file each line
    // end becomes CR LF, and the last line gets one even if it had none: "a\nb\r\nc" turns into
    // three complete lines.
    void readTextFileReportsAMissingFile() {
        TestProgram p;
        Core& core = p.start();
        QByteArray text;
        QVERIFY(!modINI::ReadTextFile(core, "Nothing.ini", &text));
        QCOMPARE(p.door.texts.last(), QString("File 'Nothing.ini' not found"));
        p.writeFile("Lines.txt", "a\nb\r\nc");
        QVERIFY(modINI::ReadTextFile(core, "Lines.txt", &text));
        QCOMPARE(text, QByteArray("a\r\nb\r\nc\r\n"));
    }

    void rowsMapsAndIcons() {
        TestProgram p;
        p.writeFile("Config.ini",
                    TestProgram::configFor(
                        {{{"Username", "alpha"}, {"Product", "PXES"}, {"Server", "s1"}},
                         {{"Username", "beta"}, {"Product", "XXXX"}},
                         {{"Username", "gamma"}, {"Product", "3RAW"}, {"Owner", "me"}}}));
        Core& core = p.start();
        // With the sections already numbered 1, 2, 3, bot number and row number are the same in
        // both directions. Every bot has a connection object from the start, though nothing is
        // connected yet.
        for (int r = 1; r <= 3; ++r) {
            QCOMPARE(core.botAt(r), r);
            QCOMPARE(core.rowOf(r), r);
            QCOMPARE(core.botList.text(r, BotListModel::Channel), QByteArray("None"));
            QCOMPARE(core.botList.text(r, BotListModel::Status), QByteArray("Not Connected"));
            QVERIFY(core.net.connection(r));
            QCOMPARE(core.net.connection(r)->state(BotLink::Bnet),
                     QAbstractSocket::UnconnectedState);
        }
        QCOMPARE(core.GetBotName(1), QByteArray("alpha"));
        QCOMPARE(core.botList.text(1, BotListModel::Server), QByteArray("s1"));
        QCOMPARE(core.botList.icon(1), 9);
        // A product that is not known gets icon 0, and the bot still keeps its row.
        QCOMPARE(core.botList.icon(2), 0);
        QCOMPARE(core.bot(3).Owner, QByteArray("me"));
        QCOMPARE(core.tray.caption(2), QByteArray("beta"));
    }

    // The two tables agree on most products but must not be merged: PSCS has icon 8 as a row and 0
    // as a product, and NPSS has it the other way round. Letter case does not matter, and unknown
    // products give 0 in both.
    void clientIconTables_data() {
        QTest::addColumn<QByteArray>("product");
        QTest::addColumn<int>("rowIcon");
        QTest::addColumn<int>("productIcon");
        QTest::newRow("RATS") << QByteArray("RATS") << 6 << 6;
        QTest::newRow("lower rats") << QByteArray("rats") << 6 << 6;
        QTest::newRow("PX2D") << QByteArray("PX2D") << 13 << 13;
        QTest::newRow("3RAW") << QByteArray("3RAW") << 61 << 61;
        QTest::newRow("PX3W") << QByteArray("PX3W") << 65 << 65;
        QTest::newRow("pscs") << QByteArray("PSCS") << 8 << 0;
        QTest::newRow("npss") << QByteArray("NPSS") << 0 << 8;
        QTest::newRow("other") << QByteArray("ABCD") << 0 << 0;
    }
    void clientIconTables() {
        QFETCH(QByteArray, product);
        QFETCH(int, rowIcon);
        QFETCH(int, productIcon);
        QCOMPARE(Startup::RowIcon(product), rowIcon);
        QCOMPARE(Startup::ProductIcon(product), productIcon);
    }

    // Type 4 is judged by server and port. For type 5 the user and password decide: the row with
    // server and port but no password is dropped, while the one with both user and password is
    // kept without a server. Without a type the proxy is dropped whatever else is there.
    void socksConsistency_data() {
        QTest::addColumn<QByteArray>("keys");
        QTest::addColumn<bool>("kept");
        QTest::newRow("5 without pass")
            << QByteArray("SOCKSType=5\r\nSOCKSUser=u\r\nSOCKSServer=h\r\nSOCKSPort=1\r\n")
            << false;
        QTest::newRow("4 without port") << QByteArray("SOCKSType=4\r\nSOCKSServer=h\r\n") << false;
        QTest::newRow("5 without server")
            << QByteArray("SOCKSType=5\r\nSOCKSUser=u\r\nSOCKSPass=p\r\n") << true;
        QTest::newRow("4 complete")
            << QByteArray("SOCKSType=4\r\nSOCKSServer=h\r\nSOCKSPort=1080\r\n") << true;
        QTest::newRow("no type") << QByteArray("SOCKSServer=h\r\nSOCKSPort=1080\r\n") << false;
    }
    void socksConsistency() {
        QFETCH(QByteArray, keys);
        QFETCH(bool, kept);
        TestProgram p;
        // The second section follows directly on the keys under test, so a removal that ran past
        // the end of bot 1 would show in the last check.
        p.writeFile("Config.ini",
                    "[1]\r\nUsername=a\r\nUseSOCKS=1\r\n" + keys + "[2]\r\nUsername=b\r\n");
        Core& core = p.start();
        QCOMPARE(core.bot(1).UseSOCKS, kept);
        const bool reported = core.console.plainText().contains(
            "There were inconsistencies in your SOCKS configuration, proxy was disabled for bot 1");
        QCOMPARE(reported, !kept);
        const QByteArray file = p.readFile("Config.ini");
        // The search also matches UseSOCKS, so a dropped proxy must leave neither the switch nor
        // any of its settings in the file.
        QCOMPARE(file.contains("SOCKS"), kept);
        QVERIFY(file.contains("Username=b"));
    }

    // The test folder has no hashing library, so the option is off for this run only. The file
    // keeps Hashing=1, and the user's choice is not lost.
    void hashingNeedsTheLibrary() {
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nHashing=1\r\n");
        Core& core = p.start();
        QVERIFY(!core.bot(1).Hashing);
        QVERIFY(p.readFile("Config.ini").contains("Hashing=1"));
    }

    // ReadINI cuts a value to 254 characters, here from 400. An empty value, a missing key and a
    // missing file all read as empty, so a caller cannot tell them apart by the result.
    void readIniLimitsAndCopiesWhole() {
        TestProgram p;
        p.writeFile("Config.ini", "[1]\r\nLong=" + QByteArray(400, 'v') + "\r\nEmpty=\r\n");
        Core& core = p.start();
        QCOMPARE(modINI::ReadINI(core, "1", "Long", modINI::kConfig).size(), 254);
        QCOMPARE(modINI::ReadINI(core, "1", "Empty", modINI::kConfig), QByteArray());
        QCOMPARE(modINI::ReadINI(core, "1", "Missing", modINI::kConfig), QByteArray());
        QCOMPARE(modINI::ReadINI(core, "1", "A", "NoSuchFile.ini"), QByteArray());
        // About 80 KB in one section, far beyond the limit for a single value. Checking the last
        // key, user1999, shows that the copy was not cut short.
        QByteArray users = "[1]\r\n";
        for (int i = 0; i < 2000; ++i)
            users += "user" + QByteArray::number(i) + "=" + QByteArray(30, 'i') + "\r\n";
        // Written after start-up, so CopySection has to work on the file as it is now and not on
        // what start-up read.
        p.writeFile("Users.ini", users);
        modINI::CopySection(core, "1", "2", modINI::kUsers);
        QCOMPARE(modINI::ReadINI(core, "2", "user1999", modINI::kUsers), QByteArray(30, 'i'));
    }

    // A lone CR ends a line just as LF and CR LF do, and the kinds may change within one file. The
    // "cr lf" row also leaves its last line without an end, and that key must still be read.
    void lineEndsOfEveryKind_data() {
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("cr") << QByteArray("[1]\rUsername=alpha\rHome=Op A\r[2]\rUsername=beta\r");
        QTest::newRow("lf") << QByteArray("[1]\nUsername=alpha\nHome=Op A\n[2]\nUsername=beta\n");
        QTest::newRow("cr lf") << QByteArray(
            "[1]\r\nUsername=alpha\r\nHome=Op A\r\n[2]\r\nUsername=beta");
        QTest::newRow("mixed") << QByteArray(
            "[1]\rUsername=alpha\r\nHome=Op A\n[2]\rUsername=beta\n");
    }
    void lineEndsOfEveryKind() {
        QFETCH(QByteArray, config);
        TestProgram p;
        p.writeFile("Config.ini", config);
        Core& core = p.start();
        QCOMPARE(int(core.BotCount()), 2);
        QCOMPARE(core.GetBotName(1), QByteArray("alpha"));
        QCOMPARE(core.bot(1).Home, QByteArray("Op A"));
        QCOMPARE(core.GetBotName(2), QByteArray("beta"));
    }

    // Whatever sits where a settings file should be, start-up ends, and one
    // red line names the file and what is wrong with it.
    void settingsFilesThatCannotBeRead_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        // How many bots are left: none when Config.ini itself is unreadable, one when another file
        // is at fault.
        QTest::addColumn<int>("bots");
        QTest::newRow("config links to /dev/zero")
            << "Config.ini"
            << "zero"
            << "Config.ini could not be read: it is a device, not a regular file." << 0;
        QTest::newRow("config is a fifo")
            << "Config.ini"
            << "fifo"
            << "Config.ini could not be read: it is a FIFO, not a regular file." << 0;
        QTest::newRow("config is a folder")
            << "Config.ini"
            << "folder"
            << "Config.ini could not be read: it is a folder, not a file." << 0;
        QTest::newRow("config is too large")
            << "Config.ini"
            << "large"
            << "Config.ini could not be read: it is larger than 64 MB." << 0;
        QTest::newRow("config unreadable")
            << "Config.ini"
            << "unreadable"
            << "Config.ini could not be read: Permission denied." << 0;
        QTest::newRow("users is a folder")
            << "Users.ini"
            << "folder"
            << "Users.ini could not be read: it is a folder, not a file." << 1;
        QTest::newRow("program settings are a fifo")
            << "Quorvil.ini"
            << "fifo"
            << "Quorvil.ini could not be read: it is a FIFO, not a regular file." << 1;
    }
    void settingsFilesThatCannotBeRead() {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QFETCH(QString, line);
        QFETCH(int, bots);
        TestProgram p;
        // A good Config.ini beside the bad file shows that the fault stays with that file and the
        // bot still loads.
        if (file != "Config.ini")
            p.writeFile("Config.ini", "[1]\r\nUsername=alpha\r\n");
        const QString path = p.folder() + "/" + file;
        // mkfifo takes the path as bytes, in the encoding Qt uses for file names.
        const QByteArray name = QFile::encodeName(path);
        if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", path));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(name.constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(path));
        else if (kind == "large") {
            p.writeFile(file, "[1]\r\nUsername=alpha\r\n");
            // One megabyte over the limit of 64, so the size alone must cause the refusal; the
            // start of the file is a valid section.
            QVERIFY(QFile::resize(path, 65 * 1024 * 1024)); // sparse: costs no disk
        } else {
            p.writeFile(file, "[1]\r\nUsername=alpha\r\n");
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        }
        // Root is not bound by permission bits, so the unreadable file would open for it. The
        // guard comes after the files are made and before start(), and as it is declared after p
        // it is destroyed first.
        OrdinaryUser user;
        QVERIFY(user.active());
        QElapsedTimer clock;
        clock.start();
        Core& core = p.start();
        // /dev/zero never reaches an end, and opening a FIFO to read normally waits for a writer,
        // so a plain read of either would not return.
        QVERIFY(clock.elapsed() < 10000);
        QCOMPARE(int(core.BotCount()), bots);
        QCOMPARE(core.rowCount(), bots);
        QVERIFY2(core.console.plainText().contains(line), qPrintable(core.console.plainText()));
        QCOMPARE(lineColour(core, line), Console::toColor(Colors::Red));
        QCOMPARE(core.console.plainText().count(file + " could not be read"), 1);
        QVERIFY(p.door.texts.isEmpty()); // "not found" is for a missing file only
        // Start-up must not replace what it could not read with a fresh file: the folder is still
        // a folder and the link still a link. For the other kinds both sides are false.
        QCOMPARE(QFileInfo(path).isDir(), kind == "folder");
        QCOMPARE(QFileInfo(path).isSymLink(), kind == "zero");
    }

    // A program folder that takes no changes: each file that cannot be made
    // says so, and the proxy check does not claim a change it could not make.
    void readOnlyProgramFolder() {
        TestProgram p;
        // Type 4 without server and port is inconsistent, so start-up will want to remove the
        // proxy keys and has to write to this file.
        const QByteArray config = "[1]\r\nUsername=alpha\r\nUseSOCKS=1\r\nSOCKSType=4\r\n";
        p.writeFile("Config.ini", config);
        // The folder can still be listed and its files read, but no entry can be added, renamed or
        // removed. Config.ini keeps its own mode; its save fails because of the folder.
        QVERIFY(QFile::setPermissions(p.folder(), QFile::ReadOwner | QFile::ExeOwner));
        // A pointer, because the Core is made inside the block below and examined after it.
        Core* core = nullptr;
        {
            OrdinaryUser user;
            QVERIFY(user.active());
            core = &p.start();
        }
        // The rights come back only after the guard's block has ended. Without them the files in
        // the folder could not be deleted afterwards.
        QVERIFY(QFile::setPermissions(p.folder(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString log = core->console.plainText();
        for (const QString& line : {QString("Quorvil.ini could not be created: Permission denied."),
                                    QString("Users.ini could not be created: Permission denied."),
                                    QString("Config.ini could not be written: Permission denied. "
                                            "The change was not saved."),
                                    QString("There were inconsistencies in your SOCKS "
                                            "configuration of bot 1; the proxy is not used in "
                                            "this run, but Config.ini could not be changed.")}) {
            QVERIFY2(log.contains(line), qPrintable(log));
            QCOMPARE(lineColour(*core, line), Console::toColor(Colors::Red));
        }
        // This is the wording for a proxy also removed from the file, which did not happen here.
        QVERIFY(!log.contains("proxy was disabled"));
        QCOMPARE(log.count("Quorvil.ini could not"), 1); // seven writes, one line
        // The proxy is off in memory although the file, unchanged to the byte, still says
        // UseSOCKS=1.
        QVERIFY(!core->bot(1).UseSOCKS);
        QCOMPARE(p.readFile("Config.ini"), config);
        QVERIFY(!QFile::exists(p.folder() + "/Users.ini"));
        QCOMPARE(core->BotCount(), qint16(1));
        // The program's own settings fall back to their defaults.
        QCOMPARE(core->settings.BNLSBotId, QByteArray("tovak"));
    }

    // The first two parts of the version form "v1.0" and the third becomes the build number. The
    // version is set for the whole process, so a test added after this one would see it too.
    void captionFromTheVersion() {
        QCoreApplication::setApplicationVersion("1.0.6");
        QCOMPARE(Startup::Caption(), QString("Quorvil v1.0 build 6"));
    }
};

// The main made here creates a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(tst_startup)
#include "tst_startup.moc"
