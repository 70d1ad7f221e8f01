// Adding and deleting bots at the core level: sections, maps, counters and
// what each bot owns.
#include "../registry/OrdinaryUser.h"

#include <support/TestProgram.h>

#include <program/AddDelete.h>
#include <program/Core.h>
#include <registry/modINI.h>

#include <QTcpSocket>
#include <QTest>

namespace {

// Builds Users.ini text with one section per bot and a key that carries the bot's number: users(2)
// gives [1] with user1=owner, then [2] with user2=owner. Once a section has moved, the number in
// the key still tells which bot it came from.
QByteArray users(int n) {
    QByteArray out;
    for (int i = 1; i <= n; ++i)
        out += "[" + QByteArray::number(i) + "]\r\nuser" + QByteArray::number(i) + "=owner\r\n";
    return out;
}

} // namespace

// Runs AddDelete against a started program and compares three views of the same bots: the core's
// row and id maps, the sections of Config.ini and Users.ini, and the objects held per bot. A row
// number doubles as the section name and closes up after a delete, while an id stays with its bot
// and is not handed out again. The three-bot setup stands outside the private slots so that Qt
// Test does not run it as a test.
class tst_adddelete : public QObject {
    Q_OBJECT

    void startThree(TestProgram& p) {
        // The plugin and both files are put in place before the start, as the core is built from
        // what the folder holds then.
        p.installRecorder();
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "one"}, {"Plugin", "Recorder"}},
                                            {{"Username", "two"}, {"Plugin", "Recorder"}},
                                            {{"Username", "three"}, {"Plugin", "Recorder"}}}));
        p.writeFile("Users.ini", users(3));
        p.start();
    }

  private slots:
    // Names and ids are both listed in row order: deleting row 2 of bots 1, 2, 3 leaves ids 1 and
    // 3 in rows 1 and 2.
    void deleteMovesSectionsAndClosesUpMaps_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("namesLeft");
        QTest::addColumn<QList<int>>("botsLeft");
        QTest::newRow("middle") << 2 << QStringList{"one", "three"} << QList<int>{1, 3};
        QTest::newRow("last") << 3 << QStringList{"one", "two"} << QList<int>{1, 2};
        QTest::newRow("first") << 1 << QStringList{"two", "three"} << QList<int>{2, 3};
    }
    void deleteMovesSectionsAndClosesUpMaps() {
        QFETCH(int, row);
        QFETCH(QStringList, namesLeft);
        QFETCH(QList<int>, botsLeft);
        TestProgram p;
        startThree(p);
        Core& core = p.core();
        // A plugin's own key in the section of row 3 travels with its bot.
        modINI::WriteINI(core, "3", "pluginKey", "kept", modINI::kConfig);
        // Taken before the delete, because afterwards this row belongs to another bot or to none.
        const int gone = core.botAt(row);

        AddDelete::DeleteBot(core, row);

        QCOMPARE(core.BotCount(), qint16(2));
        QCOMPARE(core.DeletedCount(), qint16(1));
        QCOMPARE(core.rowCount(), 2);
        // Both directions of the map must agree with both files. After row 2 goes, section 2 holds
        // Username three and the key user3, since bot 3 now sits in row 2.
        for (int r = 1; r <= 2; ++r) {
            QCOMPARE(core.botAt(r), botsLeft[r - 1]);
            QCOMPARE(core.rowOf(botsLeft[r - 1]), r);
            QCOMPARE(
                QString(modINI::ReadINI(core, QByteArray::number(r), "Username", modINI::kConfig)),
                namesLeft[r - 1]);
            QCOMPARE(modINI::ReadINI(core, QByteArray::number(r),
                                     "user" + QByteArray::number(botsLeft[r - 1]), modINI::kUsers),
                     QByteArray("owner"));
        }
        // Three sections become two, so number 3 is the one to vanish whichever row was deleted.
        QVERIFY(!p.readFile("Config.ini").contains("[3]"));
        QVERIFY(!p.readFile("Users.ini").contains("[3]"));
        const QByteArray movedKeySection = row == 3 ? QByteArray() : QByteArray("2");
        if (row != 3)
            QCOMPARE(modINI::ReadINI(core, movedKeySection, "pluginKey", modINI::kConfig),
                     QByteArray("kept"));
        // What the bot owned is looked up by id, not by row, so a neighbour that moved into its
        // row cannot hide a leftover.
        QVERIFY(!core.net.connection(gone));
        QVERIFY(!core.tray.contains(gone));
        QVERIFY(!core.plugin(gone));
        QVERIFY(core.console.plainText().contains(QStringLiteral("has disconnected.")));
    }

    // When either file cannot take the change, the bot stays everywhere: rows
    // and sections must keep matching for the rest of the run.
    void deleteRefusedWhenTheFilesCannotFollow_data() {
        QTest::addColumn<QString>("locked");
        QTest::newRow("users read-only") << "Users.ini";
        QTest::newRow("config read-only") << "Config.ini";
        QTest::newRow("folder read-only") << "";
    }
    void deleteRefusedWhenTheFilesCannotFollow() {
        QFETCH(QString, locked);
        TestProgram p;
        startThree(p);
        Core& core = p.core();
        const QByteArray config = p.readFile("Config.ini");
        const QByteArray usersBefore = p.readFile("Users.ini");
        // The folder case names no file, so the folder itself loses its write permission. Existing
        // files could still be written then, but no new one created, which is why that case
        // expects the message about the journal.
        const QString target = locked.isEmpty() ? p.folder() : p.folder() + "/" + locked;
        const auto mode = QFile::permissions(target);
        QVERIFY(QFile::setPermissions(target, mode & ~(QFile::WriteOwner | QFile::WriteUser)));
        {
            OrdinaryUser user;
            QVERIFY(user.active());
            AddDelete::DeleteBot(core, 2);
        }
        // Put back before the checks, because a failed QCOMPARE returns from the method at once
        // and would leave the target locked.
        QVERIFY(QFile::setPermissions(target, mode));
        QCOMPARE(core.rowCount(), 3);
        QCOMPARE(core.BotCount(), qint16(3));
        QCOMPARE(core.DeletedCount(), qint16(0));
        QCOMPARE(core.botAt(2), 2);
        QVERIFY(core.net.connection(2) && core.plugin(2));
        QCOMPARE(p.readFile("Config.ini"), config);
        QCOMPARE(p.readFile("Users.ini"), usersBefore);
        // A refused change must not leave its journal behind in the folder.
        QVERIFY(!QFile::exists(p.folder() + "/" + modINI::kJournal));
        const QString log = core.console.plainText();
        QVERIFY2(log.contains("two was not deleted: its settings could not be changed."),
                 qPrintable(log));
        // The file that refused is named, with why.
        const QString why =
            locked.isEmpty()
                ? QString("Settings.journal could not be created: Permission denied.")
                : locked + " could not be written: Permission denied. The change was not saved.";
        QVERIFY2(log.contains(why), qPrintable(log));
        QVERIFY(!log.contains("has disconnected."));
        // Once the files take changes again, the same delete goes through.
        AddDelete::DeleteBot(core, 2);
        QCOMPARE(core.rowCount(), 2);
        QCOMPARE(modINI::ReadINI(core, "2", "Username", modINI::kConfig), QByteArray("three"));
        QCOMPARE(modINI::ReadINI(core, "2", "user3", modINI::kUsers), QByteArray("owner"));
    }

    void deleteTheOnlyBotLeavesNoSection() {
        TestProgram p;
        p.writeFile("Config.ini", TestProgram::configFor({{{"Username", "solo"}}}));
        p.writeFile("Users.ini", users(1));
        Core& core = p.start();
        // With one bot there is no later section to move down, so the delete just has to empty
        // both files of section 1.
        AddDelete::DeleteBot(core, 1);
        QCOMPARE(core.rowCount(), 0);
        QCOMPARE(core.BotCount(), qint16(0));
        QVERIFY(!p.readFile("Config.ini").contains("[1]"));
        QVERIFY(!p.readFile("Users.ini").contains("[1]"));
        // Nothing left to delete: nothing changes.
        AddDelete::DeleteBot(core, 1);
        QCOMPARE(core.DeletedCount(), qint16(1));
    }

    void addAfterDeleteReservesTheNextUnusedId() {
        TestProgram p;
        startThree(p);
        Core& core = p.core();
        AddDelete::DeleteBot(core, 2);
        // Two bots left plus one deleted makes three ids used, so the next is 4. It takes row 3,
        // so row and id differ from here on.
        QCOMPARE(AddDelete::BeginAdd(core), 4);
        QCOMPARE(core.rowCount(), 3);
        QCOMPARE(core.botAt(3), 4);
        QVERIFY(AddDelete::InAddMode(core));
        AddDelete::CompleteAdd(core);
        QCOMPARE(core.BotCount(), qint16(3));
        QVERIFY(core.net.connection(4));
        QVERIFY(!core.AddingBot());
        QVERIFY(!AddDelete::InAddMode(core));
    }

    void cancelledAddGivesTheSameIdAgain() {
        TestProgram p;
        startThree(p);
        Core& core = p.core();
        QCOMPARE(AddDelete::BeginAdd(core), 4);
        AddDelete::CancelAdd(core);
        QCOMPARE(core.rowCount(), 3);
        QCOMPARE(core.BotCount(), qint16(3));
        // The cancelled add did not count as a deletion, so id 4 comes round again, and its record
        // and list texts must be back at their starting values.
        QCOMPARE(AddDelete::BeginAdd(core), 4);
        QCOMPARE(core.nameOf(4), QByteArray());
        QCOMPARE(core.botList.text(4, BotListModel::Status), QByteArray("Not Connected"));
        QCOMPARE(core.botList.text(4, BotListModel::Channel), QByteArray("None"));
    }

    void addRefusesPastTheLastBotId() {
        TestProgram p;
        startThree(p);
        Core& core = p.core();
        // Three bots plus kMaxBotId - 3 deleted ones use up the ids, so the next would be
        // kMaxBotId + 1. The add returns 0, shows one message and leaves no row behind.
        core.setDeletedCount(kMaxBotId - 3);
        QCOMPARE(AddDelete::BeginAdd(core), 0);
        QCOMPARE(core.rowCount(), 3);
        QVERIFY(!core.AddingBot());
        QCOMPARE(p.door.texts.size(), 1);
        // One deletion fewer makes the next id 3 + (kMaxBotId - 4) + 1, which is exactly kMaxBotId
        // and still allowed.
        core.setDeletedCount(kMaxBotId - 4);
        QCOMPARE(AddDelete::BeginAdd(core), kMaxBotId);
    }
};

QTEST_MAIN(tst_adddelete)
#include "tst_adddelete.moc"
