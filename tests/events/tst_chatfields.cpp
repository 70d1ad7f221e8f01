// The two readers every chat-event field goes through: a number from four
// bytes, and a text up to its zero byte; and a whole message taken apart,
// its texts on the message's own memory where that is sound.
#include "host/events/BnetBot.h"
#include "host/events/modFunctions.h"

#include <support/FakePeer.h>

#include <QTest>

#include <limits>

class tst_chatfields : public QObject {
    Q_OBJECT
  private slots:
    void makeLong_data();
    void makeLong();
    void cutAtNull_data();
    void cutAtNull();
    void decode_data();
    void decode();
    void decodedTextOutlivesAndLeavesTheMessage();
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

namespace {

// A message with the head of a chat event and then `rest` as it stands.
QByteArray headThen(const QByteArray& rest) {
    return Wire::bnet(0x0F, Wire::dword(2) + Wire::dword(0x10) + Wire::dword(47) +
                                QByteArray(12, '\0') + rest);
}

bool within(const QByteArray& part, const QByteArray& whole) {
    return part.constData() >= whole.constData() &&
           part.constData() < whole.constData() + whole.size();
}

} // namespace

void tst_chatfields::decode_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("username");
    QTest::addColumn<QByteArray>("text");
    // Each text is on the message's memory only when its zero is the message's.
    QTest::addColumn<bool>("userShared");
    QTest::addColumn<bool>("textShared");

    QTest::newRow("join") << Wire::chatEvent(2, 0x10, 47, "Bob#2", "PXES 0 0 0")
                          << QByteArray("Bob#2") << QByteArray("PXES 0 0 0") << true << true;
    QTest::newRow("empty text") << Wire::chatEvent(2, 0x10, 47, "Bob", "") << QByteArray("Bob")
                                << QByteArray() << true << false;
    QTest::newRow("empty name") << Wire::chatEvent(7, 0, 0, "", "Chat") << QByteArray()
                                << QByteArray("Chat") << false << true;
    QTest::newRow("text without its zero")
        << headThen(QByteArray("Bob\0hi", 6)) << QByteArray("Bob") << QByteArray("hi") << true
        << false;
    QTest::newRow("name without its zero")
        << headThen("Bob") << QByteArray("Bob") << QByteArray() << false << false;
    QTest::newRow("bytes after the text") << headThen(QByteArray("Bob\0hi\0zz", 9))
                                          << QByteArray("Bob") << QByteArray("hi") << true << true;
    QTest::newRow("head only") << headThen({}) << QByteArray() << QByteArray() << false << false;
    QTest::newRow("shorter than the head")
        << Wire::dword(0x1C0F) << QByteArray() << QByteArray() << false << false;
    QTest::newRow("high bytes") << Wire::chatEvent(5, 0, 0, "\xE9t\xE9", "\xFF\x80")
                                << QByteArray("\xE9t\xE9") << QByteArray("\xFF\x80") << true
                                << true;
}

void tst_chatfields::decode() {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, username);
    QFETCH(QByteArray, text);
    QFETCH(bool, userShared);
    QFETCH(bool, textShared);
    const QByteArray before = message;
    const ChatEventFields copied = BnetBot::Decode(QByteArrayView(message));
    const ChatEventFields e = BnetBot::Decode(message);
    for (const ChatEventFields* f : {&copied, &e}) {
        QCOMPARE(f->username, username);
        QCOMPARE(f->text, text);
        QCOMPARE(f->id, message.size() >= 8 ? BnetBot::MakeLong(message.mid(4)) : 0);
        // Every text ends in a zero, as a plugin handing constData() on expects.
        QCOMPARE(f->username.constData()[f->username.size()], '\0');
        QCOMPARE(f->text.constData()[f->text.size()], '\0');
    }
    QCOMPARE(within(e.username, message), userShared);
    QCOMPARE(within(e.text, message), textShared);
    QVERIFY(!within(copied.username, message) && !within(copied.text, message));
    // Memory that is not the message's own to share is copied.
    const QByteArray raw = QByteArray::fromRawData(message.constData(), message.size());
    const ChatEventFields fromRaw = BnetBot::Decode(raw);
    QCOMPARE(fromRaw.username, username);
    QCOMPARE(fromRaw.text, text);
    QVERIFY(!within(fromRaw.username, message) && !within(fromRaw.text, message));
    QCOMPARE(message, before);
}

void tst_chatfields::decodedTextOutlivesAndLeavesTheMessage() {
    QByteArray message = Wire::chatEvent(5, 0, 0, "Bob", "hello there");
    ChatEventFields e = BnetBot::Decode(message);
    QVERIFY(within(e.text, message));
    // Written to, the text is a copy of its own: the message is as it came.
    e.text.append(" and more");
    e.username[0] = 'R';
    QCOMPARE(e.text, QByteArray("hello there and more"));
    QCOMPARE(BnetBot::Decode(message).text, QByteArray("hello there"));
    QCOMPARE(BnetBot::Decode(message).username, QByteArray("Bob"));
    // The message gone, what was taken from it stays whole.
    ChatEventFields kept = BnetBot::Decode(message);
    message = QByteArray(message.size(), 'x');
    QCOMPARE(kept.username, QByteArray("Bob"));
    QCOMPARE(kept.text, QByteArray("hello there"));
    // The last holder may grow it in place; what follows it is its own.
    kept.username.append("by");
    QCOMPARE(kept.username, QByteArray("Bobby"));
    QCOMPARE(kept.text, QByteArray("hello there"));
}

QTEST_GUILESS_MAIN(tst_chatfields)
#include "tst_chatfields.moc"
