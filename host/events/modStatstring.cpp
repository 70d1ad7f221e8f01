/*
 * Turns a statstring into a sentence by looking up its first four characters in the product table
 * and letting that product's kind choose the describer. The Ladder, Warcraft3 and Diablo
 * describers cut the string at spaces and append to the caller's out, mostly through
 * AppendFormatted. The Diablo II describer reads fixed byte positions after two commas and returns
 * its sentence instead, so a string that fails half-way leaves out untouched. Nothing is kept
 * between calls.
 */
#include "modStatstring.h"

#include "protocol/Products.h"
#include "protocol/W3Icons.h"

#include <cmath>
#include <optional>

namespace modStatstring {

namespace {

// DescribeDiablo passes exactly eight arguments, so a lower limit would make AppendFormatted drop
// its whole sentence.
constexpr int kMaxArguments = 8;

// Fields of a Starcraft-family or Diablo statstring start after the code and one separator.
constexpr qsizetype kFieldsStart = 5;

// The second comma of a Diablo II statstring must stand within the first 254 characters.
constexpr qsizetype kDiablo2LastCommaIndex = 253;

// The highest stats byte DescribeDiablo2 reads is index 27, so 28 bytes make each of its reads
// valid.
constexpr qsizetype kDiablo2MinStats = 28;

// A field is a number when it reads as a plain decimal ("12", "-3", "1.5", "2e3") that fits a
// double. Anything else, the empty field included, is not a number.
std::optional<double> ToNumber(const QByteArray& field) {
    qsizetype i = 0;
    const qsizetype n = field.size();
    if (i < n && (field[i] == '+' || field[i] == '-'))
        ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
    // do not.
    qsizetype digits = 0;
    while (i < n && field[i] >= '0' && field[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < n && field[i] == '.') {
        ++i;
        while (i < n && field[i] >= '0' && field[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // An exponent mark must bring at least one digit: "2e3" passes, "2e" and "2e+" do not.
    if (i < n && (field[i] == 'e' || field[i] == 'E')) {
        ++i;
        if (i < n && (field[i] == '+' || field[i] == '-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < n && field[i] >= '0' && field[i] <= '9') {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    // Leftover characters, as in "12x", make the field no number.
    if (i != n)
        return std::nullopt;
    // Well-formed text can still be too large for a double, as "1e999" is.
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Tells a missing field (nullopt) from one that is present but empty, as between two spaces in a
// row.
std::optional<QByteArray> Field(const QList<QByteArray>& fields, qsizetype index) {
    if (index < 0 || index >= fields.size())
        return std::nullopt;
    return fields[index];
}

// split() gives one empty field for an empty text; here that case gives no fields, so Field finds
// nothing.
QList<QByteArray> SplitFields(const QByteArray& text) {
    if (text.isEmpty())
        return {};
    return text.split(' ');
}

// The leading space lets the word follow the win count directly. Letters match in upper case only,
// and an empty race gives " unknown".
QByteArray W3RaceWord(const QByteArray& race) {
    if (race == "H")
        return " human";
    if (race == "O")
        return " orc";
    if (race == "N")
        return " night elf";
    if (race == "U")
        return " undead";
    if (race == "R")
        return " random";
    return " unknown";
}

// Splits the whole string, so field 0 is the product code, field 1 the icon and field 2 the wins.
// An icon field starting "3H" is tier 3 and race H; with "12" as wins the sentence ends "with 12
// human wins)".
void DescribeWarcraft3(const char* name, const QByteArray& statstring, QByteArray& out) {
    out += QByteArray(name) + " (";
    if (statstring.size() == 4) {
        out += "No stats available)";
        return;
    }
    const QList<QByteArray> fields = statstring.split(' ');
    const std::optional<QByteArray> icon = Field(fields, 1);
    if (icon) {
        // left(1) of an empty icon field is empty, so the size test must come before tier[0] is
        // read.
        const QByteArray tier = icon->left(1);
        if (tier.size() == 1 && tier[0] >= '1' && tier[0] <= '4')
            out += W3Icons::GetW3IconName(tier[0] - '0', icon->mid(1, 1)) + " icon, ";
        else
            out += "unknown icon " + tier + ", ";
    }
    if (const std::optional<QByteArray> wins = Field(fields, 2))
        out += "with " + *wins;
    // The race comes from the icon field's second character; a missing icon or a one-character one
    // reads as unknown.
    out += W3RaceWord(icon ? icon->mid(1, 1) : QByteArray());
    out += " wins)";
}

// For the fields "1200 5 30 0 0 0 0 0 0" the spawn field is 0 and the rating 1200, giving "(30
// wins, with a rating of 1200 on the ladder)". A string of the bare code has no fields and adds
// nothing.
void DescribeLadder(const QByteArray& name, const QByteArray& statstring, QByteArray& out) {
    const QList<QByteArray> fields = SplitFields(statstring.mid(kFieldsStart));

    // Without a readable spawn field every sentence below is left out.
    const std::optional<QByteArray> spawnField = Field(fields, 3);
    // Compared as a number, so "1", "+1" and "1.0" all mean a spawned copy.
    const std::optional<double> spawnValue =
        spawnField ? ToNumber(*spawnField) : std::optional<double>();
    if (!spawnValue)
        return;
    const QByteArray spawn = *spawnValue == 1.0 ? " (spawn) " : "";

    // Nine fields are needed before indexes 0 and 2 are used; any other count with a readable
    // spawn field gets the short sentence.
    if (fields.size() != 9) {
        AppendFormatted(out, "a " + name + " %sbot.", {spawn});
        return;
    }
    // A rating that is no number is still quoted as it came; only a readable one of zero or below
    // is left out.
    const std::optional<double> rating = ToNumber(fields[0]);
    if (!rating || *rating > 0) {
        AppendFormatted(out, name + "%s: (%s wins, with a rating of %s on the ladder).",
                        {spawn, fields[2], fields[0]});
        return;
    }
    AppendFormatted(out, name + "%s: (%s wins).", {spawn, fields[2]});
}

void DescribeDiablo(const QByteArray& name, const QByteArray& statstring, QByteArray& out) {
    const QList<QByteArray> fields = SplitFields(statstring.mid(kFieldsStart));
    if (fields.size() != 9) {
        out += "a " + name + " bot.";
        return;
    }
    // Stays empty for a class other than 0, 1 or 2; the sentence is still written, without a class
    // word.
    QByteArray characterClass;
    if (fields[2] == "0")
        characterClass = "warrior";
    else if (fields[2] == "1")
        characterClass = "rogue";
    else if (fields[2] == "2")
        characterClass = "sorceror";
    // The arguments follow the order of the placeholders, not of the fields: the class from field
    // 2 comes before the dots from field 1. Field 8 is not shown.
    AppendFormatted(out,
                    name + ": (Level %s %s with %s dots, %s strength, %s magic, %s dexterity, %s "
                           "vitality, and %s gold).",
                    {fields[0], characterClass, fields[1], fields[3], fields[4], fields[5],
                     fields[6], fields[7]});
}

// Indexed by the class byte minus one; the last entry, 7, stands for every higher value.
const char* const kDiablo2Classes[] = {"amazon",    "sorceress", "necromancer", "paladin",
                                       "barbarian", "druid",     "assassin",    "unknown class"};

// Amazon, sorceress and assassin, by their indexes in kDiablo2Classes; picks the column of
// kDiablo2Titles.
bool IsFemaleClass(int classIndex) {
    return classIndex == 0 || classIndex == 1 || classIndex == 6;
}

// Indexed [expansion][hardcore][female][t - 1].
const char* const kDiablo2Titles[2][2][2][3] = {
    {
        {{"Sir ", "Lord ", "Baron "}, {"Dame ", "Lady ", "Baroness "}},
        {{"Count ", "Duke ", "King "}, {"Countess ", "Duchess ", "Queen "}},
    },
    {
        {{"Slayer ", "Champion ", "Patriarch "}, {"Slayer ", "Champion ", "Matriarch "}},
        {{"Destroyer ", "Conquerer ", "Guardian "}, {"Destroyer ", "Conquerer ", "Guardian "}},
    },
};

} // namespace

bool AppendFormatted(QByteArray& out, QByteArray format, const QList<QByteArray>& args) {
    format.replace("%S", "%s");
    const qsizetype usable = qMin<qsizetype>(args.size(), kMaxArguments);
    qsizetype next = 0;
    // Each pass uses up one argument, so the rescan ends after at most eight fills even when
    // arguments bring in new placeholders. Arguments left over are ignored.
    for (qsizetype at = format.indexOf("%s"); at >= 0; at = format.indexOf("%s")) {
        if (next >= usable)
            return false;
        format.replace(at, 2, args[next++]);
    }
    // out is first touched here, so a failed fill leaves it as it was.
    out += format;
    return true;
}

// *ok turns true only just before a finished sentence is returned; every other return leaves it
// false with an empty result.
QByteArray DescribeDiablo2(const QByteArray& statstring, bool* ok) {
    if (ok)
        *ok = false;
    const ProductInfo* product = Products::find(statstring.left(4));
    const StatstringKind kind = product ? product->statstring.kind : StatstringKind::None;
    if (kind != StatstringKind::Diablo2 && kind != StatstringKind::Diablo2Expansion)
        return {};
    QByteArray sentence = QByteArray(product->statstring.name) + ": (";

    if (statstring.size() == 4) {
        sentence += "Open Character).";
        if (ok)
            *ok = true;
        return sentence;
    }

    // The search starts after the four-character code. In "XXXXRealm,Name,..." the commas stand at
    // 9 and 14, so the realm is 5 characters from 4, the name 4 from 10, and the stats start at
    // 15.
    const qsizetype firstComma = statstring.indexOf(',', 4);
    if (firstComma < 0)
        return {};
    const qsizetype secondComma = statstring.indexOf(',', firstComma + 1);
    if (secondComma < 0 || secondComma > kDiablo2LastCommaIndex)
        return {};
    const QByteArray realm = statstring.mid(4, firstComma - 4);
    const QByteArray name = statstring.mid(firstComma + 1, secondComma - firstComma - 1);
    const QByteArray stats = statstring.mid(secondComma + 1);

    if (stats.size() < kDiablo2MinStats)
        return {};
    // Goes through quint8 because char may be signed, and 0x80 and above would then compare as
    // negative.
    const auto byte = [&stats](qsizetype i) { return int(quint8(stats[i])); };
    if (byte(0) < 0x80 || byte(13) == 0)
        return {};

    // Class byte 1 becomes index 0, amazon; bytes above 7 share index 7, so the table is never
    // read past its end.
    int classIndex = byte(13) - 1;
    if (classIndex > 6)
        classIndex = 7;
    const int level = byte(25);
    const bool hardcore = byte(26) & 0x04;
    const bool dead = byte(26) & 0x08;
    // The flag counts only for the expansion product. For it, a byte of 0x24 means expansion and
    // hardcore, which selects the last group of titles.
    const bool expansion = kind == StatstringKind::Diablo2Expansion && (byte(26) & 0x20);
    // Two bits give 0 to 3, where 0 is no title, hence title - 1 below. Byte 0x10 gives 2, which
    // for a female, non-hardcore, non-expansion character is "Lady ".
    const int title = (byte(27) & 0x18) >> 3;

    if (title != 0)
        sentence += kDiablo2Titles[expansion][hardcore][IsFemaleClass(classIndex)][title - 1];
    sentence += name + " a ";
    if (hardcore) {
        if (dead)
            sentence += "dead ";
        sentence += "hardcore level " + QByteArray::number(level);
    } else {
        sentence += "level " + QByteArray::number(level);
    }
    sentence += ' ';
    sentence += QByteArray(kDiablo2Classes[classIndex]) + " on realm " + realm + ").";
    if (ok)
        *ok = true;
    return sentence;
}

void DescribeStatstring(const QByteArray& statstring, QByteArray& out) {
    const ProductInfo* product = Products::find(statstring.left(4));
    if (!product)
        return;
    const QByteArray name = product->statstring.name;
    switch (product->statstring.kind) {
    case StatstringKind::None:
        break;
    case StatstringKind::Named:
        out += name;
        break;
    case StatstringKind::Ladder:
        DescribeLadder(name, statstring, out);
        break;
    case StatstringKind::Warcraft3:
        DescribeWarcraft3(product->statstring.name, statstring, out);
        break;
    case StatstringKind::Diablo:
        DescribeDiablo(name, statstring, out);
        break;
    case StatstringKind::Diablo2:
    case StatstringKind::Diablo2Expansion: {
        // The sentence is built apart and added only when complete; an undecodable string adds
        // nothing.
        bool ok = false;
        const QByteArray sentence = DescribeDiablo2(statstring, &ok);
        if (ok)
            out += sentence;
        break;
    }
    }
}

} // namespace modStatstring
