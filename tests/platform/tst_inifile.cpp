// The settings-file service: case-insensitive, sees hand edits, caches
// unchanged files, writes owner-only files, never lets a key or value change
// the file's structure, reads only regular files, and never says a change was
// made when the disk did not take it.
#include "../registry/OrdinaryUser.h"
#include "IniFileRig.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

// Exercises IniStore against real files in one temporary folder and judges it twice: by what the
// store answers, and by the raw bytes on disk or what a second store with an empty cache reads.
// QtTest fills a table from a slot ending in _data and then runs the slot of the same name once
// for each row. The same test object serves the whole run, so the folder and its files outlive a
// row; a test that reuses a name has to overwrite or remove what the previous row left. Fault
// tests attach a FaultLog, whose lines pile up in the order the store reports them.
class tst_inifile : public QObject, IniFileRig {
    Q_OBJECT

  private slots:
    // Each row is a whole file, one lookup and its expected outcome. Several rows spell the key in
    // another case than the file does, so matching by case would fail them.
    void readsHandEditedFiles_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("crlf") << QByteArray("[1]\r\nUsername=alpha\r\n") << QByteArray("1")
                              << QByteArray("username") << true << QByteArray("alpha");
        QTest::newRow("lf") << QByteArray("[1]\nUsername=alpha\n") << QByteArray("1")
                            << QByteArray("USERNAME") << true << QByteArray("alpha");
        // Blanks go inside the section brackets, before the key and around the value, but the one
        // within "Op Test" stays.
        QTest::newRow("blanks trimmed")
            << QByteArray("[ 1 ]\n  Home =  Op Test  \n") << QByteArray("1") << QByteArray("home")
            << true << QByteArray("Op Test");
        QTest::newRow("first duplicate wins") << QByteArray("[1]\nA=x\nA=y\n") << QByteArray("1")
                                              << QByteArray("a") << true << QByteArray("x");
        // An empty value and a missing key both leave the value empty; only the found flag tells
        // them apart.
        QTest::newRow("empty value") << QByteArray("[1]\nA=\n") << QByteArray("1")
                                     << QByteArray("a") << true << QByteArray();
        QTest::newRow("missing key") << QByteArray("[1]\nA=1\n") << QByteArray("1")
                                     << QByteArray("b") << false << QByteArray();
        QTest::newRow("missing section") << QByteArray("[1]\nA=1\n") << QByteArray("2")
                                         << QByteArray("a") << false << QByteArray();
        // Junk and a comment stand before the first section and a line without an equals sign
        // stands inside it; none of them may end the parse or hide A.
        QTest::newRow("odd lines ignored")
            << QByteArray("junk\n;c=1\n[1]\nnoequals\nA=1\n") << QByteArray("1") << QByteArray("a")
            << true << QByteArray("1");
        // The byte e9 followed by a plain letter is not valid UTF-8, so this passes only if values
        // travel as bytes and are not decoded on the way.
        QTest::newRow("non-ascii") << QByteArray("[1]\nN=\xe9t\xe9\n") << QByteArray("1")
                                   << QByteArray("n") << true << QByteArray("\xe9t\xe9");
        QTest::newRow("no final newline") << QByteArray("[1]\nA=end") << QByteArray("1")
                                          << QByteArray("a") << true << QByteArray("end");
    }
    // A null QByteArray equals an empty one, so in the rows that find nothing the second
    // comparison holds as long as read leaves v empty.
    void readsHandEditedFiles() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(bool, found);
        QFETCH(QByteArray, value);
        IniStore ini;
        put(path("a.ini"), file);
        QByteArray v;
        QCOMPARE(ini.read(path("a.ini"), section, key, &v), found);
        QCOMPARE(v, value);
    }

    // A short section finds its keys by reading its lines, a long one keeps
    // an index: on either side of the line, and while writes and deletes
    // carry a section across it, every key reads as written, the first of a
    // doubled key wins, and a new key goes after the last key line.
    void keysOfShortAndLongSections_data() {
        // With 14 keys the parsed section has 16 lines; two new keys make it 18, deleting both k0
        // lines and the two new keys brings it to 14, and the last write makes it 15.
        QTest::addColumn<int>("keys");
        for (const int n : {1, 14, 15, 16, 17, 40})
            QTest::addRow("%d keys", n) << n;
    }
    void keysOfShortAndLongSections() {
        QFETCH(int, keys);
        // Keys K0.. each once, then K0 again, then a blank line: keys + 2 lines.
        QByteArray file = "[s]\n";
        for (int i = 0; i < keys; ++i)
            file += "K" + QByteArray::number(i) + "=v" + QByteArray::number(i) + "\n";
        // The second k0 differs in case and value, and section t has a K0 of its own, so a lookup
        // that took the later line or ran on into the next section would return "again" or "other"
        // instead of v0.
        file += "k0=again\n\n[t]\nK0=other\n";
        const QString p = path("long.ini");
        put(p, file);
        IniStore ini;
        // True only if the key is found and its value matches. It asks for section S while the
        // file says s, so each use also covers the case of section names.
        const auto reads = [&](const QByteArray& key, const QByteArray& value) {
            QByteArray v;
            return ini.read(p, "S", key, &v) && v == value;
        };
        for (int i = 0; i < keys; ++i)
            QVERIFY2(reads("k" + QByteArray::number(i), "v" + QByteArray::number(i)), "as parsed");
        QVERIFY(!reads("k" + QByteArray::number(keys), {}));
        // Two new keys take the section across the line for the sizes next to it.
        QVERIFY(ini.write(p, "s", "New1", "n1"));
        QVERIFY(ini.write(p, "s", "New2", "n2"));
        // Only the first k0 line changes, and it takes the caller's spelling: K0=v0 becomes
        // k0=changed while k0=again stays further down, as the two file checks below show.
        QVERIFY(ini.write(p, "S", "k0", "changed"));
        QVERIFY(reads("new1", "n1") && reads("NEW2", "n2") && reads("K0", "changed"));
        // Starts at 1 because K0 no longer holds its parsed value; with a single key there is
        // nothing left to loop over.
        for (int i = 1; i < keys; ++i)
            QVERIFY2(reads("K" + QByteArray::number(i), "v" + QByteArray::number(i)),
                     "after writes");
        // The new keys land after the last key line and before the blank one, so the gap in front
        // of section t survives.
        QByteArray tail = "k0=again\nNew1=n1\nNew2=n2\n\n[t]\nK0=other\n";
        QVERIFY(get(p).endsWith(tail));
        QVERIFY(get(p).startsWith("[s]\nk0=changed\n"));
        // Deleting the doubled key takes both its lines, and then the two new ones.
        QVERIFY(ini.deleteKey(p, "s", "K0"));
        QVERIFY(!reads("k0", {}));
        QVERIFY(ini.deleteKey(p, "s", "new1") && ini.deleteKey(p, "s", "new2"));
        for (int i = 1; i < keys; ++i)
            QVERIFY2(reads("K" + QByteArray::number(i), "v" + QByteArray::number(i)),
                     "after deletes");
        // With one key the deletes have left only the header and the blank line, so the new key
        // must find its place in a section without any keys.
        QVERIFY(ini.write(p, "s", "Last", "l"));
        QVERIFY(reads("last", "l"));
        QVERIFY(get(p).endsWith("Last=l\n\n[t]\nK0=other\n"));
        // The same key name in section t must have come through the writes and deletes in s
        // untouched.
        QByteArray v;
        QVERIFY(ini.read(p, "t", "k0", &v) && v == "other");
    }

    void seesHandEditsButParsesUnchangedFileOnce() {
        IniStore ini;
        put(path("b.ini"), "[1]\nA=1\n");
        QByteArray v;
        // The first read parses the file and the other 999 must be answered from the cache, hence
        // a count of 1.
        for (int i = 0; i < 1000; ++i)
            ini.read(path("b.ini"), "1", "A", &v);
        QCOMPARE(ini.parseCount(), 1);
        // The file grows from 8 to 9 bytes, so the change shows even if both writes fall within
        // one tick of the file's timestamp.
        put(path("b.ini"), "[1]\nA=22\n"); // other size: seen at once
        QVERIFY(ini.read(path("b.ini"), "1", "A", &v));
        QCOMPARE(v, QByteArray("22"));
        QCOMPARE(ini.parseCount(), 2);
    }

    void writeKeepsOtherLinesAndCreatesOwnerOnly() {
        IniStore ini;
        QVERIFY(ini.write(path("new.ini"), "1", "Username", "alpha"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path("new.ini")).constData(), &st), 0);
        // The mask drops the file type bits from st_mode and leaves the permissions, here read and
        // write for the owner alone.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        // A file the store creates gets CR LF line ends; the file below, which already uses LF,
        // keeps them.
        QCOMPARE(get(path("new.ini")), QByteArray("[1]\r\nUsername=alpha\r\n"));

        // C goes in after A and ahead of the blank line, while b replaces the line B=2 and brings
        // its own spelling. The note and the blank line stay where they were.
        put(path("keep.ini"), "; note\n[1]\nA=1\n\n[2]\nB=2\n");
        QVERIFY(ini.write(path("keep.ini"), "1", "C", "3"));
        QVERIFY(ini.write(path("keep.ini"), "2", "b", "4"));
        QCOMPARE(get(path("keep.ini")), QByteArray("; note\n[1]\nA=1\nC=3\n\n[2]\nb=4\n"));
    }

    // Keys and values that would break or alter the file if written raw: the first would open a
    // second section, and outer blanks would be trimmed on reading.
    void hostileKeysAndValuesCannotInjectLines_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("newline in value") << QByteArray("A") << QByteArray("x\r\n[2]\r\nB=evil");
        QTest::newRow("section-like key") << QByteArray("[2]") << QByteArray("v");
        QTest::newRow("key with equals") << QByteArray("a=b") << QByteArray("c");
        QTest::newRow("comment-like key") << QByteArray(";x") << QByteArray("v");
        QTest::newRow("blanks kept") << QByteArray(" pad ") << QByteArray("  two  ");
        QTest::newRow("form feed and tab kept") << QByteArray("\vk") << QByteArray("\fv\t");
        // Text that already begins with the escape mark has to be escaped itself, or it would come
        // back without the mark, as "k" and "41".
        QTest::newRow("marker itself") << QByteArray("%qv%k") << QByteArray("%qv%41");
        // The lengths are given because a QByteArray made from a plain C string stops at the first
        // zero byte and would hold only "a".
        QTest::newRow("nul byte") << QByteArray("k", 1) << QByteArray("a\0b", 3);
    }
    void hostileKeysAndValuesCannotInjectLines() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        IniStore ini;
        const QString p = path("inj.ini");
        // The rows share this path, so the file from the row before must go, or its entries would
        // add to the count of 2 at the end.
        QFile::remove(p);
        QVERIFY(ini.write(p, "1", key, value));
        // A second key written after the hostile one makes the store extend a section that already
        // holds it; exactly one section and two entries must result.
        QVERIFY(ini.write(p, "1", "after", "ok"));
        QCOMPARE(ini.sectionNames(p), QList<QByteArray>({"1"}));
        IniStore fresh; // reads back from disk, not from the cache
        QByteArray v;
        QVERIFY(fresh.read(p, "1", key, &v));
        QCOMPARE(v, value);
        QCOMPARE(fresh.readSection(p, "1").size(), 2);
    }

    // Escapes as a person might write them by hand read as they always did.
    void escapesReadAsWritten_data() {
        // Decoding happens only behind the mark %qv%, where a percent sign and two hex digits give
        // one byte. In the first row the mark is dropped, %41 gives A, %42 gives B and c stays. A
        // percent sign without two hex digits after it is kept as text.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("read");
        QTest::newRow("two escapes") << QByteArray("%qv%%41%42c") << QByteArray("ABc");
        QTest::newRow("small hex digits") << QByteArray("%qv%%4a%0d") << QByteArray("J\r");
        QTest::newRow("not hex") << QByteArray("%qv%%zz") << QByteArray("%zz");
        QTest::newRow("cut short") << QByteArray("%qv%x%4") << QByteArray("x%4");
        QTest::newRow("no mark") << QByteArray("100%41") << QByteArray("100%41");
    }
    void escapesReadAsWritten() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, read);
        QCOMPARE(IniStore::unescape(text), read);
    }

    // With the second argument true, a leading bracket or an equals sign brings in the escape
    // mark, while a bracket further inside does not. With false, brackets, percent signs and
    // backslashes pass unchanged.
    void ordinaryTextStaysByteIdentical() {
        QCOMPARE(IniStore::escape("profile\\age 100% [ok]", false),
                 QByteArray("profile\\age 100% [ok]"));
        QCOMPARE(IniStore::escape("[clan]name", true).startsWith("%qv%"), true);
        QCOMPARE(IniStore::escape("Name=x", true).startsWith("%qv%"), true);
        QCOMPARE(IniStore::escape("na[me]", true), QByteArray("na[me]"));
    }

    void sectionsDeleteReplaceAndCloseUp() {
        IniStore ini;
        const QString p = path("s.ini");
        put(p, "[1]\nA=1\n[2]\nA=2\nP=plugin\n[3]\nA=3\n");
        // Section 2 goes and section 3 takes its number, so A now reads 3. P must be gone too: the
        // old section 2 is replaced, not merged with the one that moves down.
        QVERIFY(ini.closeUpNumberedSections(p, 2, 3));
        QCOMPARE(ini.sectionNames(p), QList<QByteArray>({"1", "2"}));
        QByteArray v;
        QVERIFY(ini.read(p, "2", "A", &v));
        QCOMPARE(v, QByteArray("3"));
        QVERIFY(!ini.read(p, "2", "P", &v));

        // Whole sections, however long.
        platform::IniEntries big;
        for (int i = 0; i < 3000; ++i)
            big.append({"user" + QByteArray::number(i), QByteArray(40, 'x')});
        QVERIFY(ini.replaceSection(p, "7", big));
        // A new store has no cache, so this compares what reached the disk.
        QCOMPARE(IniStore().readSection(p, "7"), big);
        QVERIFY(ini.deleteSection(p, "7"));
        QVERIFY(ini.deleteKey(p, "1", "a"));
        // Deleting a section takes its header along, whereas deleting the last key of section 1
        // leaves the empty header in place.
        QCOMPARE(get(p), QByteArray("[1]\n[2]\nA=3\n"));
    }

    // What sits where a settings file should be: only a regular file is read,
    // nothing blocks or grows, nothing there is replaced, and each fault is
    // told once until the file works again.
    void refusesWhatIsNotARegularFile_data() {
        // Reading /dev/zero never reaches an end, and opening a FIFO with no writer normally
        // blocks, so a store that opened and read whatever it found would hang here.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "it is a device, not a regular file";
        QTest::newRow("fifo") << "fifo"
                              << "it is a FIFO, not a regular file";
        QTest::newRow("folder") << "folder"
                                << "it is a folder, not a file";
        QTest::newRow("too large") << "large"
                                   << "it is larger than 64 MB";
    }
    void refusesWhatIsNotARegularFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        const QString p = path("odd.ini");
        if (kind == "zero")
            QVERIFY(QFile::link("/dev/zero", p));
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(p));
        else {
            put(p, "[1]\nA=1\n");
            // One byte over the limit is the smallest size to be refused. The file still begins
            // with a valid A=1, so reading just its start would wrongly succeed.
            QVERIFY(QFile::resize(p, platform::kMaxSettingsFileSize + 1)); // sparse: costs no disk
        }
        const QFileInfo before(p);
        IniStore ini;
        FaultLog log;
        log.attach(ini);
        QElapsedTimer clock;
        clock.start();
        QByteArray v;
        for (int i = 0; i < 50; ++i)
            QVERIFY(!ini.read(p, "1", "A", &v));
        QVERIFY(ini.readSection(p, "1").isEmpty());
        QCOMPARE(ini.exists(p), kind == "large"); // a file, though not one we read
        QVERIFY(!ini.write(p, "1", "A", "2"));
        QVERIFY(!ini.deleteKey(p, "1", "A"));
        QVERIFY(!ini.replaceSection(p, "1", {{"A", "3"}}));
        QVERIFY(!ini.createIfMissing(p));
        QVERIFY(clock.elapsed() < 5000);
        // The 51 refused reads share one line and the four refused changes share another.
        // createIfMissing counts as a write here, because something already exists at the path.
        QCOMPARE(log.lines, QStringList({"read|" + reason, "write|" + reason}));

        // Left exactly as it was.
        const QFileInfo after(p);
        QCOMPARE(after.isSymLink(), before.isSymLink());
        QCOMPARE(after.isDir(), before.isDir());
        QCOMPARE(after.size(), before.size());
        if (kind == "zero")
            QCOMPARE(after.symLinkTarget(), QString("/dev/zero"));
        QByteArray data;
        QString why;
        QCOMPARE(platform::ReadRegularFile(p, &data, &why), platform::FileRead::Refused);
        QCOMPARE(why, reason);

        // Once a real settings file is there it works, and a new fault is told again.
        if (kind == "folder")
            QVERIFY(QDir().rmdir(p));
        else
            QVERIFY(QFile::remove(p));
        // The odd entry has to be removed first: put opens by path, so it would write through the
        // link into /dev/zero or wait on the FIFO for a reader.
        put(p, "[1]\nA=ok\n");
        QVERIFY(ini.read(p, "1", "A", &v));
        QCOMPARE(v, QByteArray("ok"));
        QVERIFY(QFile::remove(p));
        QVERIFY(QDir().mkdir(p));
        QVERIFY(!ini.read(p, "1", "A", &v));
        // Two lines from before plus one for the new folder. The good read in between is what lets
        // the read fault be told again.
        QCOMPARE(log.lines.size(), 3);
        // The next row creates its own entry at this path, and making a link, FIFO or folder fails
        // if something is already there.
        QVERIFY(QDir().rmdir(p));
    }

    // The eol column is the end expected on an added line. The mixed file expects CR, which ends
    // both its first and its last line.
    void lineEnds_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("eol");
        QTest::newRow("cr lf") << QByteArray("[1]\r\nA=one\r\n[2]\r\nA=two\r\n")
                               << QByteArray("\r\n");
        QTest::newRow("lf") << QByteArray("[1]\nA=one\n[2]\nA=two\n") << QByteArray("\n");
        QTest::newRow("cr") << QByteArray("[1]\rA=one\r[2]\rA=two\r") << QByteArray("\r");
        QTest::newRow("cr, no last end")
            << QByteArray("[1]\rA=one\r[2]\rA=two") << QByteArray("\r");
        QTest::newRow("mixed") << QByteArray("[1]\rA=one\n\n[2]\r\nA=two\r") << QByteArray("\r");
    }
    void lineEnds() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, eol);
        const QString p = path("eol.ini");
        put(p, file);
        IniStore ini;
        QByteArray v;
        QVERIFY(ini.read(p, "1", "A", &v));
        QCOMPARE(v, QByteArray("one"));
        QVERIFY(ini.read(p, "2", "A", &v));
        QCOMPARE(v, QByteArray("two"));
        QCOMPARE(ini.sectionNames(p), QList<QByteArray>({"1", "2"}));
        // A change keeps the file's own line end.
        QVERIFY(ini.write(p, "2", "B", "new"));
        const QByteArray written = get(p);
        QVERIFY(written.endsWith("B=new" + eol));
        // Where the last line has no end, the write must supply one before adding B; otherwise the
        // two would run together as A=twoB=new and this list would not match.
        QCOMPARE(IniStore().readSection(p, "2"),
                 platform::IniEntries({{"A", "two"}, {"B", "new"}}));
    }

    // A change the disk refuses is reported, and reading back shows the file
    // as it is, not the change that never arrived.
    void refusedChangesLeaveNoTrace() {
        // Permission bits do not hold back root, so the refusals below mean something only for an
        // ordinary user, and the test stops here if that is not in force.
        OrdinaryUser user;
        QVERIFY(user.active());
        const QString p = path("locked.ini");
        put(p, "[1]\nA=1\nB=2\n[2]\nC=3\n");
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner));
        IniStore ini;
        FaultLog log;
        log.attach(ini);
        QByteArray v;
        QVERIFY(ini.read(p, "1", "A", &v)); // cached from here on
        QVERIFY(!ini.write(p, "1", "A", "changed"));
        QVERIFY(!ini.deleteKey(p, "1", "B"));
        QVERIFY(!ini.deleteSection(p, "2"));
        QVERIFY(!ini.replaceSection(p, "2", {}));
        QVERIFY(!ini.closeUpNumberedSections(p, 1, 2));
        // The refused changes must not linger in the cache: A still reads 1 and B and section 2
        // are still there, in agreement with the raw file.
        QVERIFY(ini.read(p, "1", "A", &v));
        QCOMPARE(v, QByteArray("1"));
        QVERIFY(ini.read(p, "1", "B", &v));
        QCOMPARE(ini.sectionNames(p), QList<QByteArray>({"1", "2"}));
        QCOMPARE(get(p), QByteArray("[1]\nA=1\nB=2\n[2]\nC=3\n"));
        QCOMPARE(log.lines.size(), 1); // one fault, told once
        QVERIFY2(log.lines[0].startsWith("write|"), qPrintable(log.lines[0]));

        // A folder that takes no new files: nothing is created, and it says so.
        QDir(dir.path()).mkdir("ro");
        const QString ro = dir.filePath("ro");
        // Read and search rights without write let paths inside be looked up but no entry be
        // added, so creating a file is what fails.
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(!ini.write(ro + "/new.ini", "1", "A", "1"));
        QVERIFY(!ini.createIfMissing(ro + "/other.ini"));
        QVERIFY(!QFile::exists(ro + "/new.ini") && !QFile::exists(ro + "/other.ini"));
        // The first entry belongs to the locked file and is skipped. The two new paths each report
        // their own fault, one through write and one through createIfMissing.
        QCOMPARE(log.lines.mid(1),
                 QStringList({"create|Permission denied", "create|Permission denied"}));
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The moc file must be included
// after it because the Q_OBJECT class is declared in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_inifile)
#include "tst_inifile.moc"
