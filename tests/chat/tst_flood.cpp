// A server that floods a bot with chat: the bot's input is handled in slices
// with the event loop running between them, and pings are answered at once.
#include "ChatRig.h"

#include <functional>

using Wire::bnet;
using Wire::chatEvent;
using Wire::dword;

class tst_flood : public QObject {
    Q_OBJECT
  private slots:
    void pingsGoAheadOfAChatFloodAndTheLoopRunsBetweenSlices() {
        ChatRig rig("127.0.5.15", {{{"Username", "alpha"}}});
        const int conn = rig.connect(1);
        QVERIFY(conn >= 0);
        constexpr int kEvents = 20000;
        QByteArray flood;
        for (int i = 0; i < kEvents; ++i)
            flood += chatEvent(5, 0, 0, "speaker", "line " + QByteArray::number(i));
        flood += bnet(0x25, dword(0xF100D));

        const qsizetype base = TestProgram::recorderCalls().size();
        auto handled = [base] { return int(TestProgram::recorderCalls().size() - base); };
        int handledAtPing = -1;
        rig.server->onFrame = [&](FakePeer&, int, const QByteArray& f) {
            if (f == bnet(0x25, dword(0xF100D)))
                handledAtPing = handled();
        };
        // Stands for the window's own events (a repaint is a posted event
        // too): it can only run between slices.
        int turnsAfterPing = 0;
        bool flooding = true;
        std::function<void()> turn = [&] {
            if (handledAtPing >= 0 && handled() < kEvents)
                ++turnsAfterPing;
            if (flooding)
                QMetaObject::invokeMethod(this, turn, Qt::QueuedConnection);
        };
        turn();

        rig.server->send(flood);
        QTRY_COMPARE_WITH_TIMEOUT(handled(), kEvents, 30000);
        flooding = false;
        QVERIFY2(handledAtPing >= 0 && handledAtPing < kEvents,
                 qPrintable(QString::number(handledAtPing)));
        QVERIFY2(turnsAfterPing >= 5, qPrintable(QString::number(turnsAfterPing)));
        // Nothing lost, nothing out of order.
        const QStringList calls = TestProgram::recorderCalls().mid(base);
        QCOMPARE(calls.first(), QStringLiteral("OnTalk|1|speaker|0|line 0|0"));
        QCOMPARE(calls.last(), QStringLiteral("OnTalk|1|speaker|0|line 19999|0"));
        QCOMPARE(rig.server->count(0x25, conn), 1);
        QCOMPARE(rig.core->net.connection(1)->bnetInput().buffered(), 0);
    }
};

QTEST_MAIN(tst_flood)
#include "tst_flood.moc"
