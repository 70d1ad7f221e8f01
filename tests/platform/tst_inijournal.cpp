// The settings files' journals: a step over two files is all or nothing, a
// journal cut short or written for another state of a file is never applied,
// a journaled write gives the very file a whole write would, and the disk is
// synced at most once a second.
#include "../registry/OrdinaryUser.h"
#include "IniFileRig.h"

#include <platform/IniFileParts.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <array>

class tst_inijournal : public QObject, IniFileRig {
    Q_OBJECT

  private slots:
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

    // A plugin's writes journal whose header is not spelled as it is written
    // is not ours: a digest must be sixteen hex digits, nothing more lenient.
    void writesHeaderIsReadStrictly_data() {
        QTest::addColumn<QByteArray>("digest");
        QTest::addColumn<bool>("ours");
        QTest::newRow("as written") << QByteArray("00000000000000af") << true;
        QTest::newRow("capitals") << QByteArray("00000000000000AF") << true;
        QTest::newRow("ended early by a nul")
            << QByteArray("0\0\0\0\0\0\0\0\xb3[\xb3M\x95\x01\x09\xff", 16) << false;
        QTest::newRow("blank in front") << QByteArray(" 00000000000000a") << false;
        QTest::newRow("0x in front") << QByteArray("0x0000000000000a") << false;
        QTest::newRow("sign in front") << QByteArray("+00000000000000a") << false;
    }
    void writesHeaderIsReadStrictly() {
        QFETCH(QByteArray, digest);
        QFETCH(bool, ours);
        platform::detail::WritesJournal j;
        QCOMPARE(platform::detail::decodeWrites("QVWRITES 1 12 " + digest + "\n", &j), ours);
        if (ours) {
            QCOMPARE(j.baseSize, 12);
            QCOMPARE(j.baseDigest, quint64(0xaf));
        }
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

QTEST_GUILESS_MAIN(tst_inijournal)
#include "tst_inijournal.moc"
