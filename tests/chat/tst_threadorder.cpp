// What the network threads must keep, seen from the plugins and the server:
// every plugin call on the window's thread, each bot's events in the order
// its server sent them, and what each bot writes reaching its server in the
// order it was written, with several bots' streams in flight at once.
#include "ChatRig.h"

#include <QRandomGenerator>

using Wire::chatEvent;

class tst_threadorder : public QObject {
    Q_OBJECT
  private slots:
    void eachBotInOrderOnTheWindowsThread() {
        constexpr int kBots = 6;
        constexpr int kLines = 300;
        QList<ChatRig::Keys> bots;
        for (int i = 1; i <= kBots; ++i)
            bots.append({{"Username", "b" + QByteArray::number(i)}});
        ChatRig rig("127.0.5.41", bots);
        QCoreApplication::instance()->setProperty("recorder.echo", true);
        QList<int> conns, skips;
        for (int i = 1; i <= kBots; ++i) {
            conns.append(rig.connect(i));
            QVERIFY(conns.last() >= 0);
            skips.append(int(rig.server->frames(conns.last()).size()));
        }
        // Each bot's lines as one stream, sent in uneven pieces that cut
        // packets anywhere, the bots' pieces taking turns.
        QList<QByteArray> streams;
        for (int b = 0; b < kBots; ++b) {
            QByteArray all;
            for (int k = 0; k < kLines; ++k)
                all += chatEvent(5, 0, 0, "u", "line " + QByteArray::number(k));
            streams.append(all);
        }
        QList<qsizetype> at(kBots, 0);
        QRandomGenerator random(7);
        for (bool more = true; more;) {
            more = false;
            for (int b = 0; b < kBots; ++b) {
                if (at[b] >= streams[b].size())
                    continue;
                const qsizetype piece = 1 + random.bounded(300);
                rig.server->send(streams[b].mid(at[b], piece), conns[b]);
                at[b] += piece;
                more = more || at[b] < streams[b].size();
            }
            QCoreApplication::processEvents();
        }
        for (int b = 0; b < kBots; ++b)
            QVERIFY(rig.server->waitForFrames(skips[b] + kLines, conns[b], 20000));

        const QStringList calls = rig.calls();
        QVERIFY(!calls.contains(QStringLiteral("off the window's thread")));
        for (int b = 0; b < kBots; ++b) {
            const QString mine = QStringLiteral("OnTalk|%1|").arg(b + 1);
            QStringList heard;
            for (const QString& c : calls)
                if (c.startsWith(mine))
                    heard << c.mid(mine.size());
            QStringList sent, replies;
            for (int k = 0; k < kLines; ++k) {
                sent << QStringLiteral("u|0|line %1|0").arg(k);
                replies << QStringLiteral("re: line %1").arg(k);
            }
            QCOMPARE(heard, sent);
            QStringList written;
            for (const QByteArray& f : rig.framesAfter(conns[b], skips[b]))
                if (quint8(f[1]) == 0x0E)
                    written << QString::fromLatin1(f.mid(4).chopped(1));
            QCOMPARE(written, replies);
        }
    }
};

QTEST_MAIN(tst_threadorder)
#include "tst_threadorder.moc"
