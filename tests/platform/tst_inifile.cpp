// The settings-file service: case-insensitive, sees hand edits, caches
// unchanged files, writes owner-only files, and never lets a key or value
// change the file's structure.
#include <platform/IniFile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using platform::IniStore;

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
        QTest::newRow("blanks trimmed") << QByteArray("[ 1 ]\n  Home =  Op Test  \n")
                                        << QByteArray("1") << QByteArray("home") << true
                                        << QByteArray("Op Test");
        QTest::newRow("first duplicate wins") << QByteArray("[1]\nA=x\nA=y\n") << QByteArray("1")
                                              << QByteArray("a") << true << QByteArray("x");
        QTest::newRow("empty value") << QByteArray("[1]\nA=\n") << QByteArray("1")
                                     << QByteArray("a") << true << QByteArray();
        QTest::newRow("missing key") << QByteArray("[1]\nA=1\n") << QByteArray("1")
                                     << QByteArray("b") << false << QByteArray();
        QTest::newRow("missing section") << QByteArray("[1]\nA=1\n") << QByteArray("2")
                                         << QByteArray("a") << false << QByteArray();
        QTest::newRow("odd lines ignored") << QByteArray("junk\n;c=1\n[1]\nnoequals\nA=1\n")
                                           << QByteArray("1") << QByteArray("a") << true
                                           << QByteArray("1");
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
        QCOMPARE(IniStore::escape("profile\\age 100% [ok]", false), QByteArray("profile\\age 100% [ok]"));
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
};

QTEST_GUILESS_MAIN(tst_inifile)
#include "tst_inifile.moc"
