// The real hashing library, when this machine has one on its library path.
#include <protocol/BNCSutil.h>

#include <QTemporaryDir>
#include <QTest>

// The installed version is not known beforehand, so this checks only what holds for any build:
// version bounds, digest size, repeatability and sensitivity to input. No exact digest is
// compared.
class tst_realbncsutil : public QObject {
    Q_OBJECT
  private slots:
    void versionAndDoubleHash() {
        QTemporaryDir empty; // no libbncsutil.so in the program folder: the system's is used
        BNCSutil lib(empty.path());
        if (!lib.load())
            QSKIP("bncsutil is not installed on this machine");
        QVERIFY2(!lib.libraryPath().contains(QLatin1String("fakebncsutil")),
                 qPrintable(lib.libraryPath()));
        // Only printed at the end, never asserted, because either answer is valid. The asserted
        // bounds are 0.0.1 and 99.0.0.
        const bool recent = lib.CheckHashingVersion("1.2.0");
        QCOMPARE(lib.CheckHashingVersion("0.0.1"), true);
        QCOMPARE(lib.CheckHashingVersion("99.0.0"), false);
        qInfo("bncsutil %s, 1.2.0 or later: %d", lib.HashingVersionString().constData(), recent);
        const QByteArray hash = lib.DoubleHash("password", 0x11223344, 0x55667788);
        QCOMPARE(hash.size(), 20);
        // A zeroed buffer would also pass the size check above.
        QVERIFY(hash != QByteArray(20, '\0'));
        QCOMPARE(lib.DoubleHash("password", 0x11223344, 0x55667788), hash);
        // One input changes at a time: here the last token by one, below only the password's case.
        QVERIFY(lib.DoubleHash("password", 0x11223344, 0x55667789) != hash);
        QVERIFY(lib.DoubleHash("Password", 0x11223344, 0x55667788) != hash);
    }
};

QTEST_GUILESS_MAIN(tst_realbncsutil)
#include "tst_realbncsutil.moc"
