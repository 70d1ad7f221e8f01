// The two readers every chat-event field goes through: a number from four
// bytes, and a text up to its zero byte.
#include "host/events/BnetBot.h"
#include "host/events/modFunctions.h"

#include <QTest>

#include <limits>

class tst_chatfields : public QObject {
    Q_OBJECT
  private slots:
    void makeLong_data();
    void makeLong();
    void cutAtNull_data();
    void cutAtNull();
};

void tst_chatfields::makeLong_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint32>("expected");

    QTest::newRow("empty") << QByteArray() << qint32(0);
    QTest::newRow("one byte") << QByteArray("\x05", 1) << qint32(0);
    QTest::newRow("three bytes") << QByteArray("\xFF\xFF\xFF", 3) << qint32(0);
    QTest::newRow("little endian") << QByteArray("\x01\x02\x03\x04", 4) << qint32(0x04030201);
    QTest::newRow("all ones is -1") << QByteArray("\xFF\xFF\xFF\xFF", 4) << qint32(-1);
    QTest::newRow("lowest") << QByteArray("\x00\x00\x00\x80", 4)
                            << std::numeric_limits<qint32>::min();
    QTest::newRow("highest") << QByteArray("\xFF\xFF\xFF\x7F", 4)
                             << std::numeric_limits<qint32>::max();
    QTest::newRow("extra bytes ignored") << QByteArray("\x2A\x00\x00\x00\xFF\xFF", 6) << qint32(42);
    QTest::newRow("ping 47") << QByteArray("\x2F\x00\x00\x00", 4) << qint32(47);
}

void tst_chatfields::makeLong() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint32, expected);
    const QByteArray before = bytes;
    QCOMPARE(BnetBot::MakeLong(bytes), expected);
    QCOMPARE(bytes, before);
}

void tst_chatfields::cutAtNull_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("no zero") << QByteArray("alpha") << QByteArray("alpha");
    QTest::newRow("zero in the middle") << QByteArray("ab\0cd", 5) << QByteArray("ab");
    QTest::newRow("zero first") << QByteArray("\0abc", 4) << QByteArray();
    QTest::newRow("zero last") << QByteArray("abc\0", 4) << QByteArray("abc");
    QTest::newRow("first of two zeros") << QByteArray("a\0b\0", 4) << QByteArray("a");
    QTest::newRow("high bytes kept") << QByteArray("\xE9\xFF\0x", 4) << QByteArray("\xE9\xFF", 2);
}

void tst_chatfields::cutAtNull() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(modFunctions::CutAtNull(text), expected);
}

QTEST_GUILESS_MAIN(tst_chatfields)
#include "tst_chatfields.moc"
