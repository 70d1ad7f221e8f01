// The recorded exchanges with real servers, played back against the program:
// every product and road, logons, refusals and account creation. What the
// program sends is compared with what it sent then, field by field; what
// differs from run to run (the hashing library's values on the local road) is
// compared by length only. The plugin's calls are compared with the chat
// events the server sent, read here.
#include "Replay.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

namespace {

QString recordingPath(const QString& file) {
    return QStringLiteral(QUORVIL_SOURCE_DIR "/tests/replay/recordings/") + file;
}

// The chat plugin the recordings ran with answers these lines.
void scriptAnswers() {
    QStringList burst;
    for (int i = 1; i <= 30; ++i)
        burst << QStringLiteral("burst line %1 of 30").arg(i);
    qApp->setProperty(
        "recorder.answers",
        QVariantMap{{QStringLiteral("!hi"),
                     QStringList{QStringLiteral("hello pv5000, this is the bot talking once")}},
                    {QStringLiteral("!burst"), burst}});
}

// The plugin's calls for chat events, in order, as the Recorder writes them.
QStringList chatCalls(const QStringList& calls) {
    QStringList out;
    for (const QString& c : calls)
        if (c.startsWith(QLatin1String("On")) && !c.startsWith(QLatin1String("OnMeTalk")))
            out << c;
    return out;
}

} // namespace

class tst_replay : public QObject {
    Q_OBJECT

    static Recording load(const QString& file) {
        QString error;
        Recording r = Recording::load(recordingPath(file), &error);
        if (!error.isEmpty())
            qWarning("%s", qPrintable(error));
        return r;
    }

  private slots:
    void initTestCase() { scriptAnswers(); }

    void wholeExchange_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("address");
        int host = 1;
        for (const char* f :
             {"star_local_chat", "sexp_local_chat", "w2bn_local_chat", "d2dv_local_chat",
              "d2xp_local_chat", "war3_local_chat", "war3_bnls_chat", "war3_local_create",
              "war3_bnls_create", "star_local_wrongpass", "war3_bnls_wrongpass"})
            QTest::newRow(f) << QString::fromLatin1(f) + QStringLiteral(".jsonl")
                             << QStringLiteral("127.0.7.%1").arg(host++);
    }
    void wholeExchange() {
        QFETCH(QString, file);
        QFETCH(QString, address);
        const Recording rec = load(file);
        QVERIFY(!rec.events.isEmpty());
        Replay replay(rec, address);
        QVERIFY(replay.ready());
        replay.connectBot();
        QString why;
        QVERIFY2(replay.playAll(&why), qPrintable(why));
        const bool bnls = rec.bnlsRoad();
        QCOMPARE(replay.sentNames(), replay.recordedNames());
        QCOMPARE(replay.sent(bnls), replay.recorded(bnls));
        QCOMPARE(chatCalls(TestProgram::recorderCalls()), replay.chatCallsServed());
    }

    // Exchanges in which the recorded program went wrong: what came before is
    // compared, then the packet the program sends instead; the rest of the
    // recording no longer applies.
    void exchangeUpToRecordedFault_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("until");       // the recorded packet that went wrong
        QTest::addColumn<int>("more");            // events played past it
        QTest::addColumn<QStringList>("instead"); // fields of the program's packet in its place
        QTest::addColumn<QString>("note");
        auto row = [](const char* file, int host, const char* until, int more,
                      const QStringList& instead, const QString& note) {
            QTest::newRow(file) << QString::fromLatin1(file) + QStringLiteral(".jsonl")
                                << QStringLiteral("127.0.7.%1").arg(host)
                                << QString::fromLatin1(until) << more << instead << note;
        };
        const QString logonType = QStringLiteral(
            "The rest is not compared: the recording shows a Frozen Throne bot taking the older "
            "proof where the server names the NLS exchange.");
        row("w3xp_bnls_chat", 20, "BNLS_REQUESTVERSIONBYTE", 0,
            {QStringLiteral("BNLS_REQUESTVERSIONBYTE.productId=0x00000008")},
            QStringLiteral("The rest is not compared: the recording holds BNLS's answers to "
                           "product id 0, and everything after follows from them."));
        row("w3xp_local_chat", 21, "SID_LOGONRESPONSE2", 0,
            {QStringLiteral("SID_AUTH_ACCOUNTLOGON.account=\"pv4998\"")}, logonType);
        row("w3xp_local_srp_account_refused", 22, "SID_LOGONRESPONSE2", 0,
            {QStringLiteral("SID_AUTH_ACCOUNTLOGON.account=\"mxw3xp\"")}, logonType);
        // Through the server's answer to the creation: the new account logs on at once.
        row("star_local_create", 23, "SID_CREATEACCOUNT", 2,
            {QStringLiteral("SID_LOGONRESPONSE2.serverToken=0x1add1803"),
             QStringLiteral("SID_LOGONRESPONSE2.account=\"rcs86102\"")},
            QStringLiteral("The rest is not compared: the recording shows the bot waiting for "
                           "the logon deadline once its account was made, and logging on only "
                           "after the reconnect."));
    }
    void exchangeUpToRecordedFault() {
        QFETCH(QString, file);
        QFETCH(QString, address);
        QFETCH(QString, until);
        QFETCH(int, more);
        QFETCH(QStringList, instead);
        QFETCH(QString, note);
        const Recording rec = load(file);
        Replay replay(rec, address);
        QVERIFY(replay.ready());
        replay.connectBot();
        const int stop = replay.findFromClient(until + QLatin1Char('.'));
        QVERIFY(stop < replay.eventCount());
        QString why;
        QVERIFY2(replay.playUntil(stop + more, &why), qPrintable(why));
        const bool bnls = rec.bnlsRoad();
        QCOMPARE(replay.sent(bnls, true), replay.recorded(bnls));

        const Recording::Event& at = replay.event(stop);
        const FakePeer& peer = at.wire == PacketNames::Wire::Bnet ? replay.bnet : replay.bnls;
        const qsizetype next = replay.recordedCount(at.wire, at.slot);
        QTRY_VERIFY(peer.frames(at.slot).size() > next);
        const QStringList fields = PacketNames::fields(at.wire, peer.frames(at.slot)[next], bnls);
        for (const QString& field : instead)
            QVERIFY2(fields.contains(field), qPrintable(fields.join(QLatin1Char('\n'))));
        QSKIP(qPrintable(note));
    }

    // A plugin's burst of 30 lines against a server's flood quota: the lines
    // go out in order, word for word, and the server's disconnect is taken.
    void burstAgainstFloodQuota() {
        const Recording rec = load(QStringLiteral("star_local_flood_quota.jsonl"));
        Replay replay(rec, QStringLiteral("127.0.7.24"));
        QVERIFY(replay.ready());
        replay.connectBot();
        QString why;
        const int burst = replay.findFromClient(QStringLiteral("burst line 1 of 30"));
        QVERIFY(burst < replay.eventCount());
        QVERIFY2(replay.playUntil(burst, &why), qPrintable(why));
        QCOMPARE(replay.sent(false, true), replay.recorded(false));

        const int before = int(replay.bnet.frames(0).size());
        QTRY_VERIFY(replay.bnet.frames(0).size() > before);
        const QList<QByteArray> lines = replay.bnet.frames(0).mid(before);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(
                PacketNames::fields(PacketNames::Wire::Bnet, lines[i]),
                QStringList{
                    QStringLiteral("SID_CHATCOMMAND.text=\"burst line %1 of 30\"").arg(i + 1)});
        // The server's quota notices, then its close.
        for (int i = burst; i < replay.eventCount(); ++i) {
            const Recording::Event& e = replay.event(i);
            if (e.kind == Recording::Event::FromServer)
                replay.bnet.send(e.bytes, 0);
            else if (e.kind == Recording::Event::Close && e.byServer)
                replay.bnet.closeConnection(0);
        }
        QTRY_COMPARE(replay.core->net.connection(1)->state(BotLink::Bnet),
                     QAbstractSocket::UnconnectedState);
        QSKIP("How many of the 30 lines go out at once, and when the rest follow, is not "
              "compared: the recording shows all 30 in one write, more than the server's quota.");
    }
};

QTEST_MAIN(tst_replay)
#include "tst_replay.moc"
