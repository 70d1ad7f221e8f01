// Bots in one channel share the blocks of their user lists: each bot's list
// stays its own through leaves, joins, operators moved to the top and flag
// changes that only some of them see, hidden or shown.
#include "LumettaLoader.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <functional>

using namespace lumettatest;
using namespace PluginContract;

namespace {

const QByteArray kProduct("RATS 0 0");
constexpr int kUsers = 600; // more than two full blocks of a list's slots

QByteArray userName(int i) {
    return "user" + QByteArray::number(i).rightJustified(3, '0');
}

} // namespace

class tst_sharedlists : public QObject {
    Q_OBJECT

    std::unique_ptr<QObject> m_plugin;
    qint16 m_next = 100;

    QObject* plugin() { return m_plugin.get(); }
    qint16 loadedBot() {
        const qint16 id = m_next++;
        [&] { QVERIFY(Call(plugin(), LoadForm, id)); }();
        return id;
    }
    // The icons a user with these flags is shown with, as a bot of its own sees them.
    QString iconsFor(int flags, int ping) {
        static QHash<QPair<int, int>, QString> seen;
        const auto key = qMakePair(flags, ping);
        if (!seen.contains(key)) {
            const qint16 probe = loadedBot();
            Call(plugin(), OnChannel, probe, QByteArray("Probe"), 0);
            Call(plugin(), OnUser, probe, QByteArray("probe"), flags, kProduct, ping);
            Call(plugin(), ShowDialog, probe);
            seen.insert(key, RowsOf(probe).value(0).section(QLatin1Char(':'), 1));
            WindowOf(probe)->hide();
        }
        return seen.value(key);
    }

  private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(BuiltPlugin()), qPrintable(BuiltPlugin()));
        QVERIFY(RegisterLumetta());
        m_plugin = CreateLumetta();
        QVERIFY(m_plugin);
    }

    void eachBotKeepsItsOwnListInASharedChannel_data() {
        QTest::addColumn<bool>("shown");
        QTest::newRow("windows shown at the end") << false;
        QTest::newRow("windows shown throughout") << true;
    }
    void eachBotKeepsItsOwnListInASharedChannel() {
        QFETCH(bool, shown);
        const QString plain = iconsFor(0, 10);
        const QString op = iconsFor(2, 10).section(QLatin1Char(':'), 0, 0) + QStringLiteral(":0");

        // What each bot sees after the channel's users, and the list it must show.
        struct Bot {
            const char* what;
            std::function<void(QObject*, qint16)> events;
            std::function<void(QStringList&)> expect;
        };
        const auto row = [&](const QByteArray& name) {
            return QString::fromLatin1(name) + ':' + plain;
        };
        const QList<Bot> bots = {
            {"sees nothing more", [](QObject*, qint16) {}, [](QStringList&) {}},
            {"sees a leave in the first block",
             [](QObject* p, qint16 id) { Call(p, OnLeave, id, userName(100), 0); },
             [&](QStringList& l) { l.removeOne(row(userName(100))); }},
            {"sees the same leave",
             [](QObject* p, qint16 id) { Call(p, OnLeave, id, userName(100), 0); },
             [&](QStringList& l) { l.removeOne(row(userName(100))); }},
            {"sees an operator go to the top",
             [](QObject* p, qint16 id) { Call(p, OnFlags, id, userName(300), 2, kProduct, 0); },
             [&](QStringList& l) {
                 l.removeOne(row(userName(300)));
                 l.prepend(QString::fromLatin1(userName(300)) + ':' + op);
             }},
            {"sees more joins and a leave at the end",
             [](QObject* p, qint16 id) {
                 for (int i = kUsers; i < kUsers + 300; ++i)
                     Call(p, OnJoin, id, userName(i), 0, kProduct, 10);
                 Call(p, OnLeave, id, userName(kUsers - 1), 0);
             },
             [&](QStringList& l) {
                 for (int i = kUsers; i < kUsers + 300; ++i)
                     l << row(userName(i));
                 l.removeOne(row(userName(kUsers - 1)));
             }},
            {"sees a flag change, a leave spelt in capitals and the user back",
             [](QObject* p, qint16 id) {
                 Call(p, OnFlags, id, userName(10), 18, kProduct, 0);
                 Call(p, OnLeave, id, userName(20).toUpper(), 0);
                 Call(p, OnJoin, id, userName(20), 0, kProduct, 10);
             },
             [&](QStringList& l) {
                 l.removeOne(row(userName(20)));
                 l << row(userName(20));
             }},
        };

        QStringList channel;
        for (int i = 0; i < kUsers; ++i)
            channel << row(userName(i));
        QList<qint16> ids;
        for (int b = 0; b < bots.size(); ++b) {
            const qint16 id = loadedBot();
            ids << id;
            QVERIFY(Call(plugin(), OnChannel, id, QByteArray("Shared Hall"), 0));
            for (int i = 0; i < kUsers; ++i)
                QVERIFY(Call(plugin(), OnUser, id, userName(i), 0, kProduct, 10));
            if (shown)
                QVERIFY(Call(plugin(), ShowDialog, id));
        }
        // Each bot's own events come after every list holds the whole channel,
        // so each writes to blocks the others still hold.
        for (int b = 0; b < bots.size(); ++b)
            bots[b].events(plugin(), ids[b]);
        // A hidden list is read once its window shows it.
        for (qint16 id : ids)
            QVERIFY(Call(plugin(), ShowDialog, id));
        for (int b = 0; b < bots.size(); ++b) {
            QStringList expected = channel;
            bots[b].expect(expected);
            QVERIFY2(RowsOf(ids[b]) == expected, bots[b].what);
        }

        // Everyone leaves in the order they came: the lists empty, each alone.
        for (int i = 0; i < kUsers; ++i)
            for (qint16 id : ids)
                Call(plugin(), OnLeave, id, userName(i), 0);
        for (int b : {0, 1, 2, 3, 5})
            QVERIFY2(RowsOf(ids[b]).isEmpty(), bots[b].what);
        QStringList late;
        for (int i = kUsers; i < kUsers + 300; ++i)
            late << row(userName(i));
        QCOMPARE(RowsOf(ids[4]), late);
        for (qint16 id : ids)
            WindowOf(id)->hide();
    }
};

QTEST_MAIN(tst_sharedlists)
#include "tst_sharedlists.moc"
