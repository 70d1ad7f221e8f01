// A bot's Config.ini section through the settings schema: what is saved reads
// back the same, and the keys a save must leave alone stay as they were.
#include <registry/BotSettings.h>

#include <IniFile.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An empty proxyType means no proxy, and the server and port then stay empty. The type is set
// before proxyHasUser() is asked, so user and password are filled in only where the record says
// they apply.
BotSettings sample(const QByteArray& proxyType) {
    BotSettings s;
    s.Username = "alice";
    s.Password = "pw";
    s.CDkey = "k1";
    s.CDkey2 = "k2";
    s.Server = "127.0.0.5";
    s.BNLSServer = "127.0.0.6";
    s.Home = "Op Home";
    s.Product = "PXES";
    s.Plugin = "Recorder";
    s.Hashing = true;
    s.UseSOCKS = !proxyType.isEmpty();
    s.SOCKSType = proxyType;
    if (s.UseSOCKS) {
        s.SOCKSServer = "127.0.0.7";
        s.SOCKSPort = "1080";
    }
    if (s.proxyHasUser()) {
        s.SOCKSUser = "pu";
        s.SOCKSPass = "pp";
    }
    return s;
}

// A failing QVERIFY returns only from the function it stands in. The calling test therefore runs
// on after a failed save, though it is already marked as failed.
void save(const BotSettings& s, platform::IniStore& ini, const QString& path, int row) {
    QVERIFY(s.save(ini, path, row));
}

} // namespace

// The tests share one temporary folder and so one Config.ini. Each test that uses the file removes
// it first and makes a new IniStore, so neither old keys nor cached ones carry over.
class tst_botsettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path() const { return m_dir.filePath("Config.ini"); }

  private slots:
    void savedSettingsLoadBack_data() {
        QTest::addColumn<QByteArray>("proxyType");
        QTest::addColumn<bool>("hashingAvailable");
        QTest::newRow("no proxy") << QByteArray() << true;
        QTest::newRow("v4") << QByteArray("4") << true;
        QTest::newRow("v4a") << QByteArray("4a") << true;
        QTest::newRow("v5, no local hashing") << QByteArray("5") << false;
    }
    void savedSettingsLoadBack() {
        QFETCH(QByteArray, proxyType);
        QFETCH(bool, hashingAvailable);
        QFile::remove(path());
        platform::IniStore ini;
        const BotSettings s = sample(proxyType);
        save(s, ini, path(), 2);
        BotSettings loaded;
        loaded.load(ini, path(), 2, hashingAvailable);
        BotSettings expected = s;
        // The sample is saved with Hashing on, but a load told that hashing is not available must
        // turn it off. In the v5 row the expected record thus differs from the saved one.
        expected.Hashing = hashingAvailable;
        // This goes through the record's own operator==, so a failure does not tell which field
        // differs.
        QCOMPARE(loaded == expected, true);
        // Another section is not this bot's.
        BotSettings other;
        // Only section 2 was written, so loading section 1 must leave a default record as it was.
        other.load(ini, path(), 1, true);
        QCOMPARE(other == BotSettings{}, true);
    }

    void aSaveLeavesWhatItDoesNotChoose() {
        QFile::remove(path());
        platform::IniStore ini;
        save(sample("5"), ini, path(), 1);
        // sample() sets no Owner, so this key is put in the file directly; the next save must not
        // wipe it.
        QVERIFY(ini.write(path(), "1", "Owner", "bob"));

        // A v4 proxy keeps user and password; no plugin or product choice keeps those keys.
        BotSettings v4 = sample("4");
        v4.Plugin.clear();
        v4.Product.clear();
        v4.Hashing = false;
        save(v4, ini, path(), 1);
        BotSettings loaded;
        loaded.load(ini, path(), 1, true);
        QCOMPARE(loaded.SOCKSType, QByteArray("4"));
        QByteArray v;
        // Read straight from the file, since the point is that the key survives, whatever a load
        // makes of it for a v4 proxy.
        QVERIFY(ini.read(path(), "1", "SOCKSUser", &v) && v == "pu");
        QCOMPARE(loaded.Plugin, QByteArray("Recorder"));
        QCOMPARE(loaded.Product, QByteArray("PXES"));
        QCOMPARE(loaded.Owner, QByteArray("bob"));
        QVERIFY(!loaded.Hashing);
        // Hashing turned off is stored by removing the key, not by writing a zero.
        QVERIFY(!ini.read(path(), "1", "Hashing", &v));

        // No proxy: all six keys go, and a load then leaves the record's proxy fields alone.
        save(sample(""), ini, path(), 1);
        for (const char* key :
             {"UseSOCKS", "SOCKSType", "SOCKSServer", "SOCKSPort", "SOCKSUser", "SOCKSPass"})
            QVERIFY2(!ini.read(path(), "1", key, &v), key);
        // The record is filled beforehand, so that fields left alone can be told from fields
        // cleared by the load.
        BotSettings kept = sample("5");
        kept.load(ini, path(), 1, true);
        QVERIFY(kept.UseSOCKS);
        QCOMPARE(kept.SOCKSUser, QByteArray("pu"));

        // The save above removed the proxy keys, so one is put back to give dropProxy() something
        // to remove.
        QVERIFY(ini.write(path(), "1", "UseSOCKS", "1"));
        QVERIFY(BotSettings::dropProxy(ini, path(), 1));
        QVERIFY(!ini.read(path(), "1", "UseSOCKS", &v));
    }

    void valuesReadBackCutTo254() {
        QFile::remove(path());
        platform::IniStore ini;
        // Written through the store and not through save(), so the full 300 bytes go in and the
        // load is what must return just the first 254.
        QVERIFY(ini.write(path(), "1", "Home", QByteArray(300, 'h')));
        BotSettings s;
        s.load(ini, path(), 1, false);
        QCOMPARE(s.Home, QByteArray(254, 'h'));
    }

    // A v5 user without a password is inconsistent, while user and password together pass even
    // with no server or port. A v4 server needs its port, and a server and port without a type do
    // not pass.
    void proxyConsistency_data() {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("pass");
        QTest::addColumn<bool>("consistent");
        QTest::newRow("v5 without password")
            << QByteArray("5") << QByteArray("h") << QByteArray("1") << QByteArray("u")
            << QByteArray() << false;
        QTest::newRow("v5 without server") << QByteArray("5") << QByteArray() << QByteArray()
                                           << QByteArray("u") << QByteArray("p") << true;
        QTest::newRow("v4 without port") << QByteArray("4") << QByteArray("h") << QByteArray()
                                         << QByteArray() << QByteArray() << false;
        QTest::newRow("no type") << QByteArray() << QByteArray("h") << QByteArray("1")
                                 << QByteArray() << QByteArray() << false;
    }
    void proxyConsistency() {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, port);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, pass);
        QFETCH(bool, consistent);
        // UseSOCKS stays at its default, so the verdict is reached from the five proxy fields
        // without the switch being set.
        BotSettings s;
        s.SOCKSType = type;
        s.SOCKSServer = server;
        s.SOCKSPort = port;
        s.SOCKSUser = user;
        s.SOCKSPass = pass;
        QCOMPARE(s.proxyConsistent(), consistent);
    }
};

QTEST_GUILESS_MAIN(tst_botsettings)
#include "tst_botsettings.moc"
