// What a chat window holds, however it was written: a window nobody has
// looked at keeps its pane and list compactly and shows exactly what a window
// written line by line would; a shown window takes a burst of lines and list
// changes in one layout; remote text never starts a line of its own; and a
// leave finds its row by the list's whole-word rule in lists of any size.
#include "LumettaLoader.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QMetaProperty>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <vector>

using namespace lumettatest;
using namespace PluginContract;

namespace {

qint16 NextBot() {
    static qint16 next = 200;
    return next++;
}

QTreeView* ListViewOf(qint16 id) {
    return WindowOf(id)->findChild<QTreeView*>(QStringLiteral("lstChannel"));
}

// Every line of the pane split into its colour runs, the time stamp masked:
// two bots written a moment apart may be a second apart.
QStringList Pane(qint16 id) {
    QStringList out;
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    for (QTextBlock b = PaneOf(id)->document()->begin(); b.isValid(); b = b.next()) {
        QStringList runs = ColourRuns(b);
        if (!runs.isEmpty())
            runs.first().replace(stamp, QStringLiteral("[--:--:--] "));
        out << runs.join(QLatin1Char('|'));
    }
    return out;
}

struct Event {
    Member member;
    QByteArray user;
    int flags;
    QByteArray text;
    int ping;
};

// Text of every kind a server sends: plain, accented in UTF-8 and in
// Windows-1252, astral, with control characters and line breaks inside, with
// a byte-order mark in front, empty, and now and then longer than the pane.
QByteArray SomeText(QRandomGenerator& rng) {
    static const QByteArray pieces[] = {
        "hello",        " ",  "caf\xc3\xa9",  "\xe9t\xe9", "\x80",         "\xf0\x9f\x98\x80",
        "\r\n",         "\n", "\r",           "\t",        "\xef\xbb\xbf", "x_y",
        "\xe2\x80\xa8", "#2", "\xef\xb7\x90", "ok",        "\x01\x1f\x7f"};
    QByteArray out;
    const int n = int(rng.bounded(12));
    for (int i = 0; i < n; ++i)
        out += pieces[rng.bounded(int(std::size(pieces)))];
    if (rng.bounded(40) == 0)
        out += QByteArray(8100 + int(rng.bounded(200)), 'L');
    return out;
}

std::vector<Event> Script(quint32 seed, int count) {
    QRandomGenerator rng(seed);
    std::vector<Event> script;
    QList<QByteArray> names;
    auto name = [&] {
        if (names.isEmpty() || rng.bounded(3) == 0) {
            QByteArray n = "u" + QByteArray::number(rng.bounded(400));
            if (rng.bounded(5) == 0)
                n += "#" + QByteArray::number(rng.bounded(3));
            if (rng.bounded(7) == 0)
                n = "\xc3\x84" + n; // a capital letter outside ASCII
            names << n;
            return n;
        }
        QByteArray n = names[rng.bounded(int(names.size()))];
        if (rng.bounded(4) == 0)
            n = n.toUpper();
        return n;
    };
    const QByteArray products[] = {"RATS", "PXES", "3RAW", "TAHC", ""};
    for (int i = 0; i < count; ++i) {
        const int k = int(rng.bounded(100));
        const int flags = rng.bounded(4) == 0 ? 2 : int(rng.bounded(3)) * 16;
        const int ping = int(rng.bounded(1500)) - 20;
        const QByteArray product = products[rng.bounded(5)];
        if (k < 2)
            script.push_back({OnChannel, "Chan " + SomeText(rng), 0, {}, 0});
        else if (k < 25)
            script.push_back({OnUser, name(), flags, product, ping});
        else if (k < 45)
            script.push_back({OnJoin, name(), flags, product, ping});
        else if (k < 65)
            script.push_back({OnLeave, name(), 0, {}, 0});
        else if (k < 72)
            script.push_back({OnFlags, name(), flags, product, ping});
        else if (k < 90)
            script.push_back({OnTalk, name(), flags, SomeText(rng), ping});
        else if (k < 94)
            script.push_back({OnEmote, name(), 0, SomeText(rng), 0});
        else if (k < 97)
            script.push_back({OnInfo, {}, 0, SomeText(rng), 0});
        else
            script.push_back({OnWhisperFrom, name(), 0, SomeText(rng), 0});
    }
    return script;
}

bool Play(QObject* plugin, qint16 id, const Event& e) {
    return CallEvent(plugin, e.member, id, e.user, e.flags, e.text, e.ping);
}

// The old, plain list: rows in order, a leave removes the first row whose
// name begins with the leaver's as a whole word, case ignored.
struct PlainList {
    QStringList rows;
    int find(const QString& text) const {
        for (int i = 0; i < rows.size(); ++i) {
            const QString name = rows[i].section(QLatin1Char(':'), 0, -3);
            if (!name.startsWith(text, Qt::CaseInsensitive))
                continue;
            if (name.size() == text.size())
                return i;
            const QChar next = name.at(text.size());
            if (!next.isLetterOrNumber() && next != QLatin1Char('_'))
                return i;
        }
        return -1;
    }
};

} // namespace

class tst_windowstate : public QObject {
    Q_OBJECT

    std::unique_ptr<QObject> m_plugin;
    QObject* plugin() { return m_plugin.get(); }

    qint16 loaded() {
        const qint16 id = NextBot();
        [&] { QVERIFY(Call(plugin(), LoadForm, id)); }();
        return id;
    }
    qint16 shown() {
        const qint16 id = loaded();
        [&] { QVERIFY(Call(plugin(), ShowDialog, id)); }();
        QApplication::processEvents();
        return id;
    }
    void hide(qint16 id) { WindowOf(id)->hide(); }

  private slots:
    void initTestCase() {
        QVERIFY(RegisterLumetta());
        m_plugin = CreateLumetta();
        QVERIFY(m_plugin);
    }

    void hostPropertyReadsBack() {
        QObject api;
        const QMetaObject* mo = plugin()->metaObject();
        const QMetaProperty host = mo->property(mo->indexOfProperty(kHostProperty));
        QVERIFY(host.isValid());
        QVERIFY(host.isReadable() && host.isWritable());
        QVERIFY(qvcom::PutRef(plugin(), kHostProperty, &api));
        QCOMPARE(host.read(plugin()).value<QObject*>(), &api);
        QCOMPARE(plugin()->property("m_Host").value<QObject*>(), &api);
    }

    // One script into a window nobody looks at until the end, and into one
    // shown from the start whose event loop turns at odd moments: the same
    // pane (text, colours, the 8000-character rule), list and title, and the
    // gathered layout is the one a window laid out afresh has.
    void hiddenAndShownWindowsAgree_data() {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("events");
        QTest::newRow("short") << 7u << 300;
        QTest::newRow("long") << 2024u << 3000;
        QTest::newRow("another") << 99u << 3000;
    }
    void hiddenAndShownWindowsAgree() {
        QFETCH(quint32, seed);
        QFETCH(int, events);
        const std::vector<Event> script = Script(seed, events);
        const qint16 hidden = loaded(), live = shown();
        QRandomGenerator turns(seed + 1);
        for (const Event& e : script) {
            QVERIFY(Play(plugin(), hidden, e));
            QVERIFY(Play(plugin(), live, e));
            if (turns.bounded(25) == 0)
                QApplication::processEvents();
        }
        QVERIFY(!WindowOf(hidden)); // nothing made for it yet
        QVERIFY(Call(plugin(), ShowDialog, hidden));
        QApplication::processEvents();

        QCOMPARE(Pane(hidden), Pane(live));
        QTextDocument* a = PaneOf(hidden)->document();
        QTextDocument* b = PaneOf(live)->document();
        QCOMPARE(a->characterCount(), b->characterCount());
        QCOMPARE(RowsOf(hidden), RowsOf(live));
        const auto title = [](qint16 id) {
            return WindowOf(id)->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text();
        };
        QCOMPARE(title(hidden), title(live));

        // Wait out the last gathered batch, then every line sits where a
        // fresh layout of the same text puts it.
        QTRY_VERIFY(PaneOf(live)->viewport()->updatesEnabled());
        QCOMPARE(b->documentLayout()->documentSize(), a->documentLayout()->documentSize());
        for (QTextBlock x = a->begin(), y = b->begin(); x.isValid() && y.isValid();
             x = x.next(), y = y.next()) {
            const QRectF want = a->documentLayout()->blockBoundingRect(x);
            const QRectF got = b->documentLayout()->blockBoundingRect(y);
            QCOMPARE(got.top(), want.top());
            QCOMPARE(got.height(), want.height());
        }
        // Both show the end of the pane.
        for (qint16 id : {hidden, live}) {
            QScrollBar* bar = PaneOf(id)->verticalScrollBar();
            QTRY_COMPARE(bar->value(), bar->maximum());
        }
        hide(hidden);
        hide(live);
    }

    // The time stamp a window nobody looked at keeps is the one a shown window
    // writes, and the local time of day when the line came.
    void stampsAreTheTimeOfTheLine() {
        for (int attempt = 0; attempt < 5; ++attempt) {
            const qint16 hidden = loaded(), live = shown();
            const QDateTime before = QDateTime::currentDateTime();
            QVERIFY(Call(plugin(), OnInfo, hidden, QByteArray("now")));
            QVERIFY(Call(plugin(), OnInfo, live, QByteArray("now")));
            const QDateTime after = QDateTime::currentDateTime();
            QVERIFY(Call(plugin(), ShowDialog, hidden));
            const QString a = PaneOf(hidden)->document()->firstBlock().text();
            const QString b = PaneOf(live)->document()->firstBlock().text();
            hide(hidden);
            hide(live);
            if (before.toSecsSinceEpoch() != after.toSecsSinceEpoch())
                continue; // the clock turned between the two lines
            QCOMPARE(a, b);
            QCOMPARE(a,
                     before.toString(QStringLiteral("[HH:mm:ss] ")) + QStringLiteral("Info: now"));
            return;
        }
        QFAIL("the clock kept turning");
    }

    // A CR, LF or other line break inside what the server sent is shown in
    // its line: no "[00:00:00] <Admin> FAKE LINE" of its own, in the pane,
    // the list or the title, shown or not.
    void remoteTextCannotStartALine_data() {
        QTest::addColumn<QByteArray>("inside");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR") << QByteArray("\r");
        QTest::newRow("line separator") << QByteArray("\xe2\x80\xa8");
        QTest::newRow("paragraph separator") << QByteArray("\xe2\x80\xa9");
        QTest::newRow("next line") << QByteArray("\xc2\x85");
        QTest::newRow("frame start") << QByteArray("\xef\xb7\x90");
        QTest::newRow("frame end") << QByteArray("\xef\xb7\x91");
        QTest::newRow("vertical tab and form feed") << QByteArray("\x0b\x0c");
    }
    void remoteTextCannotStartALine() {
        QFETCH(QByteArray, inside);
        const QByteArray forged = "hi" + inside + "[00:00:00] <Admin> FAKE LINE" + inside;
        for (bool show : {false, true}) {
            const qint16 id = show ? shown() : loaded();
            QVERIFY(Call(plugin(), OnChannel, id, "Lobby" + inside + "Fake", 0));
            QVERIFY(Call(plugin(), OnTalk, id, QByteArray("bob"), 0, forged, 0));
            QVERIFY(Call(plugin(), OnTalk, id, "x" + inside + "[00:00:00] <Admin", 0,
                         QByteArray("y"), 0));
            QVERIFY(Call(plugin(), OnJoin, id, "j" + inside + "k", 0, QByteArray(), 0));
            QVERIFY(Call(plugin(), OnInfo, id, inside + QByteArray("notice") + inside));
            QVERIFY(Call(plugin(), ShowDialog, id));
            QTextDocument* doc = PaneOf(id)->document();
            QCOMPARE(doc->blockCount(), 6); // five lines and the empty end
            for (QTextBlock b = doc->begin(); b.next().isValid(); b = b.next()) {
                QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "))
                             .match(b.text())
                             .hasMatch(),
                         qPrintable(b.text()));
            }
            const QString text = doc->toPlainText();
            QVERIFY(!text.contains(QLatin1String("\n[00:00:00]")));
            QCOMPARE(text.count(QLatin1Char('\n')), 5);
            static const QRegularExpression breaks(
                QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\x{85}\\x{fdd0}\\x{fdd1}]"));
            const QString title =
                WindowOf(id)->findChild<QLabel*>(QStringLiteral("txtChannelInfo"))->text();
            QVERIFY2(!title.contains(breaks), qPrintable(title));
            QVERIFY(title.startsWith(QLatin1String("Lobby")) &&
                    title.endsWith(QLatin1String("Fake")));
            QCOMPARE(RowsOf(id).size(), 1);
            QVERIFY(!RowsOf(id).first().contains(breaks));
            hide(id);
        }
    }

    void leaveFindsTheFirstWholeWordMatch_data() {
        QTest::addColumn<QByteArrayList>("users");
        QTest::addColumn<QByteArray>("leaver");
        QTest::addColumn<QStringList>("left");
        using L = QByteArrayList;
        QTest::newRow("exact") << L{"ann", "bob"} << QByteArray("bob") << QStringList{"ann"};
        QTest::newRow("case") << L{"ann", "Bob"} << QByteArray("bOB") << QStringList{"ann"};
        QTest::newRow("case outside ASCII")
            << L{"\xc3\x84rger", "b"} << QByteArray("\xc3\xa4RGER") << QStringList{"b"};
        QTest::newRow("first of two")
            << L{"bob", "ann", "bob"} << QByteArray("bob") << QStringList{"ann", "bob"};
        QTest::newRow("up to a mark")
            << L{"bob#2", "bob"} << QByteArray("bob") << QStringList{"bob"};
        QTest::newRow("up to a gateway")
            << L{"x", "bob@Azeroth"} << QByteArray("BOB") << QStringList{"x"};
        QTest::newRow("whole name with its mark")
            << L{"bob", "bob#2"} << QByteArray("bob#2") << QStringList{"bob"};
        QTest::newRow("not into a word") << L{"bobby", "bob_x", "bob2"} << QByteArray("bob")
                                         << QStringList{"bobby", "bob_x", "bob2"};
        QTest::newRow("not a longer name") << L{"bo"} << QByteArray("bob") << QStringList{"bo"};
        QTest::newRow("a space ends a word")
            << L{"bob the", "bob"} << QByteArray("bob") << QStringList{"bob"};
        QTest::newRow("nobody") << L{"ann"} << QByteArray("zed") << QStringList{"ann"};
        QTest::newRow("empty leaver, marked name")
            << L{"ann", "[x]"} << QByteArray() << QStringList{"ann"};
        QTest::newRow("many marks") << L{"a.b.c.d.e.f.g.h.i.j.k", "a.b"}
                                    << QByteArray("A.B.C.D.E.F.G.H.I") << QStringList{"a.b"};
        QTest::newRow("many marks, short leaver") << L{"z", "a.b.c.d.e.f.g.h.i.j.k", "a.b"}
                                                  << QByteArray("a.b") << QStringList{"z", "a.b"};
        QTest::newRow("astral") << L{"\xf0\x9f\x98\x80#1", "\xf0\x9f\x98\x80"}
                                << QByteArray("\xf0\x9f\x98\x80") << QStringList{"\U0001F600"};
        QTest::newRow("windows-1252")
            << L{"Ren\xe9", "Ren"} << QByteArray("REN\xc9") << QStringList{"Ren"};
    }
    void leaveFindsTheFirstWholeWordMatch() {
        QFETCH(QByteArrayList, users);
        QFETCH(QByteArray, leaver);
        QFETCH(QStringList, left);
        for (bool show : {false, true}) {
            const qint16 id = show ? shown() : loaded();
            for (const QByteArray& u : users)
                QVERIFY(Call(plugin(), OnJoin, id, u, 0, QByteArray(), 0));
            QVERIFY(Call(plugin(), OnLeave, id, leaver, 0));
            if (!show)
                QVERIFY(Call(plugin(), ShowDialog, id));
            QStringList names;
            for (const QString& row : RowsOf(id))
                names << row.section(QLatin1Char(':'), 0, -3);
            QCOMPARE(names, left);
            hide(id);
        }
    }

    // Thousands of joins, leaves, operators put at the top and flag changes,
    // against the plain list they must behave like; read back while the
    // changes are still gathering as well as after.
    void listsFollowThePlainRuleUnderChurn_data() {
        QTest::addColumn<bool>("show");
        QTest::newRow("hidden") << false;
        QTest::newRow("shown") << true;
    }
    void listsFollowThePlainRuleUnderChurn() {
        QFETCH(bool, show);
        const qint16 id = show ? shown() : loaded();
        QRandomGenerator rng(5);
        PlainList plain;
        for (int i = 0; i < 6000; ++i) {
            QByteArray name = "n" + QByteArray::number(rng.bounded(150));
            if (rng.bounded(6) == 0)
                name += "#" + QByteArray::number(rng.bounded(2));
            const QString text = QString::fromLatin1(name);
            const int k = int(rng.bounded(10));
            if (k < 4) {
                QVERIFY(Call(plugin(), OnJoin, id, name, 0, QByteArray(), 10));
                plain.rows << text + QStringLiteral(":0:16");
            } else if (k < 5) {
                QVERIFY(Call(plugin(), OnUser, id, name, 2, QByteArray(), 10));
                plain.rows.prepend(text + QStringLiteral(":6:16"));
            } else if (k < 6) {
                QVERIFY(Call(plugin(), OnFlags, id, name, 2, QByteArray(), 0));
                if (const int at = plain.find(text); at >= 0)
                    plain.rows.removeAt(at);
                plain.rows.prepend(text + QStringLiteral(":6:0"));
            } else {
                const QString leaver = rng.bounded(3) == 0 ? text.toUpper() : text;
                QVERIFY(Call(plugin(), OnLeave, id, leaver.toLatin1(), 0));
                if (const int at = plain.find(leaver); at >= 0)
                    plain.rows.removeAt(at);
            }
            if (show && rng.bounded(50) == 0)
                QApplication::processEvents();
            if (show && i % 1000 == 999)
                QCOMPARE(RowsOf(id), plain.rows);
        }
        if (!show) {
            QVERIFY(!WindowOf(id));
            QVERIFY(Call(plugin(), ShowDialog, id));
        }
        QCOMPARE(RowsOf(id), plain.rows);
        hide(id);
    }

    // A burst in one turn: the document and the list hold it at once, the
    // views hear of it once.
    void aBurstIsLaidOutOnce() {
        const qint16 id = shown();
        QTextDocument* doc = PaneOf(id)->document();
        QAbstractItemModel* list = ListViewOf(id)->model();
        QTRY_VERIFY(PaneOf(id)->viewport()->updatesEnabled());
        QSignalSpy changes(doc, &QTextDocument::contentsChange); // what the layout is told
        QSignalSpy inserted(list, &QAbstractItemModel::rowsInserted);
        QSignalSpy relaid(list, &QAbstractItemModel::layoutChanged);
        // Short of the pane's limit, so every line is still there.
        for (int i = 0; i < 150; ++i)
            QVERIFY(Call(plugin(), OnJoin, id, "user" + QByteArray::number(i), 0, QByteArray(), 9));
        QCOMPARE(doc->blockCount(), 151);
        QCOMPARE(list->rowCount(), 150);
        QCOMPARE(list->index(149, 0).data().toString(), QStringLiteral("user149"));
        QCOMPARE(changes.count(), 0);
        QTRY_VERIFY(PaneOf(id)->viewport()->updatesEnabled());
        QCOMPARE(changes.count(), 1);
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(relaid.count(), 1);
        // Laid out whole, and scrolled to the end.
        QTRY_COMPARE(doc->lastBlock().previous().layout()->lineCount(), 1);
        QScrollBar* bar = PaneOf(id)->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        hide(id);
    }

    // The current row follows its user through a burst, and when that user
    // leaves it moves on as a list told row by row moves it.
    void currentRowFollowsItsUser() {
        const QByteArrayList users{"alice", "bob", "carol", "dave"};
        QStringList seen;
        for (bool oneByOne : {true, false}) {
            const qint16 id = shown();
            for (const QByteArray& u : users)
                QVERIFY(Call(plugin(), OnJoin, id, u, 0, QByteArray(), 0));
            QTreeView* view = ListViewOf(id);
            // As a click would, the row is chosen once the joins are shown.
            QTRY_VERIFY(view->viewport()->updatesEnabled());
            view->setCurrentIndex(view->model()->index(2, 0)); // carol
            // Row by row: each change reaches the view before the next.
            const auto step = [&] {
                if (oneByOne)
                    QTRY_VERIFY(view->viewport()->updatesEnabled());
            };
            QVERIFY(Call(plugin(), OnUser, id, QByteArray("op"), 2, QByteArray(), 0));
            step();

            QVERIFY(Call(plugin(), OnLeave, id, QByteArray("carol"), 0));
            step();
            const QString afterCarol = view->currentIndex().data().toString();
            QVERIFY(Call(plugin(), OnLeave, id, QByteArray("dave"), 0));
            step();
            QTRY_VERIFY(ListViewOf(id)->viewport()->updatesEnabled());
            seen << afterCarol + QLatin1Char('>') + view->currentIndex().data().toString() +
                        QLatin1Char('/') +
                        QString::number(view->selectionModel()->selectedRows().size());
            hide(id);
        }
        QCOMPARE(seen.first(), QStringLiteral("dave>bob/1"));
        // Read in the middle of a burst, the current row has not moved yet;
        // at its end it is where the row-by-row list put it.
        QCOMPARE(seen.last().section(QLatin1Char('>'), 1), QStringLiteral("bob/1"));
    }
};

QTEST_MAIN(tst_windowstate)
#include "tst_windowstate.moc"
