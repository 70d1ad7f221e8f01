// Deleting bots as a person does it: it asks first, takes several rows at
// once, closes their chat windows, and Undo brings them back with their
// settings and their Users.ini sections.
#include "GuiRig.h"

using namespace gui;

namespace {

const QString kAddress = QStringLiteral("127.0.0.225");
constexpr int kBots = 3;

// Per-user notes a plugin keeps for each bot.
QByteArray users() {
    QByteArray out;
    for (int i = 1; i <= kBots; ++i)
        out += "[" + QByteArray::number(i) + "]\r\nnote=of del" + QByteArray::number(i) + "\r\n";
    return out;
}

} // namespace

class tst_deleteundo : public QObject {
    Q_OBJECT

    Desktop d;
    std::unique_ptr<Session> s;

    QByteArray file(const char* name) const {
        return s->program.readFile(QString::fromLatin1(name));
    }
    // The sections of a file, in order, each as "name: its lines".
    QStringList sections(const char* name) const {
        QStringList out;
        for (const QByteArray& line : file(name).split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.startsWith('['))
                out << QString::fromLatin1(l);
            else if (!l.isEmpty() && !out.isEmpty())
                out.last() += QLatin1Char(' ') + QString::fromLatin1(l);
        }
        return out;
    }

  private slots:
    void initTestCase() { QUORVIL_START_DESKTOP(d); }

    void deleteAsksNamesTheBotsAndUndoBringsThemBack_data() {
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("undo"); // how Undo is given
        QTest::newRow("one row, Ctrl+Z") << 2 << 1 << "ctrl+z";
        QTest::newRow("two rows, Edit > Undo Delete") << 2 << 2 << "alt+e";
        QTest::newRow("every row, Ctrl+Z") << 1 << 3 << "ctrl+z";
    }

    void deleteAsksNamesTheBotsAndUndoBringsThemBack() {
        QFETCH(int, firstRow);
        QFETCH(int, rows);
        QFETCH(QString, undo);
        s = std::make_unique<Session>(d, kAddress, "undo", "Op Undo");
        QVERIFY(s->startRealm());
        s->program.writeFile(QStringLiteral("Users.ini"), users());
        QVERIFY2(s->start("del", kBots, {}), s->program.output().constData());
        const QStringList configBefore = sections("Config.ini");
        const QStringList usersBefore = sections("Users.ini");
        QCOMPARE(configBefore.size(), kBots);

        // The chat window of the first bot to go is open.
        QVERIFY(s->toRow(firstRow));
        d.key({key("Return")});
        QVERIFY(waitFor([&] { return s->program.chatWindows(d).size() == 1; }, kWindowMs));

        QVERIFY(s->toRow(firstRow));
        QStringList extend;
        for (int i = 1; i < rows; ++i)
            extend << key("shift+Down");
        d.key(extend << key("Delete"));
        const Window box = s->waitForMessageBox();
        QVERIFY(box);
        const QString question = s->messageText(box);
        for (int r = firstRow; r < firstRow + rows; ++r)
            QVERIFY2(question.contains(QStringLiteral("del%1").arg(r)), qPrintable(question));
        d.key({key("y")});

        QVERIFY(waitFor([&] { return sections("Config.ini").size() == kBots - rows; }, kWindowMs));
        QStringList left = configBefore, usersLeft = usersBefore;
        for (int i = 0; i < rows; ++i) {
            left.removeAt(firstRow - 1);
            usersLeft.removeAt(firstRow - 1);
        }
        auto bodies = [](QStringList list) {
            for (QString& sct : list)
                sct = sct.mid(sct.indexOf(QLatin1Char(']')) + 1);
            return list;
        };
        QCOMPARE(bodies(sections("Config.ini")), bodies(left));
        QCOMPARE(bodies(sections("Users.ini")), bodies(usersLeft));
        QVERIFY(waitFor([&] { return s->program.chatWindows(d).isEmpty(); }, kWindowMs));

        // Undo: the same bots, after the ones that stayed, in their old order.
        QVERIFY(d.activate(s->main));
        d.key({undo});
        if (undo == QLatin1String("alt+e")) {
            QVERIFY(s->program.waitForPopup(d));
            d.key({key("u")});
        }
        QVERIFY(waitFor([&] { return sections("Config.ini").size() == kBots; }, kWindowMs));
        QStringList back = left, usersBack = usersLeft;
        for (int i = 0; i < rows; ++i) {
            back << configBefore[firstRow - 1 + i];
            usersBack << usersBefore[firstRow - 1 + i];
        }
        QCOMPARE(bodies(sections("Config.ini")), bodies(back));
        QCOMPARE(bodies(sections("Users.ini")), bodies(usersBack));
        QCOMPARE(sections("Config.ini").last().left(3), QStringLiteral("[3]"));

        // They are whole bots again: each logs on with its own account.
        QVERIFY(s->connectAll());
        for (int r = 1; r <= kBots; ++r)
            QVERIFY(s->watch.inChannel.contains("del" + QByteArray::number(r)));
    }

    void cleanup() {
        afterTest(d, s ? s->program.pid() : 0);
        s.reset();
    }

    void cleanupTestCase() { d.stop(); }
};

QTEST_GUILESS_MAIN(tst_deleteundo)
#include "tst_deleteundo.moc"
