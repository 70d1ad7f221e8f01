// The plugin contract end to end: discovery, registration, creation by
// program identifier, Host, LoadForm, and members called by name.
#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <events/BnetBot.h>
#include <plugins/PluginContract.h>
#include <plugins/PluginObject.h>
#include <plugins/QuorvilPlugin.h>
#include <program/API.h>
#include <program/Core.h>
#include <program/PluginHost.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QMetaProperty>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

// The compile-time check behind PluginObject::call refuses what a member does not take.
static_assert(PluginContract::Takes<qint16, QByteArray, int>("(qint16&,QByteArray,int)"));
// A const argument still fits a by-value parameter. The lines that follow refuse arguments in the
// wrong order, one too few, one too many, and a plain int where the member wants a qint16 by
// reference. Numbers are not converted either: a double does not pass for an int.
static_assert(PluginContract::Takes<qint16, const QByteArray>("(qint16&,QByteArray)"));
static_assert(!PluginContract::Takes<qint16, int, QByteArray>("(qint16&,QByteArray,int)"));
static_assert(!PluginContract::Takes<qint16, QByteArray>("(qint16&,QByteArray,int)"));
static_assert(!PluginContract::Takes<qint16, QByteArray, int, int>("(qint16&,QByteArray,int)"));
static_assert(!PluginContract::Takes<int>("(qint16&)") && !PluginContract::Takes<double>("(int)"));

namespace {

// The list lives in the Thrower library, whose exported function hands out its address, so the
// plugin and the tests look at the same log. The lookup runs once, on the first call. If the
// function cannot be resolved, an empty list stands in, and comparisons fail instead of a null
// pointer being followed.
QStringList& throwerCalls() {
    static QStringList* calls = [] {
        // QLibrary's destructor does not unload the library, so the pointer taken from it stays
        // good after `lib` has gone out of scope.
        QLibrary lib(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Thrower.dll"));
        auto fn = reinterpret_cast<QStringList* (*)()>(lib.resolve("ThrowerCalls"));
        return fn ? fn() : new QStringList;
    }();
    return *calls;
}

// The console lines holding `text`, each with the colour of its message.
QList<QColor> linesWith(Core& core, const QString& text) {
    QList<QColor> out;
    for (QTextBlock b = core.console.document()->begin(); b.isValid(); b = b.next()) {
        if (!b.text().contains(text))
            continue;
        // A block's iterator walks its runs of equally formatted text. The first run is skipped
        // and the colour is read from the second only. A line with nothing after its first run
        // yields an invalid QColor, which never equals an expected colour, so it shows up as a
        // mismatch and is not lost.
        auto it = b.begin();
        if (!it.atEnd())
            ++it; // past the stamp
        out << (it.atEnd() ? QColor() : it.fragment().charFormat().foreground().color());
    }
    return out;
}

// On return the bot has already had its Host and LoadForm, so recorderCalls() begins with "Host"
// and "LoadForm|1". Tests that look at later calls must skip those two.
Core& startOneRecorderBot(TestProgram& p) {
    p.installRecorder();
    p.writeFile("Config.ini", TestProgram::configFor({{{"Plugin", "Recorder"}}}));
    return p.start();
}

// A plugin as an SDK user writes it: one override, no Q_INVOKABLE of its own.
class CTalkOnly : public QuorvilPlugin {
    Q_OBJECT
  public:
    // The return value is the member's success: "fail" gives false, which the host has to treat as
    // a failed call. The line is logged before anything else, so failed calls are in `heard` too.
    bool OnTalk(qint16& BotID, QByteArray username, int, QByteArray message, int) override {
        heard << QString::number(BotID) + u'|' + QString::fromLatin1(username + '|' + message);
        if (message == "hello")
            SendText("hi " + username, BotID);
        return message != "fail";
    }
    QStringList heard;
};

// One whose OnTalk does what the test asks, as a member that runs a modal
// box in which the user deletes bots would.
class CDuringTalk : public QuorvilPlugin {
    Q_OBJECT
  public:
    bool OnTalk(qint16& BotID, QByteArray, int, QByteArray, int) override {
        // Calling an empty std::function throws, so an object for which the test set nothing just
        // succeeds.
        if (during)
            during(BotID);
        return true;
    }
    // This is a part of the object itself. Were the object destroyed in the middle of OnTalk, the
    // function then running would be destroyed with it, which is the case the lifetime test is
    // after.
    std::function<void(qint16)> during;
};

} // namespace

// Bots are numbered from 1 in the order of the entries given to configFor. The call logs hold one
// string per call, the member's name followed by its arguments with | between them, so
// "LoadForm|2" is the second bot's LoadForm.
class tst_contract : public QObject {
    Q_OBJECT
  private slots:
    // Qt Test runs this before each test function and each data row. The Recorder log outlives a
    // single TestProgram, and the tests compare it whole or by position, so leftovers would break
    // them. Thrower's log is not cleared here; the test that reads it does so itself.
    void init() { TestProgram::recorderCalls().clear(); }

    void loadsEachBotWithHostThenLoadForm() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "alpha"}, {"Plugin", "Recorder"}},
                                            {{"Username", "beta"}, {"Plugin", "Recorder"}}}));
        Core& core = p.start();
        QCOMPARE(core.BotCount(), qint16(2));
        QCOMPARE(core.rowCount(), 2);
        QVERIFY(core.plugin(1) && core.plugin(2));
        // Both bots name the same plugin, yet each must get an object of its own.
        QVERIFY(core.plugin(1).get() != core.plugin(2).get());
        // Host comes before LoadForm for each bot, so a plugin can already reach the API while its
        // form loads. One bot is finished before the next is begun.
        QCOMPARE(TestProgram::recorderCalls(),
                 QStringList({"Host", "LoadForm|1", "Host", "LoadForm|2"}));
    }

    void everyMemberResolvesWithTheContractSignature() {
        TestProgram p;
        Core& core = startOneRecorderBot(p);
        // kSignatures is indexed by the same numbers as Member, so a failure prints the signature
        // of the member that was not found.
        for (int m = 0; m < PluginContract::MemberCount; ++m)
            QVERIFY2(core.plugin(1)->has(PluginContract::Member(m)),
                     PluginContract::kSignatures[m]);
    }

    void byReferenceBotIdAndVariantProfile() {
        TestProgram p;
        Core& core = startOneRecorderBot(p);
        // ShowDialog takes the bot's number by reference, so it needs a variable; OnProfile below
        // accepts a plain 1.
        qint16 id = 1;
        QVERIFY(core.plugin(1)->ShowDialog(id));
        QVERIFY(core.plugin(1)->OnProfile(1, "20", "m", "here", "about me"));
        // mid(2) drops the "Host" and "LoadForm|1" that starting the bot left in the log.
        QCOMPARE(TestProgram::recorderCalls().mid(2),
                 QStringList({"ShowDialog|1", "OnProfile|1|20|m|here|about me"}));
    }

    void failingMemberIsReportedOnceAndHostCarriesOn() {
        TestProgram p;
        Core& core = startOneRecorderBot(p);
        qint16 bad = 999;
        // Both calls must return false. Only the report is held to one, so a caller still learns
        // of the second failure although the console stays silent.
        QVERIFY(!core.plugin(1)->ShowDialog(bad));
        QVERIFY(!core.plugin(1)->ShowDialog(bad));
        QCOMPARE(core.console.plainText().count("failed in ShowDialog"), 1);
    }

    void missingPluginStillLoadsTheBot() {
        TestProgram p;
        p.installRecorder();
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "a"}, {"Plugin", "Nope"}},
                                            {{"Username", "b"}, {"Plugin", "Recorder"}}}));
        Core& core = p.start();
        QCOMPARE(core.BotCount(), qint16(2));
        QCOMPARE(core.rowCount(), 2);
        // The bot without a plugin keeps its number, its connection and its tray entry; only its
        // plugin pointer is null. Recorder therefore stays with bot 2.
        QVERIFY(!core.plugin(1));
        QVERIFY(core.plugin(2));
        QVERIFY(core.net.connection(1));
        QVERIFY(core.tray.contains(1));
        QVERIFY(core.console.plainText().contains("a's plugin \"Nope\" could not be created"));
    }

    void discoveryListsExactSuffixesAndRegisters() {
        TestProgram p;
        p.installPlugin("Recorder.dll", "Recorder.dll");
        p.installPlugin("Recorder.dll", "Other.qvp");
        p.installPlugin("Recorder.dll", "UPPER.DLL");
        p.writeFile("Plugins/notes.txt", "hello");
        p.writeFile("Plugins/x.dll", "not a library");
        p.writeFile("Plugins/.dll", "");
        p.installPlugin("NoEntry.dll", "NoEntry.dll");
        Core& core = p.start();
        QStringList names;
        for (const QByteArray& n : core.pluginList.names)
            names << QString::fromLatin1(n);
        // Seven files give five names. UPPER.DLL and notes.txt drop out because the suffix must
        // match exactly, case included. x.dll is listed although it cannot be loaded, and ".dll"
        // leaves an empty name, which sorts first. The order of discovery is not under test here,
        // hence the sort.
        names.sort();
        QCOMPARE(names, QStringList({"", "NoEntry", "Other", "Recorder", "x"}));
        // This compares with the unsorted list: the text shown is the name found last.
        QCOMPARE(core.pluginList.text, core.pluginList.names.last());
        QVERIFY(qvcom::IsRegistered("Recorder.CRecorder"));
        // Twice: the list is emptied first.
        PluginHost::ListPlugins(core);
        // If the names were added to the old ones, there would be ten.
        QCOMPARE(core.pluginList.names.size(), 5);
    }

    void hostPropertyIsReadableAndReadsBackTheApi() {
        TestProgram p;
        p.installRecorder();
        p.installPlugin("Thrower.dll", "Thrower.dll");
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Plugin", "Recorder"}}, {{"Plugin", "Thrower"}}}));
        Core& core = p.start();
        for (int bot : {1, 2}) {
            QObject* o = core.plugin(bot)->object();
            const QMetaObject* mo = o->metaObject();
            // For an unknown name indexOfProperty gives -1, and property(-1) is an invalid
            // QMetaProperty. The isValid() check below therefore also covers a plugin without the
            // property.
            const QMetaProperty host =
                mo->property(mo->indexOfProperty(PluginContract::kHostProperty));
            QVERIFY2(host.isValid() && host.isReadable() && host.isWritable(), mo->className());
            QObject* api = host.read(o).value<QObject*>();
            QVERIFY(qobject_cast<API*>(api));
        }
    }

    void throwingPluginIsReportedOncePerMemberAndTheHostGoesOn() {
        // Other tests load Thrower too and leave their LoadForm lines in its log, while init()
        // clears only Recorder's.
        throwerCalls().clear();
        TestProgram p;
        p.installRecorder();
        p.installPlugin("Thrower.dll", "Thrower.dll");
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "t"}, {"Plugin", "Thrower"}},
                                            {{"Username", "f"}, {"Plugin", "ThrowingFactory"}},
                                            {{"Username", "r"}, {"Plugin", "Recorder"}}}));
        Core& core = p.start();
        const QColor red = Console::toColor(Colors::Red);

        // Registration threw after registering: one line, and the class still serves.
        QCOMPARE(linesWith(core, "Plugin Thrower failed in DllRegisterServer (it threw: "
                                 "registration broke after registering)."),
                 QList<QColor>{red});
        // The factory threw a type of no class at all.
        QCOMPARE(linesWith(core, "f's plugin \"ThrowingFactory\" could not be created (its "
                                 "factory threw: an exception of type int)."),
                 QList<QColor>{red});
        QVERIFY(!core.plugin(2));
        QVERIFY(core.plugin(1) && core.plugin(3));
        // Only bot 1 writes to this log: bot 2 got no object, and Recorder keeps a log of its own.
        QCOMPARE(throwerCalls(), QStringList{"LoadForm|1"});

        qint16 id = 1;
        // As with a member that returns false, each throw makes the call fail, but the two
        // together leave a single red line.
        QVERIFY(!core.plugin(1)->ShowDialog(id));
        QVERIFY(!core.plugin(1)->ShowDialog(id));
        QCOMPARE(
            linesWith(core, "Plugin Thrower failed in ShowDialog (it threw: the dialog broke)."),
            QList<QColor>{red});

        // A chat member throwing a type the host knows nothing of, twice.
        core.chat.DispatchMessage(Wire::chatEvent(5, 0, 10, "alpha", "hi"), id);
        core.chat.DispatchMessage(Wire::chatEvent(5, 0, 10, "alpha", "hi"), id);
        // The text searched for stops short of the type's name, because how a compiler spells that
        // name varies. The check after it asks only that the name ends in TalkBroke.
        const QList<QColor> talk = linesWith(core, "Plugin Thrower failed in OnTalk (it threw: "
                                                   "an exception of type ");
        QCOMPARE(talk, QList<QColor>{red});
        QVERIFY(core.console.plainText().contains("TalkBroke)."));
        // The same object goes on getting the members that work, and so do other bots.
        core.chat.DispatchMessage(Wire::chatEvent(2, 0, 10, "beta", "RATS"), id);
        // Event 2 arrives as OnJoin, event 5 as OnTalk. The earlier throws from OnTalk did not cut
        // the object off from its other members.
        QCOMPARE(throwerCalls(), QStringList({"LoadForm|1", "OnJoin|1"}));
        qint16 other = 3;
        core.chat.DispatchMessage(Wire::chatEvent(5, 0, 10, "alpha", "hi"), other);
        // The logged fields are bot 3, the name, flags 0, the text and ping 10, the last two
        // numbers as given to chatEvent.
        QVERIFY(TestProgram::recorderCalls().contains("OnTalk|3|alpha|0|hi|10"));

        // Discovery again (Add Bot, Configure) registers again but says it once.
        PluginHost::ListPlugins(core);
        QCOMPARE(linesWith(core, "failed in DllRegisterServer").size(), 1);
    }

    void userPluginFolderWinsOverTheSharedOne() {
        QTemporaryDir shared;
        // The shared folder is a setting of the whole process, and a failing QVERIFY returns at
        // once, so a guard puts it back. Locals go in reverse order: the program first, then this
        // reset, and the temporary folder last.
        const auto reset = qScopeGuard([] { PluginHost::SetSharedPluginFolder({}); });
        const QString built = QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Recorder.dll");
        // This library offers nothing to register, but discovery still lists it by its file name,
        // which is all this test needs of it.
        const QString inert = QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/NoEntry.dll");
        // Copies, not links: each file is then a library of its own to the loader.
        QVERIFY(QFile::copy(built, shared.filePath("Recorder.dll")));
        QVERIFY(QFile::copy(inert, shared.filePath("Shared.qvp")));
        // This has to come before start(), which reads the plugin folders.
        PluginHost::SetSharedPluginFolder(shared.path());
        TestProgram p;
        QVERIFY(QFile::copy(built, p.folder() + "/Plugins/Recorder.dll"));
        QVERIFY(QFile::copy(inert, p.folder() + "/Plugins/Mine.dll"));
        Core& core = p.start();
        // Four files give three names, since Recorder lies in both folders and is listed once.
        QCOMPARE(core.pluginList.names.size(), 3);
        QCOMPARE(core.pluginList.names.count("Recorder"), 1);
        QVERIFY(core.pluginList.names.contains("Shared"));
        QVERIFY(core.pluginList.names.contains("Mine"));
        // The shared folder is read first: its names come before the user's own.
        QVERIFY(core.pluginList.names.indexOf("Shared") < core.pluginList.names.indexOf("Mine"));
        // Canonical paths resolve links, so a temporary folder reached by two spellings still
        // compares equal.
        QCOMPARE(QFileInfo(qvcom::RegisteredLibrary("Recorder.CRecorder")).canonicalFilePath(),
                 QFileInfo(p.folder() + "/Plugins/Recorder.dll").canonicalFilePath());
        // Without the user's copy the shared one serves.
        QFile::remove(p.folder() + "/Plugins/Recorder.dll");
        // A second discovery must move the registration back to the shared copy; the path of the
        // removed file may not linger.
        PluginHost::ListPlugins(core);
        QCOMPARE(QFileInfo(qvcom::RegisteredLibrary("Recorder.CRecorder")).canonicalFilePath(),
                 QFileInfo(shared.filePath("Recorder.dll")).canonicalFilePath());
    }

    void sdkBaseClassOffersTheWholeContractAndTheHostApi() {
        TestProgram p;
        // No plugin is configured for alpha. The test builds the PluginObject by hand and uses
        // alpha's number, 1, for the calls to the API.
        p.writeFile("Config.ini", TestProgram::configFor({{{"Username", "alpha"}}}));
        Core& core = p.start();
        QStringList reported;
        // The last argument is called when a member fails; here it only notes the member's name.
        // `reported` is declared before `plugin` and so outlives it, as the lambda holds it by
        // reference.
        PluginObject plugin(new CTalkOnly, "TalkOnly",
                            [&](const QByteArray&, const char* member, bool, const QString&) {
                                reported << QString::fromLatin1(member);
                            });
        // CTalkOnly declares nothing but OnTalk, so every other member found here comes from the
        // base class.
        for (int m = 0; m < PluginContract::MemberCount; ++m)
            QVERIFY2(plugin.has(PluginContract::Member(m)), PluginContract::kSignatures[m]);
        API api(core);
        QVERIFY(plugin.setHost(&api));
        auto* object = static_cast<CTalkOnly*>(plugin.object());
        QCOMPARE(object->Host(), &api);

        // The override is what the host reaches by name; the rest succeed quietly.
        qint16 id = 1;
        // call() checks its arguments at compile time against the member's signature, so these are
        // variables of the very types OnTalk takes.
        QByteArray user = "bob", hello = "hello", fail = "fail";
        int flags = 0, ping = 5;
        QVERIFY(plugin.call<PluginContract::OnTalk>(id, user, flags, hello, ping));
        QCOMPARE(object->heard, QStringList{"1|bob|hello"});
        QVERIFY(plugin.ShowDialog(id) && plugin.LoadForm(id));
        QVERIFY(plugin.OnProfile(1, "20", "m", "here", "about"));
        QVERIFY(!plugin.call<PluginContract::OnTalk>(id, user, flags, fail, ping));
        // A single entry shows two things: the false from OnTalk was reported, and none of the
        // calls before it was.
        QCOMPARE(reported, QStringList{"OnTalk"});

        // The Host API through the base class: one console line, one stored value.
        object->WriteConsole("ready", 1);
        QVERIFY(core.console.plainText().contains("alpha(plugin-1): ready"));
        object->SetUserInfo("bob", "friend", 1);
        QCOMPARE(object->GetUserInfo("bob", 1), QByteArray("friend"));
        object->WriteSetting("Greeting", "hi", 1);
        QCOMPARE(object->GetSetting("Greeting", 1), QByteArray("hi"));
        QCOMPARE(object->GetSetting("Greeting", 2), QByteArray()); // no such bot
    }

    // A bot's plugin object let go of while a member of it runs (the bot
    // deleted from a modal box the member shows) lasts until the call, and
    // every call it is nested in, has returned; then it goes.
    void objectLetGoOfDuringItsCallOutlivesTheCall_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("its bot released") << "release";
        QTest::newRow("another object set for its bot") << "replace";
        QTest::newRow("every object let go of") << "clear";
        QTest::newRow("released in a call nested in another bot's") << "nested";
    }
    // Each row lets go of bot 1's object from inside that object's own OnTalk. The row "nested"
    // does so one call deeper: bot 2's OnTalk sends a message to bot 1, whose OnTalk then releases
    // bot 1.
    void objectLetGoOfDuringItsCallOutlivesTheCall() {
        QFETCH(QString, how);
        TestProgram p;
        p.writeFile("Config.ini",
                    TestProgram::configFor({{{"Username", "a"}}, {{"Username", "b"}}}));
        Core& core = p.start();
        auto* first = new CDuringTalk;
        auto* second = new CDuringTalk;
        // Two lifetimes are watched. A QPointer turns null when the QObject is deleted, while the
        // weak pointers below tell when the PluginObject around it has gone.
        QPointer<QObject> firstObject(first), secondObject(second);
        core.plugins.set(1, std::make_shared<PluginObject>(first, "During", nullptr));
        core.plugins.set(2, std::make_shared<PluginObject>(second, "During", nullptr));
        // A shared pointer kept here would hold the object alive by itself, and the test would
        // prove nothing.
        const std::weak_ptr<PluginObject> one = core.plugins.plugin(1);
        const std::weak_ptr<PluginObject> two = core.plugins.plugin(2);
        QStringList seen;
        // The nested case: bot 2 hears first, and from its call bot 1 does.
        second->during = [&](qint16) {
            qint16 id = 1;
            core.chat.DispatchMessage(Wire::chatEvent(5, 0, 0, "u", "hi"), id);
            seen << QStringLiteral("after nested: first %1").arg(one.expired() ? "gone" : "kept");
        };
        first->during = [&](qint16) {
            if (how == "release" || how == "nested")
                core.plugins.release(1);
            else if (how == "replace")
                core.plugins.set(1, std::make_shared<PluginObject>(new QObject, "Other", nullptr));
            else
                core.plugins.clear();
            seen << QStringLiteral("in call: first %1").arg(one.expired() ? "gone" : "kept");
        };
        // In the nested row bot 2 is addressed, so "in call" is noted first, by bot 1, and "after
        // nested" second, once the inner dispatch is back in bot 2's call.
        qint16 id = how == "nested" ? 2 : 1;
        core.chat.DispatchMessage(Wire::chatEvent(5, 0, 0, "u", "hi"), id);
        QStringList expected{"in call: first kept"};
        if (how == "nested")
            expected << "after nested: first kept";
        QCOMPARE(seen, expected);
        // Back from every call: let go of at last, its QObject on the event loop's turn.
        QVERIFY(one.expired());
        // Only clear() reaches bot 2's object; the other rows must leave it in place.
        QCOMPARE(two.expired(), how == "clear");
        // The wrapper has gone but its QObject is still there, since it is deleted later from the
        // event loop. QTRY_VERIFY turns that loop until the pointer is null.
        QVERIFY(firstObject);
        QTRY_VERIFY(!firstObject);
        QCOMPARE(bool(secondObject), how != "clear");
        // Let go of with no call running, an object goes at once.
        core.plugins.release(2);
        // In the "clear" row this object went earlier, and releasing bot 2 again must do no harm.
        QVERIFY(two.expired());
    }

    void hangingRegistrationGivesUpInTime() {
        QElapsedTimer t;
        t.start();
        const bool ok =
            PluginHost::RegisterLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Hang.dll"), 300);
        QVERIFY(!ok);
        // The bound is far above the 300 allowed to the call, so a slow machine passes while a
        // wait that ignores the limit does not.
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(
            !PluginHost::RegisterLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/NoEntry.dll")));
        // A registration that hung must not stand in the way of later ones.
        QVERIFY(
            PluginHost::RegisterLibrary(QStringLiteral(QUORVIL_TEST_PLUGIN_DIR "/Recorder.dll")));
    }
};

// No GUI application is made; a QCoreApplication is enough for the event loop that the deferred
// deletions above depend on.
QTEST_GUILESS_MAIN(tst_contract)
#include "tst_contract.moc"
