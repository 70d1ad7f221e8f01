// The Warcraft III icon table the statstring decoder names a portrait from.
#include "host/protocol/W3Icons.h"

#include <QTest>

#include <limits>

// Checks the names W3Icons::GetW3IconName gives for a tier and a race, one table row per case. Qt
// Test runs w3IconName_data first to fill the table, then calls w3IconName once for each row.
// Tiers 1 to 4 have names of their own for each of the five race letters.
class tst_w3icons : public QObject {
    Q_OBJECT
  private slots:
    void w3IconName_data();
    void w3IconName();
};

// The columns come before the rows, and each row streams its values in column order: tier, race,
// expected.
void tst_w3icons::w3IconName_data() {
    QTest::addColumn<int>("tier");
    QTest::addColumn<QByteArray>("race");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("H1") << 1 << QByteArray("H") << QByteArray("footman");
    QTest::newRow("H2") << 2 << QByteArray("H") << QByteArray("knight");
    QTest::newRow("H3") << 3 << QByteArray("H") << QByteArray("archmage");
    QTest::newRow("H4") << 4 << QByteArray("H") << QByteArray("medivh");
    // One past the last named tier: the race is still known, so the fallback names it.
    QTest::newRow("H5") << 5 << QByteArray("H") << QByteArray("unknown human");
    QTest::newRow("O1") << 1 << QByteArray("O") << QByteArray("grunt");
    QTest::newRow("O2") << 2 << QByteArray("O") << QByteArray("tauren");
    QTest::newRow("O3") << 3 << QByteArray("O") << QByteArray("far seer");
    QTest::newRow("O4") << 4 << QByteArray("O") << QByteArray("thrall");
    // Tier 0 sits just below the range, so tiers count from 1.
    QTest::newRow("O0") << 0 << QByteArray("O") << QByteArray("unknown orc");
    QTest::newRow("N1") << 1 << QByteArray("N") << QByteArray("archer");
    QTest::newRow("N2") << 2 << QByteArray("N") << QByteArray("druid of the claw");
    QTest::newRow("N3") << 3 << QByteArray("N") << QByteArray("priestess of the moon");
    QTest::newRow("N4") << 4 << QByteArray("N") << QByteArray("furion stomrage");
    QTest::newRow("N-1") << -1 << QByteArray("N") << QByteArray("unknown night elf");
    QTest::newRow("U1") << 1 << QByteArray("U") << QByteArray("ghoul");
    QTest::newRow("U2") << 2 << QByteArray("U") << QByteArray("abomination");
    QTest::newRow("U3") << 3 << QByteArray("U") << QByteArray("lich");
    QTest::newRow("U4") << 4 << QByteArray("U") << QByteArray("tichondrius");
    QTest::newRow("U9") << 9 << QByteArray("U") << QByteArray("unknown undead");
    QTest::newRow("R1") << 1 << QByteArray("R") << QByteArray("green dragon whelp");
    QTest::newRow("R2") << 2 << QByteArray("R") << QByteArray("blue dragon");
    QTest::newRow("R3") << 3 << QByteArray("R") << QByteArray("red dragon");
    QTest::newRow("R4") << 4 << QByteArray("R") << QByteArray("deathwing");
    // The largest int must take the same fallback, with no overflow on the way.
    QTest::newRow("Rmax") << std::numeric_limits<int>::max() << QByteArray("R")
                          << QByteArray("unknown random");
    QTest::newRow("lower case race") << 1 << QByteArray("h") << QByteArray("unknown race");
    QTest::newRow("empty race") << 2 << QByteArray() << QByteArray("unknown race");
    // With both values unknown the race decides: no race-specific fallback appears.
    QTest::newRow("other letter, other tier") << 7 << QByteArray("X") << QByteArray("unknown race");
    // The whole race value must match; going by the first letter alone would give "footman".
    QTest::newRow("two letters") << 1 << QByteArray("HO") << QByteArray("unknown race");
}

void tst_w3icons::w3IconName() {
    // QFETCH finds a column by the variable's name and type, so both must match the addColumn
    // calls.
    QFETCH(int, tier);
    QFETCH(QByteArray, race);
    QFETCH(QByteArray, expected);
    QCOMPARE(W3Icons::GetW3IconName(tier, race), expected);
}

QTEST_GUILESS_MAIN(tst_w3icons)
#include "tst_w3icons.moc"
