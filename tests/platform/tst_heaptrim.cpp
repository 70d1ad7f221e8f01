// Freed memory scattered between blocks still in use goes back to the system
// once there is much of it, and a little is left for the next burst.
#include <platform/HeapTrim.h>

#include <QFile>
#include <QTest>

#include <cstring>
#include <vector>

#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVIL_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORVIL_OWN_ALLOCATOR 1
#endif

namespace {

long residentKiB() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Blocks of 1 kB, every 64th kept: the rest is freed in 63 kB holes, which
// the heap's own trimming at its top never reaches. Returns the kept ones.
std::vector<char*> freedBetweenKept(int freedMiB) {
    constexpr size_t kBlock = 1024;
    const size_t blocks = size_t(freedMiB) * 1024 * 64 / 63;
    std::vector<char*> all(blocks);
    for (char*& b : all) {
        b = new char[kBlock];
        std::memset(b, 1, kBlock);
    }
    std::vector<char*> kept;
    for (size_t i = 0; i < blocks; ++i) {
        if (i % 64 == 0)
            kept.push_back(all[i]);
        else
            delete[] all[i];
    }
    return kept;
}

} // namespace

class tst_heaptrim : public QObject {
    Q_OBJECT
  private slots:
    void freedMemoryGoesBackOnlyWhenThereIsMuch_data() {
        QTest::addColumn<int>("freedMiB");
        QTest::addColumn<bool>("trims");
        QTest::newRow("96 MiB freed between kept blocks") << 96 << true;
        QTest::newRow("4 MiB freed") << 4 << false;
    }
    void freedMemoryGoesBackOnlyWhenThereIsMuch() {
#ifdef QUORVIL_OWN_ALLOCATOR
        QSKIP("the sanitizer's allocator keeps freed memory by its own rules");
#endif
        QFETCH(int, freedMiB);
        QFETCH(bool, trims);
        // Whatever earlier rows left goes first, so each row starts even.
        platform::HeapTrim trim(nullptr, 0);
        trim.check(0);
        const std::vector<char*> kept = freedBetweenKept(freedMiB);
        const long before = residentKiB();
        QCOMPARE(trim.check(), trims);
        const long after = residentKiB();
        if (trims)
            QVERIFY2(before - after > long(freedMiB) * 1024 / 2,
                     qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
        else
            QVERIFY2(before - after < 1024,
                     qPrintable(QStringLiteral("%1 kB -> %2 kB").arg(before).arg(after)));
        for (char* b : kept)
            delete[] b;
    }

    // While the program is busy the timer's look waits, but never more than
    // kMostWaits looks in a row: a program busy for good is trimmed anyway.
    void aBusyProgramIsTrimmedLaterNotNever() {
#ifdef QUORVIL_OWN_ALLOCATOR
        QSKIP("the sanitizer's allocator keeps freed memory by its own rules");
#endif
        platform::HeapTrim trim(nullptr, 20);
        trim.check(0);
        int asked = 0;
        trim.setBusy([&asked] {
            ++asked;
            return true;
        });
        const std::vector<char*> kept = freedBetweenKept(96);
        const long before = residentKiB();
        QTRY_VERIFY_WITH_TIMEOUT(asked >= 3, 5000);
        QVERIFY2(before - residentKiB() < 1024, "trimmed while busy");
        QTRY_VERIFY_WITH_TIMEOUT(before - residentKiB() > 48 * 1024, 10000);
        QVERIFY(asked >= platform::HeapTrim::kMostWaits);
        for (char* b : kept)
            delete[] b;
    }
};

QTEST_GUILESS_MAIN(tst_heaptrim)
#include "tst_heaptrim.moc"
