// The loader's NLS states: each has a number of its own that reaches the
// library until it is freed, and a number that names no state (freed, never
// given, or 0) reaches no library call at all.
#include "LogonServers.h"

#include <protocol/BNCSutil.h>

#include <QTest>

class tst_nlsstates : public QObject {
    Q_OBJECT

  private slots:
    void aFreedOrUnknownStateReachesNoLibraryCall() {
        TestProgram program;
        FakeHashing fake(program);
        QVERIFY(fake.ready());
        BNCSutil lib(program.folder());

        const quintptr first = lib.NLSInit("alpha", "pw");
        const quintptr second = lib.NLSInit("beta", "pw");
        QVERIFY(first != 0 && second != 0 && first != second);
        QCOMPARE(fake.liveNls(), 2L);
        QCOMPARE(lib.NLSGetA(first), QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
                                                         "b0b1b2b3b4b5b6b7b8b9babbbcbdbebf"));

        lib.NLSFree(first);
        QCOMPARE(fake.liveNls(), 1L);
        const QByteArray before = fake.log();
        // A second free, and every other call with the freed number or one
        // never given, would hand the library a pointer it no longer owns.
        for (quintptr stale : {first, quintptr(0), second + 1000}) {
            lib.NLSFree(stale);
            QCOMPARE(lib.NLSGetA(stale), QByteArray(32, '\0'));
            QCOMPARE(lib.NLSGetM1(stale, "B", "salt"), QByteArray(20, '\0'));
            QCOMPARE(lib.NLSAccountCreate(stale, "alpha"), QByteArray());
        }
        QCOMPARE(fake.log(), before);
        QCOMPARE(fake.liveNls(), 1L);

        // The state still live is untouched by all of that.
        QCOMPARE(lib.NLSAccountCreate(second, "beta").size(), 64);
        lib.NLSFree(second);
        QCOMPARE(fake.liveNls(), 0L);
    }

    void aStateTheLibraryRefusesGetsNoNumber() {
        TestProgram program;
        FakeHashing fake(program);
        QVERIFY(fake.ready());
        fake.set("nlsInit", 0);
        BNCSutil lib(program.folder());
        QCOMPARE(lib.NLSInit("alpha", "pw"), quintptr(0));
        QCOMPARE(fake.liveNls(), 0L);
    }
};

QTEST_GUILESS_MAIN(tst_nlsstates)
#include "tst_nlsstates.moc"
