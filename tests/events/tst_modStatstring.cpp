/*
 * Feeds statstrings, most of them written out by hand, to the modStatstring decoder and compares
 * the sentences that come back byte for byte. Row helpers, one per game family, fill the table for
 * the general test, while separate tables cover the template filler, the Diablo II titles and the
 * Diablo II inputs that must fail. D2 builds the binary Diablo II form, and Describe turns the
 * appending decoder call into one that returns its text. The last test cuts good statstrings at
 * each length and checks that no half-built sentence comes out.
 */
#include "host/events/modStatstring.h"

#include <QTest>

#include <algorithm>

namespace {

// A Diablo II statstring: code, realm, name, then 28 (or `size`) stats bytes with the bytes
// the decoder reads set as given and every other byte a harmless 0x80.
QByteArray D2(const QByteArray& code, const QByteArray& realm, const QByteArray& name,
              int classByte, int level, int flags, int titleByte, int size = 28, int first = 0x80) {
    // The 0x80 filler also satisfies the decoder's demand that the first stats byte be at least
    // 0x80, so only a caller that passes `first` can break that rule.
    QByteArray stats(size, char(0x80));
    // The bound check lets a caller ask for fewer than 28 bytes: with size 27 the title byte at
    // index 27 is dropped instead of being written past the end. Values are cut to one byte, so
    // 255 is stored as 0xFF.
    const auto put = [&stats](int i, int v) {
        if (i < stats.size())
            stats[i] = char(v);
    };
    put(0, first);
    put(13, classByte);
    put(25, level);
    put(26, flags);
    put(27, titleByte);
    // No separator stands between code and realm. The decoder has to take the first four bytes as
    // the code, as in "VD2DRealm,Name,".
    return code + realm + ',' + name + ',' + stats;
}

// Starts from an empty buffer, so an empty result means the decoder appended nothing, which is how
// it reports input it can't describe.
QByteArray Describe(const QByteArray& statstring) {
    QByteArray out;
    modStatstring::DescribeStatstring(statstring, out);
    return out;
}

// Warcraft III: the icon, race and wins fields.
void warcraft3Rows() {
    // The fields after the code leave no trace in the sentence: this row and the bare code expect
    // the same text.
    QTest::newRow("frozen throne")
        << QByteArray("PX3W 1H3W 12 ABCD") << QByteArray("WarCraft III: The Frozen Throne");
    QTest::newRow("frozen throne alone")
        << QByteArray("PX3W") << QByteArray("WarCraft III: The Frozen Throne");

    QTest::newRow("w3 alone") << QByteArray("3RAW")
                              << QByteArray("WarCraft III: Reign of Chaos (No stats available)");
    // The icon field "2O3W" is read by character: tier '2' and race letter 'O' together pick the
    // tauren, and the letter alone picks "orc" for the wins. The wins come from the next field.
    QTest::newRow("w3 tauren") << QByteArray("3RAW 2O3W 5")
                               << QByteArray("WarCraft III: Reign of Chaos (tauren icon, with 5 "
                                             "orc wins)");
    // A tier without an icon name is shown as its number, while the race letter still names the
    // wins.
    QTest::newRow("w3 tier 6") << QByteArray("3RAW 6H3W 5")
                               << QByteArray("WarCraft III: Reign of Chaos (unknown icon 6, with 5 "
                                             "human wins)");
    QTest::newRow("w3 night elf tier 4")
        << QByteArray("3RAW 4N3W 1200")
        << QByteArray("WarCraft III: Reign of Chaos (furion stomrage icon, with 1200 night elf "
                      "wins)");
    // With an unknown race letter the tier can't be looked up, so neither the icon nor the race of
    // the wins is named, but the count is kept.
    QTest::newRow("w3 unknown race letter")
        << QByteArray("3RAW 1X3W 3")
        << QByteArray("WarCraft III: Reign of Chaos (unknown race icon, with 3 unknown wins)");
    // Without a wins field the "with N" part falls away and its surrounding blanks stay, hence the
    // two blanks before "undead".
    QTest::newRow("w3 no wins field")
        << QByteArray("3RAW 3U3W")
        << QByteArray("WarCraft III: Reign of Chaos (lich icon,  undead wins)");
    // An icon field of one character has no race letter to read. It must take the unknown race
    // path, and the wins field after it still counts.
    QTest::newRow("w3 one-letter icon")
        << QByteArray("3RAW 1 7")
        << QByteArray("WarCraft III: Reign of Chaos (unknown race icon, with 7 unknown wins)");
    // The trailing blank opens an icon field that is empty. That is not the same as the bare code:
    // it gives an unknown icon with no number instead of "No stats available".
    QTest::newRow("w3 code with a trailing blank")
        << QByteArray("3RAW ")
        << QByteArray("WarCraft III: Reign of Chaos (unknown icon ,  unknown wins)");
    // Here the code is neither alone nor followed by a blank, so there is no icon field and the
    // icon part is left out altogether.
    QTest::newRow("w3 code glued to more text")
        << QByteArray("3RAWX") << QByteArray("WarCraft III: Reign of Chaos ( unknown wins)");
}

// Starcraft and Warcraft II: ladder, spawn and the short forms of a bot.
void starcraftRows() {
    QTest::newRow("starcraft shareware")
        << QByteArray("RHSS 0 0 0") << QByteArray("Starcraft Shareware.");

    // Counting the code as field 0, the rating is field 1, the wins field 3 and the spawn mark
    // field 4. The full sentence needs exactly nine fields after the code, the ninth being the
    // code again in these rows.
    QTest::newRow("starcraft ladder")
        << QByteArray("RATS 1500 3 27 0 0 0 0 0 RATS")
        << QByteArray("Starcraft: (27 wins, with a rating of 1500 on the ladder).");
    QTest::newRow("starcraft spawn wins")
        << QByteArray("RATS 0 0 27 1 0 0 0 0 RATS") << QByteArray("Starcraft (spawn) : (27 wins).");
    // The spawn field is compared as a number, not as text, so "1.0" means the same as "1".
    QTest::newRow("starcraft spawn written 1.0") << QByteArray("RATS 0 0 27 1.0 0 0 0 0 RATS")
                                                 << QByteArray("Starcraft (spawn) : (27 wins).");
    // Zero and negative ratings both drop the ladder part. Testing only for "not zero" would show
    // -5 as a rating.
    QTest::newRow("starcraft negative rating is no ladder")
        << QByteArray("RATS -5 0 27 0 0 0 0 0 RATS") << QByteArray("Starcraft: (27 wins).");
    // A rating that isn't a number still counts as a ladder rating and is printed as it came. Only
    // the spawn field is strict about being numeric.
    QTest::newRow("starcraft rating not a number is ladder")
        << QByteArray("RATS abc 0 27 0 0 0 0 0 RATS")
        << QByteArray("Starcraft: (27 wins, with a rating of abc on the ladder).");
    // The double blank makes an empty field 1. Splitting must keep empty fields, or the wins would
    // move from field 3 to field 2 and the total would fall short of nine.
    QTest::newRow("starcraft empty rating is ladder")
        << QByteArray("RATS  0 27 0 0 0 0 0 RATS")
        << QByteArray("Starcraft: (27 wins, with a rating of  on the ladder).");
    // A spawn field that can't be read as a number cancels the whole description, bot sentence
    // included.
    QTest::newRow("starcraft spawn field not a number")
        << QByteArray("RATS 0 0 27 x 0 0 0 0 RATS") << QByteArray();
    // 1e999 is beyond the range of a double and is treated like text that is no number.
    QTest::newRow("starcraft spawn field overflows")
        << QByteArray("RATS 0 0 27 1e999 0 0 0 0 RATS") << QByteArray();
    // Text put into the template is itself searched for placeholders. The "%s" from the wins field
    // asks for one more argument, none is left, and nothing is appended.
    QTest::newRow("starcraft placeholder in wins runs out of arguments")
        << QByteArray("RATS 0 0 %s 0 0 0 0 0 RATS") << QByteArray();
    // The "%s" from the wins field takes the rating, 1500, which leaves the template's own rating
    // placeholder without an argument, so this fails as well.
    QTest::newRow("starcraft placeholder in wins filled by rating")
        << QByteArray("RATS 1500 0 %s 0 0 0 0 0 RATS") << QByteArray();
    QTest::newRow("starcraft short is a bot")
        << QByteArray("RATS 0 0 0 0") << QByteArray("a Starcraft bot.");
    QTest::newRow("starcraft short spawn bot")
        << QByteArray("RATS 0 0 0 1") << QByteArray("a Starcraft  (spawn) bot.");
    // Ten fields after the code are as wrong as four: more than nine also gives the bot sentence,
    // not the wins.
    QTest::newRow("starcraft ten fields is a bot")
        << QByteArray("RATS 1 2 3 0 5 6 7 8 9 10") << QByteArray("a Starcraft bot.");
    QTest::newRow("brood war short")
        << QByteArray("PXES 0 0 0 0") << QByteArray("a Starcraft Brood War bot.");
    // Even the bot sentence needs field 4, the spawn mark. With fewer than four fields after the
    // code there is no number to read and the result is empty.
    QTest::newRow("brood war alone") << QByteArray("PXES") << QByteArray();
    QTest::newRow("brood war three fields") << QByteArray("PXES 0 0 0") << QByteArray();
    QTest::newRow("brood war ladder")
        << QByteArray("PXES 2000 1 150 0 0 0 0 0 PXES")
        << QByteArray("Starcraft Brood War: (150 wins, with a rating of 2000 on the ladder).");
    QTest::newRow("japanese wins")
        << QByteArray("RTSJ 0 0 4 0 0 0 0 0 RTSJ") << QByteArray("Starcraft Japanese: (4 wins).");
    QTest::newRow("japanese bot") << QByteArray("RTSJ 0 0 4 0")
                                  << QByteArray("a Starcraft Japanese bot.");
    QTest::newRow("warcraft ii ladder")
        << QByteArray("NB2W 1800 2 60 0 0 0 0 0 NB2W")
        << QByteArray("Warcraft II: (60 wins, with a rating of 1800 on the ladder).");
    QTest::newRow("warcraft ii spawn wins") << QByteArray("NB2W 0 0 60 1 0 0 0 0 NB2W")
                                            << QByteArray("Warcraft II (spawn) : (60 wins).");
}

// Diablo: level, class and the five numbers.
void diabloRows() {
    // Field 1 is the level, 2 the dots and 3 the class (0 warrior, 1 rogue, 2 sorceror); then come
    // strength, magic, dexterity, vitality and gold. The last field is not shown.
    QTest::newRow("diablo rogue")
        << QByteArray("LTRD 12 3 1 40 30 20 25 500 0")
        << QByteArray("Diablo: (Level 12 rogue with 3 dots, 40 strength, 30 magic, 20 dexterity, "
                      "25 vitality, and 500 gold).");
    QTest::newRow("diablo warrior")
        << QByteArray("LTRD 1 0 0 30 10 20 25 100 0")
        << QByteArray("Diablo: (Level 1 warrior with 0 dots, 30 strength, 10 magic, 20 dexterity, "
                      "25 vitality, and 100 gold).");
    QTest::newRow("diablo shareware sorceror")
        << QByteArray("RHSD 5 1 2 15 35 15 20 50 0")
        << QByteArray("Diablo shareware: (Level 5 sorceror with 1 dots, 15 strength, 35 magic, 15 "
                      "dexterity, 20 vitality, and 50 gold).");
    // An unknown class number becomes an empty name, not a failure, which leaves two blanks after
    // the level.
    QTest::newRow("diablo unknown class")
        << QByteArray("LTRD 5 1 9 15 35 15 20 50 0")
        << QByteArray("Diablo: (Level 5  with 1 dots, 15 strength, 35 magic, 15 dexterity, 20 "
                      "vitality, and 50 gold).");
    // Too few fields give the bot sentence here, and so does the bare code, unlike the Starcraft
    // family where the bare code gives nothing.
    QTest::newRow("diablo short") << QByteArray("LTRD 12 3 1") << QByteArray("a Diablo bot.");
    QTest::newRow("diablo alone") << QByteArray("LTRD") << QByteArray("a Diablo bot.");
    QTest::newRow("diablo shareware short")
        << QByteArray("RHSD 1") << QByteArray("a Diablo shareware bot.");
}

// Diablo II: realm, name and the stats bytes.
void diablo2Rows() {
    QTest::newRow("diablo ii open")
        << QByteArray("VD2D") << QByteArray("Diablo II: (Open Character).");
    QTest::newRow("lod open") << QByteArray("PX2D")
                              << QByteArray("Diablo II Lord of Destruction: (Open Character).");
    // Flags 0x0C are 0x04, hardcore, and 0x08, dead.
    QTest::newRow("diablo ii dead hardcore sorceress")
        << D2("VD2D", "Realm", "Name", 2, 30, 0x0C, 0)
        << QByteArray("Diablo II: (Name a dead hardcore level 30 sorceress on realm Realm).");
    // The title number sits in bits 0x18 of the title byte, so title 2 is written as 2 << 3. Flag
    // 0x20 marks an expansion character and selects the expansion titles.
    QTest::newRow("lod champion barbarian")
        << D2("PX2D", "USEast", "Bob", 5, 80, 0x20, 2 << 3)
        << QByteArray("Diablo II Lord of Destruction: (Champion Bob a level 80 barbarian on realm "
                      "USEast).");
    QTest::newRow("lod living hardcore necromancer")
        << D2("PX2D", "Europe", "Nec", 3, 99, 0x24, 0)
        << QByteArray("Diablo II Lord of Destruction: (Nec a hardcore level 99 necromancer on "
                      "realm Europe).");
    // Death is only mentioned for hardcore characters, so 0x08 without 0x04 changes nothing.
    QTest::newRow("dead flag without hardcore")
        << D2("VD2D", "R", "N", 4, 7, 0x08, 0)
        << QByteArray("Diablo II: (N a level 7 paladin on realm R).");
    // Class bytes 1 to 7 have names. Anything above, up to 255, is an unknown class and still
    // decodes; only 0 is refused.
    QTest::newRow("class byte 8 is unknown class")
        << D2("PX2D", "R", "N", 8, 1, 0, 0)
        << QByteArray("Diablo II Lord of Destruction: (N a level 1 unknown class on realm R).");
    QTest::newRow("class byte 255 is unknown class")
        << D2("VD2D", "R", "N", 255, 1, 0, 0)
        << QByteArray("Diablo II: (N a level 1 unknown class on realm R).");
    QTest::newRow("druid and level 0") << D2("PX2D", "R", "N", 6, 0, 0x20, 0)
                                       << QByteArray("Diablo II Lord of Destruction: (N a level 0 "
                                                     "druid on realm R).");
    QTest::newRow("empty realm and name")
        << D2("VD2D", "", "", 1, 2, 0, 0)
        << QByteArray("Diablo II: ( a level 2 amazon on realm ).");
    // The stats are binary, so the statstring must be handled by its length and not as text ending
    // at a zero. Only the first byte has to be 0x80 or more for the stats to be accepted.
    QByteArray zeroStats(28, '\0');
    zeroStats[0] = char(0x80);
    zeroStats[13] = 7;
    zeroStats[25] = 12;
    QTest::newRow("stats may hold zero bytes")
        << "VD2DR,N," + zeroStats << QByteArray("Diablo II: (N a level 12 assassin on realm R).");
    // The longest head that is accepted: 4 code bytes and 244 realm bytes put the first comma at
    // character 249, and the four of "Name" put the second at 254. One more realm byte is a
    // failure row below.
    QTest::newRow("second comma at the 254th character")
        << D2("VD2D", QByteArray(244, 'r'), "Name", 2, 30, 0, 0)
        << "Diablo II: (Name a level 30 sorceress on realm " + QByteArray(244, 'r') + ").";
}

} // namespace

// Qt Test runs each test slot once per row of the slot that has the same name plus "_data";
// describeAppendsToOut has no table and runs once.
class tst_modStatstring : public QObject {
    Q_OBJECT

  private slots:
    void describe_data();
    void describe();
    void describeAppendsToOut();
    void appendFormatted_data();
    void appendFormatted();
    void diablo2Titles_data();
    void diablo2Titles();
    void diablo2Failures_data();
    void diablo2Failures();
    void truncatedStatstrings_data();
    void truncatedStatstrings();
};

void tst_modStatstring::describe_data() {
    QTest::addColumn<QByteArray>("statstring");
    QTest::addColumn<QByteArray>("expected");

    // The helpers add rows to the table of the data slot now running, so they must be called from
    // here and after the columns are set up.
    warcraft3Rows();
    starcraftRows();
    diabloRows();
    diablo2Rows();

    QTest::newRow("chat") << QByteArray("TAHC") << QByteArray("a Chat bot.");
    QTest::newRow("unknown code") << QByteArray("ABCD 1 2 3") << QByteArray();
    // Codes match by exact case, so a full and otherwise good ladder string yields nothing.
    QTest::newRow("lower case code") << QByteArray("rats 1500 3 27 0 0 0 0 0 RATS") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_modStatstring::describe() {
    QFETCH(QByteArray, statstring);
    QFETCH(QByteArray, expected);
    QCOMPARE(Describe(statstring), expected);
}

// The decoder adds to what the caller has already written and never clears it. An unknown code
// must leave the buffer exactly as it was.
void tst_modStatstring::describeAppendsToOut() {
    QByteArray out = "Logged on as ";
    modStatstring::DescribeStatstring("TAHC", out);
    QCOMPARE(out, QByteArray("Logged on as a Chat bot."));
    modStatstring::DescribeStatstring("ABCD", out);
    QCOMPARE(out, QByteArray("Logged on as a Chat bot."));
}

void tst_modStatstring::appendFormatted_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QList<QByteArray>>("args");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("expected");

    using Args = QList<QByteArray>;
    // Arguments left over are no error; only a placeholder without an argument is.
    QTest::newRow("no placeholders")
        << QByteArray("plain") << Args{"unused"} << true << QByteArray("plain");
    QTest::newRow("in order") << QByteArray("%s and %s") << Args{"a", "b"} << true
                              << QByteArray("a and b");
    QTest::newRow("upper case placeholder")
        << QByteArray("%S/%s") << Args{"a", "b"} << true << QByteArray("a/b");
    QTest::newRow("empty argument") << QByteArray("[%s]") << Args{""} << true << QByteArray("[]");
    // Each step fills the first "%s" of the text as it then stands: "<%s|%s>" becomes "<x%sy|%s>",
    // then "<x1y|%s>", then "<x1y|2>". An argument's own placeholder therefore uses up the next
    // argument.
    QTest::newRow("argument placeholder filled next")
        << QByteArray("<%s|%s>") << Args{"x%sy", "1", "2"} << true << QByteArray("<x1y|2>");
    // Putting "%" in gives "%s", a new placeholder that takes "Z". The search must cover the
    // joined text, not just the part after the insertion.
    QTest::newRow("placeholder formed across argument and format")
        << QByteArray("%ss") << Args{"%", "Z"} << true << QByteArray("Z");
    // Upper case placeholders count in the format itself but not in text that an argument brought
    // in.
    QTest::newRow("argument upper case placeholder stays")
        << QByteArray("%s") << Args{"%S"} << true << QByteArray("%S");
    QTest::newRow("too few arguments")
        << QByteArray("%s %s") << Args{"one"} << false << QByteArray();
    QTest::newRow("argument brings a placeholder too many")
        << QByteArray("%s") << Args{"%s"} << false << QByteArray();
    QTest::newRow("no arguments") << QByteArray("%s") << Args{} << false << QByteArray();
    QTest::newRow("eight arguments")
        << QByteArray("%s%s%s%s%s%s%s%s") << Args{"1", "2", "3", "4", "5", "6", "7", "8"} << true
        << QByteArray("12345678");
    // Only the first eight arguments are ever used, so the ninth placeholder stays unfilled and
    // the call fails although a ninth argument was given.
    QTest::newRow("a ninth argument is never used")
        << QByteArray("%s%s%s%s%s%s%s%s%s") << Args{"1", "2", "3", "4", "5", "6", "7", "8", "9"}
        << false << QByteArray();
}

void tst_modStatstring::appendFormatted() {
    QFETCH(QByteArray, format);
    QFETCH(QList<QByteArray>, args);
    QFETCH(bool, ok);
    QFETCH(QByteArray, expected);

    // The prefix shows that text already there survives. The failure rows expect an empty
    // addition, so a failed call must not leave a partly filled template behind.
    QByteArray out = "pre:";
    QCOMPARE(modStatstring::AppendFormatted(out, format, args), ok);
    QCOMPARE(out, "pre:" + expected);
}

void tst_modStatstring::diablo2Titles_data() {
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("classByte");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("title");
    QTest::addColumn<QByteArray>("expected");

    // One row per title. The title number alone doesn't decide the word: it also depends on the
    // hardcore flag 0x04, on the expansion flag 0x20, which counts only with code PX2D, and on the
    // sex of the class.
    struct Row {
        const char* name;
        const char* code;
        int classByte;
        int flags;
        int title;
        const char* expected;
    };
    // Barbarian (5) is a male class; sorceress (2), amazon (1) and assassin (7) are female.
    const Row rows[] = {
        {"classic sc male 1", "VD2D", 5, 0x00, 1, "Sir "},
        {"classic sc male 2", "VD2D", 5, 0x00, 2, "Lord "},
        {"classic sc male 3", "VD2D", 5, 0x00, 3, "Baron "},
        {"classic sc female 1", "VD2D", 2, 0x00, 1, "Dame "},
        {"classic sc female 2", "VD2D", 1, 0x00, 2, "Lady "},
        {"classic sc female 3", "VD2D", 7, 0x00, 3, "Baroness "},
        {"classic hc male 1", "VD2D", 5, 0x04, 1, "Count "},
        {"classic hc male 2", "VD2D", 5, 0x04, 2, "Duke "},
        {"classic hc male 3", "VD2D", 5, 0x04, 3, "King "},
        {"classic hc female 1", "VD2D", 2, 0x04, 1, "Countess "},
        {"classic hc female 2", "VD2D", 2, 0x04, 2, "Duchess "},
        {"classic hc female 3", "VD2D", 2, 0x04, 3, "Queen "},
        {"expansion sc male 1", "PX2D", 5, 0x20, 1, "Slayer "},
        {"expansion sc male 2", "PX2D", 5, 0x20, 2, "Champion "},
        {"expansion sc male 3", "PX2D", 5, 0x20, 3, "Patriarch "},
        {"expansion sc female 1", "PX2D", 2, 0x20, 1, "Slayer "},
        {"expansion sc female 2", "PX2D", 2, 0x20, 2, "Champion "},
        {"expansion sc female 3", "PX2D", 7, 0x20, 3, "Matriarch "},
        {"expansion hc male 1", "PX2D", 5, 0x24, 1, "Destroyer "},
        {"expansion hc male 2", "PX2D", 5, 0x24, 2, "Conquerer "},
        {"expansion hc male 3", "PX2D", 5, 0x24, 3, "Guardian "},
        {"expansion hc female 1", "PX2D", 1, 0x24, 1, "Destroyer "},
        {"expansion hc female 2", "PX2D", 1, 0x24, 2, "Conquerer "},
        {"expansion hc female 3", "PX2D", 1, 0x24, 3, "Guardian "},
        {"no title classic", "VD2D", 5, 0x04, 0, ""},
        {"no title expansion", "PX2D", 2, 0x20, 0, ""},
        {"lod classic character uses classic titles", "PX2D", 2, 0x00, 3, "Baroness "},
        {"classic product ignores the expansion bit", "VD2D", 5, 0x20, 2, "Lord "},
        {"unknown class is male", "VD2D", 9, 0x00, 1, "Sir "},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << QByteArray(row.code) << row.classByte << row.flags << row.title
                                << QByteArray(row.expected);
    }
}

// Setting the bits 0xE7 around the title proves that the decoder masks them off: title 2 is sent
// as 0x10 | 0xE7 = 0xF7, and 0xF7 & 0x18 is 0x10 again, title 2.
void tst_modStatstring::diablo2Titles() {
    QFETCH(QByteArray, code);
    QFETCH(int, classByte);
    QFETCH(int, flags);
    QFETCH(int, title);
    QFETCH(QByteArray, expected);

    // Bits outside 0x18 of the title byte must not change the title.
    const int titleByte = title << 3 | 0xE7;
    // Starts as false so that the check below passes only if the decoder sets it.
    bool ok = false;
    const QByteArray sentence =
        modStatstring::DescribeDiablo2(D2(code, "R", "Who", classByte, 50, flags, titleByte), &ok);
    QVERIFY(ok);
    const QByteArray open = code == "PX2D" ? "Diablo II Lord of Destruction: (" : "Diablo II: (";
    // The name must follow the title directly, so the rows with an empty title also prove that no
    // title was added. The rest of the sentence varies with class and flags and isn't compared.
    QVERIFY2(sentence.startsWith(open + expected + "Who a "), sentence.constData());
}

void tst_modStatstring::diablo2Failures_data() {
    QTest::addColumn<QByteArray>("statstring");

    const QByteArray good = D2("VD2D", "Realm", "Name", 2, 30, 0, 0);
    // Taking what follows the last comma works because none of these stats bytes is 0x2C, a comma;
    // a level of 44 would break it.
    const QByteArray stats = good.mid(good.lastIndexOf(',') + 1);
    QTest::newRow("no comma") << QByteArray("VD2DRealm");
    QTest::newRow("one comma") << QByteArray("VD2DRealm,Name");
    QTest::newRow("one comma and stats") << "VD2DRealm,Name" + stats;
    // 4 code bytes and 245 realm bytes move the second comma to character 255, one past the last
    // accepted place.
    QTest::newRow("second comma past 254") << "VD2D" + QByteArray(245, 'r') + ",Name," + stats;
    QTest::newRow("27 stats bytes") << D2("VD2D", "R", "N", 2, 30, 0, 0, 27);
    QTest::newRow("no stats") << QByteArray("PX2DRealm,Name,");
    QTest::newRow("first stats byte below 0x80") << D2("PX2D", "R", "N", 2, 30, 0, 0, 28, 0x7F);
    QTest::newRow("class byte 0") << D2("PX2D", "R", "N", 0, 30, 0, 0);
}

void tst_modStatstring::diablo2Failures() {
    QFETCH(QByteArray, statstring);
    // Starts as true, so the decoder has to clear it on failure and can't just leave it alone.
    bool ok = true;
    QCOMPARE(modStatstring::DescribeDiablo2(statstring, &ok), QByteArray());
    QVERIFY(!ok);
    // The general entry point must stay silent too and not fall back to the "Open Character"
    // sentence, which is for the bare code.
    QCOMPARE(Describe(statstring), QByteArray());
}

// For each product, `leads` and `endings` list how a finished sentence may begin and end, and
// `emptyAllowed` says whether some prefix of four bytes or more may give nothing.
void tst_modStatstring::truncatedStatstrings_data() {
    QTest::addColumn<QByteArray>("full");
    QTest::addColumn<QByteArrayList>("leads");
    QTest::addColumn<QByteArrayList>("endings");
    QTest::addColumn<bool>("emptyAllowed");

    using List = QByteArrayList;
    const List sentenceEnd{".", ")"};
    QTest::newRow("PX3W") << QByteArray("PX3W 1H3W 12 ABCD")
                          << List{"WarCraft III: The Frozen Throne"} << List{"Throne"} << false;
    QTest::newRow("3RAW") << QByteArray("3RAW 2O3W 5") << List{"WarCraft III: Reign of Chaos ("}
                          << List{" wins)", "No stats available)"} << false;
    QTest::newRow("RHSS") << QByteArray("RHSS 0 0 0 0 0 0 0 0 RHSS") << List{"Starcraft Shareware."}
                          << sentenceEnd << false;
    // Empty is allowed because prefixes that stop before the spawn field can't be described. After
    // that comes the bot sentence, and the wins sentence once the ninth field has begun.
    QTest::newRow("RATS") << QByteArray("RATS 1500 3 27 1 0 0 0 0 RATS")
                          << List{"a Starcraft ", "Starcraft (spawn) : ("} << sentenceEnd << true;
    QTest::newRow("PXES") << QByteArray("PXES 0 3 27 0 0 0 0 0 PXES")
                          << List{"a Starcraft Brood War bot.", "Starcraft Brood War: ("}
                          << sentenceEnd << true;
    QTest::newRow("RTSJ") << QByteArray("RTSJ 9 3 27 0 0 0 0 0 RTSJ")
                          << List{"a Starcraft Japanese bot.", "Starcraft Japanese: ("}
                          << sentenceEnd << true;
    QTest::newRow("NB2W") << QByteArray("NB2W 0 3 27 1 0 0 0 0 NB2W")
                          << List{"a Warcraft II  (spawn) bot.", "Warcraft II (spawn) : ("}
                          << sentenceEnd << true;
    QTest::newRow("LTRD") << QByteArray("LTRD 12 3 1 40 30 20 25 500 0")
                          << List{"a Diablo bot.", "Diablo: (Level 12 rogue with 3 dots, "}
                          << sentenceEnd << false;
    QTest::newRow("RHSD") << QByteArray("RHSD 12 3 1 40 30 20 25 500 0")
                          << List{"a Diablo shareware bot.", "Diablo shareware: (Level 12 "}
                          << sentenceEnd << false;
    // Title byte 0x08 is title 1, and with the hardcore flag and the male necromancer that makes
    // "Count".
    QTest::newRow("VD2D") << D2("VD2D", "Realm", "Name", 3, 40, 0x0C, 0x08)
                          << List{"Diablo II: (Open Character).", "Diablo II: (Count Name a "}
                          << sentenceEnd << true;
    // Flags 0x2C are expansion, dead and hardcore together, and also the code of a comma. The
    // stats must be taken as all that follows the second comma, not split at later ones.
    QTest::newRow("PX2D") << D2("PX2D", "Realm", "Name", 3, 40, 0x2C, 0x18)
                          << List{"Diablo II Lord of Destruction: (Open Character).",
                                  "Diablo II Lord of Destruction: (Guardian Name a "}
                          << sentenceEnd << true;
    QTest::newRow("TAHC") << QByteArray("TAHC 0 0") << List{"a Chat bot."} << sentenceEnd << false;
}

// Every prefix of a good statstring is what a short read off the wire looks like: it must decode
// to nothing or to a finished sentence of the same product, never to a half-filled template.
void tst_modStatstring::truncatedStatstrings() {
    QFETCH(QByteArray, full);
    QFETCH(QByteArrayList, leads);
    QFETCH(QByteArrayList, endings);
    QFETCH(bool, emptyAllowed);

    // These four products share the nine-field rule checked at the end of the loop. Field nine is
    // the four-letter code again, so a prefix of full.size() - 4 ends with the blank before it:
    // the field exists but is empty, and that is already enough for the wins sentence.
    const bool starcraftFamily =
        QByteArrayList{"RATS", "PXES", "RTSJ", "NB2W"}.contains(full.left(4));
    // Runs up to and including the full length, so the whole string has to pass the same checks as
    // its prefixes.
    for (qsizetype length = 0; length <= full.size(); ++length) {
        const QByteArray out = Describe(full.left(length));
        // Carries the prefix length and the output into the failure message, since the row name
        // alone wouldn't tell which cut went wrong.
        const QByteArray where = "prefix " + QByteArray::number(length) + ": " + out;
        // Fewer than four bytes can't hold a code, so nothing may be said for any product.
        if (length < 4) {
            QVERIFY2(out.isEmpty(), where.constData());
            continue;
        }
        if (out.isEmpty()) {
            QVERIFY2(emptyAllowed, where.constData());
            continue;
        }
        QVERIFY2(!out.contains("%s"), where.constData());
        QVERIFY2(std::any_of(leads.begin(), leads.end(),
                             [&out](const QByteArray& lead) { return out.startsWith(lead); }),
                 where.constData());
        QVERIFY2(std::any_of(endings.begin(), endings.end(),
                             [&out](const QByteArray& end) { return out.endsWith(end); }),
                 where.constData());
        // Only the ninth field's own characters may be missing for a ladder or wins sentence.
        if (starcraftFamily && !out.endsWith("bot."))
            QVERIFY2(length >= full.size() - 4, where.constData());
    }
    // Where empty results are allowed, a decoder that never said anything would pass the loop;
    // this makes the uncut string give a sentence.
    QVERIFY(!Describe(full).isEmpty());
}

QTEST_GUILESS_MAIN(tst_modStatstring)
#include "tst_modStatstring.moc"
