// The settings-file service: case-insensitive, sees hand edits, caches
// unchanged files, writes owner-only files, never lets a key or value change
// the file's structure, reads only regular files, and never says a change was
// made when the disk did not take it.
#include "../registry/OrdinaryUser.h"

#include <platform/IniFile.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <array>

#include <sys/stat.h>
#include <unistd.h>

using platform::IniStore;
using Op = platform::IniStore::Operation;

namespace {

// Each fault the store reports, as "read|reason", "write|reason" or "create|reason".
struct FaultLog {
    QStringList lines;
    void attach(IniStore& ini) {
        ini.setFaultReporter([this](const QString&, Op op, const QString& reason) {
            lines << (op == Op::Read ? "read|" : op == Op::Write ? "write|" : "create|") + reason;
        });
    }
};

} // namespace

class tst_inifile : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
    static void put(const QString& p, const QByteArray& data) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }
    static QByteArray get(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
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
        QTest::newRow("blanks trimmed")
            << QByteArray("[ 1 ]\n  Home =  Op Test  \n") << QByteArray("1") << QByteArray("home")
            << true << QByteArray("Op Test");
        QTest::newRow("first duplicate wins") << QByteArray("[1]\nA=x\nA=y\n") << QByteArray("1")
                                              << QByteArray("a") << true << QByteArray("x");
        QTest::newRow("empty value") << QByteArray("[1]\nA=\n") << QByteArray("1")
                                     << QByteArray("a") << true << QByteArray();
        QTest::newRow("missing key") << QByteArray("[1]\nA=1\n") << QByteArray("1")
                                     << QByteArray("b") << false << QByteArray();
        QTest::newRow("missing section") << QByteArray("[1]\nA=1\n") << QByteArray("2")
                                         << QByteArray("a") << false << QByteArray();
        QTest::newRow("odd lines ignored")
            << QByteArray("junk\n;c=1\n[1]\nnoequals\nA=1\n") << QByteArray("1") << QByteArray("a")
            << true << QByteArray("1");
        QTest::newRow("non-ascii") << QByteArray("[1]\nN=\xe9t\xe9\n") << QByteArray("1")
                                   << QByteArray("n") << true << QByteArray("\xe9t\xe9");
        QTest::newRow("no final newline") << QByteArray("[1]\nA=end") << QByteArray("1")
                                          << QByteArray("a") << true << QByteArray("end");
    }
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

    void seesHandEditsButParsesUnchangedFileOnce() {
        IniStore ini;
        put(path("b.ini"), "[1]\nA=1\n");
        QByteArray v;
        for (int i = 0; i < 1000; ++i)
            ini.read(path("b.ini"), "1", "A", &v);
        QCOMPARE(ini.parseCount(), 1);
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
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QCOMPARE(get(path("new.ini")), QByteArray("[1]\r\nUsername=alpha\r\n"));

        put(path("keep.ini"), "; note\n[1]\nA=1\n\n[2]\nB=2\n");
        QVERIFY(ini.write(path("keep.ini"), "1", "C", "3"));
        QVERIFY(ini.write(path("keep.ini"), "2", "b", "4"));
        QCOMPARE(get(path("keep.ini")), QByteArray("; note\n[1]\nA=1\nC=3\n\n[2]\nb=4\n"));
    }

    void hostileKeysAndValuesCannotInjectLines_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("newline in value") << QByteArray("A") << QByteArray("x\r\n[2]\r\nB=evil");
        QTest::newRow("section-like key") << QByteArray("[2]") << QByteArray("v");
        QTest::newRow("key with equals") << QByteArray("a=b") << QByteArray("c");
        QTest::newRow("comment-like key") << QByteArray(";x") << QByteArray("v");
        QTest::newRow("blanks kept") << QByteArray(" pad ") << QByteArray("  two  ");
        QTest::newRow("form feed and tab kept") << QByteArray("\vk") << QByteArray("\fv\t");
        QTest::newRow("marker itself") << QByteArray("%qv%k") << QByteArray("%qv%41");
        QTest::newRow("nul byte") << QByteArray("k", 1) << QByteArray("a\0b", 3);
    }
    void hostileKeysAndValuesCannotInjectLines() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        IniStore ini;
        const QString p = path("inj.ini");
        QFile::remove(p);
        QVERIFY(ini.write(p, "1", key, value));
        QVERIFY(ini.write(p, "1", "after", "ok"));
        QCOMPARE(ini.sectionNames(p), QList<QByteArray>({"1"}));
        IniStore fresh; // reads back from disk, not from the cache
        QByteArray v;
        QVERIFY(fresh.read(p, "1", key, &v));
        QCOMPARE(v, value);
        QCOMPARE(fresh.readSection(p, "1").size(), 2);
    }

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
        QCOMPARE(IniStore().readSection(p, "7"), big);
        QVERIFY(ini.deleteSection(p, "7"));
        QVERIFY(ini.deleteKey(p, "1", "a"));
        QCOMPARE(get(p), QByteArray("[1]\n[2]\nA=3\n"));
    }

    // What sits where a settings file should be: only a regular file is read,
    // nothing blocks or grows, nothing there is replaced, and each fault is
    // told once until the file works again.
    void refusesWhatIsNotARegularFile_data() {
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
        put(p, "[1]\nA=ok\n");
        QVERIFY(ini.read(p, "1", "A", &v));
        QCOMPARE(v, QByteArray("ok"));
        QVERIFY(QFile::remove(p));
        QVERIFY(QDir().mkdir(p));
        QVERIFY(!ini.read(p, "1", "A", &v));
        QCOMPARE(log.lines.size(), 3);
        QVERIFY(QDir().rmdir(p));
    }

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
        QCOMPARE(IniStore().readSection(p, "2"),
                 platform::IniEntries({{"A", "two"}, {"B", "new"}}));
    }

    // A change the disk refuses is reported, and reading back shows the file
    // as it is, not the change that never arrived.
    void refusedChangesLeaveNoTrace() {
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
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::ExeOwner));
        QVERIFY(!ini.write(ro + "/new.ini", "1", "A", "1"));
        QVERIFY(!ini.createIfMissing(ro + "/other.ini"));
        QVERIFY(!QFile::exists(ro + "/new.ini") && !QFile::exists(ro + "/other.ini"));
        QCOMPARE(log.lines.mid(1),
                 QStringList({"create|Permission denied", "create|Permission denied"}));
        QVERIFY(QFile::setPermissions(ro, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner));
    }

    // Two files closed up as one step: both change or neither does, and a
    // step cut short is finished from its journal.
    void twoFilesMoveAsOneStep() {
        const QString a = path("ja.ini"), b = path("jb.ini"), j = path("j.journal");
        const QByteArray aOld = "[1]\r\nU=one\r\n[2]\r\nU=two\r\n[3]\r\nU=three\r\n";
        const QByteArray bOld = "[1]\nx1=o\n[2]\nx2=o\n[3]\nx3=o\n";
        const QByteArray aNew = "[1]\r\nU=one\r\n[2]\r\nU=three\r\n";
        const QByteArray bNew = "[1]\nx1=o\n[2]\nx3=o\n";
        IniStore ini;
        FaultLog log;
        log.attach(ini);
        put(a, aOld);
        put(b, bOld);
        QVERIFY(ini.closeUpNumberedSections({a, b, path("absent.ini")}, 2, 3, j));
        QCOMPARE(get(a), aNew);
        QCOMPARE(get(b), bNew);
        QVERIFY(!QFile::exists(j));
        QCOMPARE(ini.finishJournal(j), IniStore::JournalResult::None);

        // The second file refuses: the first is put back.
        OrdinaryUser user;
        QVERIFY(user.active());
        put(a, aOld);
        put(b, bOld);
        QVERIFY(QFile::setPermissions(b, QFile::ReadOwner));
        QVERIFY(!ini.closeUpNumberedSections({a, b}, 2, 3, j));
        QCOMPARE(get(a), aOld);
        QCOMPARE(get(b), bOld);
        QVERIFY(!QFile::exists(j));

        // ... and when even that fails (the first file locks as the second
        // refuses), the journal stays, as after a crash between the two.
        const auto lockAWhenBRefuses = [&](const QString& path, Op, const QString&) {
            if (path == b)
                QFile::setPermissions(a, QFile::ReadOwner);
        };
        IniStore locking;
        locking.setFaultReporter(lockAWhenBRefuses);
        QVERIFY(!locking.closeUpNumberedSections({a, b}, 2, 3, j));
        QCOMPARE(get(a), aNew);
        QCOMPARE(get(b), bOld);
        QVERIFY(QFile::exists(j));
        QCOMPARE(QFile::permissions(j) & 0x0077, QFile::Permissions()); // owner only
        QVERIFY(QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(b, QFile::ReadOwner | QFile::WriteOwner));
        QStringList untouched;
        QCOMPARE(IniStore().finishJournal(j, &untouched), IniStore::JournalResult::Completed);
        QCOMPARE(get(a), aNew);
        QCOMPARE(get(b), bNew);
        QVERIFY(untouched.isEmpty());
        QVERIFY(!QFile::exists(j));

        // A file edited by hand since is left alone and named.
        put(a, aOld);
        put(b, bOld);
        QVERIFY(QFile::setPermissions(b, QFile::ReadOwner));
        IniStore lockingAgain;
        lockingAgain.setFaultReporter(lockAWhenBRefuses);
        QVERIFY(!lockingAgain.closeUpNumberedSections({a, b}, 2, 3, j));
        QVERIFY(QFile::exists(j));
        QVERIFY(QFile::setPermissions(a, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QFile::setPermissions(b, QFile::ReadOwner | QFile::WriteOwner));
        put(b, "[1]\nhand=edit\n");
        QCOMPARE(IniStore().finishJournal(j, &untouched), IniStore::JournalResult::Completed);
        QCOMPARE(untouched, QStringList({"jb.ini"}));
        QCOMPARE(get(b), QByteArray("[1]\nhand=edit\n"));
        QVERIFY(!QFile::exists(j));
    }

    // A journal that names a file outside its folder, or is cut short, does nothing.
    void foreignJournalsAreRefused_data() {
        QTest::addColumn<QByteArray>("journal");
        QTest::newRow("outside its folder")
            << QByteArray("QVJOURNAL 1\nfile ../escape.ini\nold 00\nnew 3\nbad\nend 00\n");
        QTest::newRow("cut short")
            << QByteArray("QVJOURNAL 1\nfile victim.ini\nold 00\nnew 300\nbad");
        QTest::newRow("wrong sum")
            << QByteArray("QVJOURNAL 1\nfile victim.ini\nold 00\nnew 3\nbad\nend 00\n");
    }
    void foreignJournalsAreRefused() {
        QFETCH(QByteArray, journal);
        QDir(dir.path()).mkpath("inner");
        const QString j = dir.filePath("inner/x.journal");
        put(j, journal);
        put(path("escape.ini"), "keep");
        put(dir.filePath("inner/victim.ini"), "keep");
        IniStore ini;
        FaultLog log;
        log.attach(ini);
        QCOMPARE(ini.finishJournal(j), IniStore::JournalResult::Failed);
        QCOMPARE(get(path("escape.ini")), QByteArray("keep"));
        QCOMPARE(get(dir.filePath("inner/victim.ini")), QByteArray("keep"));
        QCOMPARE(log.lines, QStringList({"read|it is damaged; it was removed"}));
        QVERIFY(!QFile::exists(j));
    }

    // Journaled writes give, byte for byte, the file that writing each key
    // whole gives: folded in the same store, and taken up by a new store
    // from a journal a killed program left (its last record cut short).
    void journaledWritesGiveTheSameFile_data() {
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("crlf, trailing blanks") << QByteArray("[1]\r\nA=1\r\n\r\n[2]\r\nb=2\r\n");
        QTest::newRow("lf, duplicates, preamble")
            << QByteArray("; note\n[1]\nA=1\nA=dup\n[1]\nA=second\n[3]\n");
        QTest::newRow("empty file") << QByteArray();
    }
    void journaledWritesGiveTheSameFile() {
        QFETCH(QByteArray, start);
        const QString plain = path("plain.ini"), journaled = path("journaled.ini");
        const QString journal = journaled + ".journal";
        put(plain, start);
        put(journaled, start);
        IniStore whole, fast;
        fast.journalWrites(journaled);
        const QList<std::array<QByteArray, 3>> writes = {
            {"1", "A", "changed"},   {"1", "a", "case"},        {"2", "new", "x"},
            {"4", "Fresh", "sec"},   {"1", "line\nbreak", "v"}, {"2", "k", " blank "},
            {"[x]", "=k", "a\r\nb"}, {"2", "new", "again"},     {"1", "B", ""}};
        for (const auto& [section, key, value] : writes) {
            QVERIFY(whole.write(plain, section, key, value));
            QVERIFY(fast.write(journaled, section, key, value));
            QByteArray v;
            QVERIFY(fast.read(journaled, section, key, &v));
            QCOMPARE(v, value);
        }
        QCOMPARE(get(journaled), start); // only the journal has changed so far
        QVERIFY(QFile::exists(journal));

        // A kill now: a new store takes the journal up, a torn record included.
        QFile::remove(path("killed.ini"));
        QVERIFY(QFile::copy(journaled, path("killed.ini")));
        put(path("killed.ini.journal"), get(journal) + "s 1 1 9 00000000000000");
        {
            IniStore after;
            after.journalWrites(path("killed.ini"));
            QCOMPARE(after.sectionNames(path("killed.ini")), whole.sectionNames(plain));
            QVERIFY(after.foldJournal(path("killed.ini")));
            QCOMPARE(get(path("killed.ini")), get(plain));
            QVERIFY(!QFile::exists(path("killed.ini.journal")));
        }

        QVERIFY(fast.foldJournal(journaled));
        QCOMPARE(get(journaled), get(plain));
        QVERIFY(!QFile::exists(journal));
        // Any other change writes the file whole, journal and all.
        QVERIFY(fast.write(journaled, "1", "A", "journaled"));
        QVERIFY(fast.deleteKey(journaled, "2", "new"));
        QVERIFY(whole.write(plain, "1", "A", "journaled"));
        QVERIFY(whole.deleteKey(plain, "2", "new"));
        QCOMPARE(get(journaled), get(plain));
        QVERIFY(!QFile::exists(journal));
    }

    // The journal meets the file as it is: a hand edit while writes are
    // pending keeps both; a journal written for another state of the file
    // is never applied to it but kept aside.
    void journalsMeetTheFileAsItIs() {
        const QString p = path("hand.ini");
        put(p, "[1]\nA=1\n");
        {
            IniStore ini;
            ini.journalWrites(p);
            QVERIFY(ini.write(p, "1", "B", "2"));
            QTest::qWait(5); // a later modification time
            put(p, "[1]\nA=edited\n[9]\nZ=z\n");
            QByteArray v;
            QVERIFY(ini.read(p, "1", "B", &v));
            QCOMPARE(v, QByteArray("2"));
            QVERIFY(ini.foldJournals());
            QCOMPARE(get(p), QByteArray("[1]\nA=edited\nB=2\n[9]\nZ=z\n"));
        }
        // A fold that ended before its journal went: the journal is dropped.
        IniStore folding;
        folding.journalWrites(p);
        QVERIFY(folding.write(p, "1", "Old", "x"));
        const QByteArray folded = get(p + ".journal");
        QVERIFY(folding.foldJournal(p));
        put(p + ".journal", folded);
        {
            IniStore ini;
            ini.journalWrites(p);
            QCOMPARE(ini.readSection(p, "1"),
                     platform::IniEntries({{"A", "edited"}, {"B", "2"}, {"Old", "x"}}));
            QVERIFY(!QFile::exists(p + ".journal"));
        }
        // One written for another state of the file is kept aside, unapplied.
        put(p + ".journal", folded);
        put(p, "[1]\nA=other\n");
        IniStore ini;
        FaultLog log;
        log.attach(ini);
        ini.journalWrites(p);
        QCOMPARE(ini.readSection(p, "1"), platform::IniEntries({{"A", "other"}}));
        QCOMPARE(log.lines, QStringList({"read|it does not fit hand.ini as it is; it was kept as "
                                         "hand.ini.journal.old"}));
        QCOMPARE(get(p + ".journal.old"), folded);
        QVERIFY(!QFile::exists(p + ".journal"));
    }

    // Writes as fast as they come are synced about once a second, not each;
    // a pause folds them into the file.
    void journalSyncsAtMostOnceASecond() {
        const QString p = path("busy.ini");
        put(p, "[1]\n");
        IniStore ini;
        ini.journalWrites(p);
        QElapsedTimer clock;
        clock.start();
        int n = 0;
        while (clock.elapsed() < 1500)
            QVERIFY(ini.write(p, "1", "user" + QByteArray::number(n++ % 500), "seen"));
        QVERIFY2(n > 1000, qPrintable(QString::number(n)));
        QVERIFY2(ini.syncCount() >= 1 && ini.syncCount() <= 2,
                 qPrintable(QString::number(ini.syncCount())));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(p + ".journal"), 5000);
        QVERIFY(get(p).contains("user499=seen"));
    }
};

QTEST_GUILESS_MAIN(tst_inifile)
#include "tst_inifile.moc"
