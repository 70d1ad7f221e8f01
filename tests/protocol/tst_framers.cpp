// Cutting the two incoming streams into packets, without a socket: tables of
// arrivals and what the reader gets after each one.
#include <protocol/BnetFramer.h>
#include <protocol/BnlsFramer.h>

#include <QTest>

#include <cstring>

namespace {

QByteArray le16(int v) {
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// A Battle.net packet whose length field says `len`; the body fills it out
// (a length below the header gets no body at all).
QByteArray bnet(quint8 id, int len, char first = char(0xFF)) {
    QByteArray p = QByteArray(1, first) + char(id) + le16(len);
    if (len > 4)
        p += QByteArray(len - 4, char('a' + id % 26));
    return p;
}

QByteArray bnls(quint8 id, int len) {
    QByteArray p = le16(len) + char(id);
    if (len > 3)
        p += QByteArray(len - 3, char('a' + id % 26));
    return p;
}

QString name(const char* kind, const QByteArray& p, int idAt) {
    return QStringLiteral("%1 %2/%3")
        .arg(QLatin1String(kind))
        .arg(quint8(p[idAt]), 2, 16, QLatin1Char('0'))
        .arg(p.size());
}

// What the read path does with one arrival: append, answer the keep-alives
// as they are cut, hand on the rest, then drop what was handed on.
void readBnet(BnetFramer& f, const QByteArray& arrival, QStringList* log,
              QList<QByteArray>* keepAlives = nullptr, QList<QByteArray>* packets = nullptr) {
    f.append(arrival);
    while (const auto k = f.cutKeepAlive()) {
        if (log)
            *log << name("ka", *k, 1);
        if (keepAlives)
            *keepAlives << *k;
    }
    while (const auto p = f.take()) {
        if (log)
            *log << name("pkt", *p, 1);
        if (packets)
            *packets << *p;
    }
    if (f.stuck() && log)
        *log << "stuck";
    f.compact();
}

} // namespace

class tst_framers : public QObject {
    Q_OBJECT

  private slots:
    void bnetArrivals_data() {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QStringList>("expected"); // "@n" marks the end of arrival n

        const QByteArray talk = bnet(0x0F, 12);
        const QByteArray ping = bnet(0x25, 8);
        QTest::newRow("two whole packets in one arrival")
            << QList<QByteArray>{talk + bnet(0x0E, 9)}
            << QStringList{"pkt 0f/12", "pkt 0e/9", "@0"};
        QTest::newRow("one packet over three arrivals")
            << QList<QByteArray>{talk.left(3), talk.mid(3, 5), talk.mid(8)}
            << QStringList{"@0", "@1", "pkt 0f/12", "@2"};
        QTest::newRow("a bare header waits for the next byte")
            << QList<QByteArray>{bnet(0x0F, 4), bnet(0x0E, 5).left(1), bnet(0x0E, 5).mid(1)}
            << QStringList{"@0", "pkt 0f/4", "@1", "pkt 0e/5", "@2"};
        QTest::newRow("a lone null keep-alive waits too")
            << QList<QByteArray>{bnet(0x00, 4), ping}
            << QStringList{"@0", "ka 00/4", "ka 25/8", "@1"};
        // Keep-alives are answered as they are cut, ahead of what waits.
        QTest::newRow("ping amid chat") << QList<QByteArray>{talk + ping + talk}
                                        << QStringList{"ka 25/8", "pkt 0f/12", "pkt 0f/12", "@0"};
        QTest::newRow("first byte not looked at")
            << QList<QByteArray>{bnet(0x0F, 6, 0x00) + bnet(0x25, 8, 'J')}
            << QStringList{"ka 25/8", "pkt 0f/6", "@0"};
        for (int len = 0; len < 4; ++len) {
            // What came before is handed on; then the stream can go no further.
            QTest::addRow("length %d after a packet", len)
                << QList<QByteArray>{talk + bnet(0x0F, len) + "x", talk}
                << QStringList{"pkt 0f/12", "stuck", "@0", "stuck", "@1"};
        }
        QTest::newRow("short length with only a header waits")
            << QList<QByteArray>{bnet(0x0F, 2), "x"} << QStringList{"@0", "stuck", "@1"};
        QTest::newRow("short length after a ping") << QList<QByteArray>{ping + bnet(0x0F, 0) + "x"}
                                                   << QStringList{"ka 25/8", "stuck", "@0"};
        const QByteArray largest = bnet(0x0F, 65535);
        QTest::newRow("length 65535")
            << QList<QByteArray>{largest.left(65534), largest.right(1) + talk.left(5), talk.mid(5)}
            << QStringList{"@0", "pkt 0f/65535", "@1", "pkt 0f/12", "@2"};
    }
    void bnetArrivals() {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QStringList, expected);
        BnetFramer f;
        QStringList log;
        for (int i = 0; i < arrivals.size(); ++i) {
            readBnet(f, arrivals[i], &log);
            log << QStringLiteral("@%1").arg(i);
        }
        QCOMPARE(log, expected);
    }

    // However the stream falls into arrivals, the same packets come out
    // byte for byte, keep-alives once each, and nothing is left held.
    void bnetSplitAnywhere() {
        QList<QByteArray> keepAlives{bnet(0x25, 8), bnet(0x00, 4), bnet(0x25, 8)};
        QList<QByteArray> packets{bnet(0x50, 25), bnet(0x0F, 4), bnet(0x0F, 65535),
                                  bnet(0x0F, 30, 0x00), bnet(0x0E, 5)};
        for (int i = 0; i < packets.size(); ++i)
            packets[i][4 % packets[i].size()] = char(i); // tell like packets apart
        const QByteArray stream = packets[0] + keepAlives[0] + packets[1] + packets[2] +
                                  keepAlives[1] + packets[3] + keepAlives[2] + packets[4];

        QList<qsizetype> cuts;
        for (qsizetype at = 0; at <= stream.size();
             at += at < 200 || at > stream.size() - 200 ? 1 : 331)
            cuts << at;
        for (const qsizetype at : cuts) {
            BnetFramer f;
            QList<QByteArray> gotKeepAlives, gotPackets;
            readBnet(f, stream.left(at), nullptr, &gotKeepAlives, &gotPackets);
            readBnet(f, stream.mid(at), nullptr, &gotKeepAlives, &gotPackets);
            QVERIFY2(gotPackets == packets, qPrintable(QString::number(at)));
            QVERIFY2(gotKeepAlives == keepAlives, qPrintable(QString::number(at)));
            QCOMPARE(f.buffered(), 0);
        }

        BnetFramer f;
        QList<QByteArray> gotKeepAlives, gotPackets;
        for (const char byte : stream)
            readBnet(f, QByteArray(1, byte), nullptr, &gotKeepAlives, &gotPackets);
        QCOMPARE(gotPackets, packets);
        QCOMPARE(gotKeepAlives, keepAlives);
        QCOMPARE(f.buffered(), 0);
    }

    // The reader hands packets on at its own pace: keep-alives cut meanwhile
    // are answered once, never handed on, and what is held survives the
    // dropping of what was handed on.
    void bnetPacedHandling() {
        BnetFramer f;
        QByteArray flood;
        for (int i = 0; i < 6000; ++i)
            flood += bnet(0x0F, 20);
        const QByteArray tail = bnet(0x0F, 40).left(17);
        f.append(flood + bnet(0x25, 8) + bnet(0x0F, 20) + tail);
        QCOMPARE(f.cutKeepAlive(), std::optional<QByteArray>(bnet(0x25, 8)));
        QCOMPARE(f.cutKeepAlive(), std::nullopt);
        int handed = 0;
        while (f.hasCut()) {
            const auto p = f.take();
            QVERIFY(p);
            QCOMPARE(p->size(), 20);
            if (++handed % 1000 == 0)
                f.compact(); // as a slice ends
        }
        QCOMPARE(handed, 6001);
        QCOMPARE(f.take(), std::nullopt);
        f.compact();
        QCOMPARE(f.unhandled().toByteArray(), tail);
        QCOMPARE(f.waiting(), tail.size());
        QVERIFY(f.buffered() < BnetFramer::kCompactAt);
        f.append(bnet(0x0F, 40).mid(17));
        QCOMPARE(f.cutKeepAlive(), std::nullopt);
        QCOMPARE(f.take(), std::optional<QByteArray>(bnet(0x0F, 40)));

        // A short length is only reported once what came before was handed on.
        f.append(bnet(0x0F, 12) + bnet(0x0F, 1) + "x");
        QCOMPARE(f.cutKeepAlive(), std::nullopt);
        QVERIFY(!f.stuck());
        QCOMPARE(f.take(), std::optional<QByteArray>(bnet(0x0F, 12)));
        QVERIFY(f.stuck());

        // A new connection starts from nothing: half a packet of the old one is gone.
        f.append(bnet(0x0F, 12).left(7));
        f.reset();
        f.append(bnet(0x0E, 9));
        QCOMPARE(f.cutKeepAlive(), std::nullopt);
        QCOMPARE(f.take(), std::optional<QByteArray>(bnet(0x0E, 9)));
        QCOMPARE(f.waiting(), 0);
    }

    // As the network loop reads: straight into the framer's room for a whole
    // read, keep-alives cut and given out, then every other whole packet in
    // one piece, which keeps none of that room (the backlog is metered by
    // its bytes, and thousands of small reads waiting must not each hold a
    // read's worth).
    void bnetTakeAllAfterAReadIntoTheRoom_data() {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArray>("taken");
        QTest::addColumn<qsizetype>("left");
        const QByteArray a = bnet(0x0F, 40), b = bnet(0x0F, 300), ping = bnet(0x25, 8);
        QTest::newRow("whole packets only") << a + b << a + b << qsizetype(0);
        QTest::newRow("and the start of one more") << a + b.left(9) << a << qsizetype(9);
        QTest::newRow("a keep-alive between") << a + ping + b << a + b << qsizetype(0);
        QTest::newRow("nothing whole") << b.left(200) << QByteArray() << qsizetype(200);
        QByteArray most;
        while (most.size() < 60 * 1024)
            most += b;
        QTest::newRow("most of a read and the start of one more")
            << most + b.left(9) << most << qsizetype(9);
        QTest::newRow("a read that brought nothing")
            << QByteArray() << QByteArray() << qsizetype(0);
    }
    void bnetTakeAllAfterAReadIntoTheRoom() {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, taken);
        QFETCH(qsizetype, left);
        BnetFramer f;
        constexpr qsizetype kRoom = 64 * 1024;
        std::memcpy(f.space(kRoom), read.constData(), size_t(read.size()));
        f.wrote(read.size());
        while (f.cutKeepAlive()) {
        }
        const QByteArray all = f.takeAll();
        QCOMPARE(all, taken);
        QVERIFY2(all.capacity() < taken.size() + 1024, qPrintable(QString::number(all.capacity())));
        QCOMPARE(f.waiting(), left);
        QVERIFY(!f.take());
        // Between reads a stream keeps what waits, not the read it came in.
        f.compact();
        f.release();
        QCOMPARE(f.waiting(), left);
        QVERIFY2(f.held() <= 4096, qPrintable(QString::number(f.held())));
        // And the start it kept (of b, in every row) is completed by the next read.
        if (left > 0) {
            const QByteArray b = bnet(0x0F, 300);
            const QByteArray tail = b.mid(left);
            std::memcpy(f.space(kRoom), tail.constData(), size_t(tail.size()));
            f.wrote(tail.size());
            while (f.cutKeepAlive()) {
            }
            QCOMPARE(f.takeAll(), b);
        }
    }

    void bnlsArrivals_data() {
        QTest::addColumn<QList<QByteArray>>("arrivals");
        QTest::addColumn<QStringList>("expected");
        const QByteArray versionByte = bnls(0x10, 11);
        QTest::newRow("two messages in one arrival")
            << QList<QByteArray>{bnls(0x0E, 7) + versionByte}
            << QStringList{"msg 0e/7", "msg 10/11", "@0"};
        QTest::newRow("one message over three arrivals")
            << QList<QByteArray>{versionByte.left(1), versionByte.mid(1, 4), versionByte.mid(5)}
            << QStringList{"@0", "@1", "msg 10/11", "@2"};
        QTest::newRow("id only") << QList<QByteArray>{bnls(0x0F, 3)}
                                 << QStringList{"msg 0f/3", "@0"};
        for (int len = 0; len < 3; ++len)
            QTest::addRow("length %d after a message", len)
                << QList<QByteArray>{versionByte + bnls(0x09, len), "more"}
                << QStringList{"msg 10/11", "malformed", "@0", "malformed", "@1"};
        QTest::newRow("two bytes wait")
            << QList<QByteArray>{le16(1), "\x09"} << QStringList{"@0", "malformed", "@1"};
        const QByteArray largest = bnls(0x0B, 65535);
        QTest::newRow("length 65535") << QList<QByteArray>{largest.left(65534), largest.right(1)}
                                      << QStringList{"@0", "msg 0b/65535", "@1"};
    }
    void bnlsArrivals() {
        QFETCH(QList<QByteArray>, arrivals);
        QFETCH(QStringList, expected);
        BnlsFramer f;
        QStringList log;
        QByteArray handed;
        for (int i = 0; i < arrivals.size(); ++i) {
            f.append(arrivals[i]);
            while (f.front() == BnlsFramer::Front::Ready) {
                const QByteArray m = f.take();
                handed += m;
                log << name("msg", m, 2);
            }
            if (f.front() == BnlsFramer::Front::Malformed) {
                QCOMPARE(f.take(), QByteArray());
                log << "malformed";
            }
            log << QStringLiteral("@%1").arg(i);
        }
        QCOMPARE(log, expected);
        // Handed on as they came, not a byte more or less.
        QCOMPARE(handed, arrivals.join().left(handed.size()));
    }
};

QTEST_APPLESS_MAIN(tst_framers)
#include "tst_framers.moc"
