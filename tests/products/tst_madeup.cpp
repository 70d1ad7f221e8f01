// A product that no game has, added as one row of the product table in this
// test's build alone: every part of the program that shows or uses a
// product takes it from that row, with nothing else changed.

#include "events/modStatstring.h"
#include "lumetta/ImgLst.h"
#include "lumetta/ListIcons.h"
#include "protocol/HashFiles.h"
#include "protocol/Products.h"
#include "ui/ClientIcons.h"
#include "ui/ProductChoice.h"
#include "web/WebBadges.h"

#include <uisupport/Badges.h>
#include <uisupport/Twips.h>

#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

const ProductInfo& madeUp() {
    return Products::kTable[std::size(Products::kTable) - 1];
}

QImage pixels(const QPixmap& p) {
    return p.toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage badgeOf(QSize size) {
    const ProductBadge& b = madeUp().badge;
    return Badges::Badge(size, QString::fromLatin1(b.text), QColor(QRgb(b.fill)),
                         QColor(QRgb(b.ink)))
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class tst_madeup : public QObject {
    Q_OBJECT
  private slots:
    void theRowIsInTheBuild();
    void logonFacts();
    void setupDialogOffersIt();
    void badgesInBothLists();
    void badgeOnThePage();
    void statstringInWords_data();
    void statstringInWords();
};

void tst_madeup::theRowIsInTheBuild() {
    QCOMPARE(QByteArray(madeUp().code), QByteArray("QVRL"));
    QCOMPARE(Products::find("QVRL"), &madeUp());
    QCOMPARE(Products::findIgnoringCase("qvrl"), &madeUp());
}

void tst_madeup::logonFacts() {
    HashFileSet files;
    QVERIFY(LocalHashing::HashFilesFor(QStringLiteral("/prog"), "qvrl", &files));
    QCOMPARE(files.HashFolder, QStringLiteral("QVTG"));
    QCOMPARE(files.HashFile1, QStringLiteral("/prog/QVTG/qvtest.exe"));
    QCOMPARE(files.HashFile3, QStringLiteral("/prog/QVTG/qvnet.snp"));
    QCOMPARE(LocalHashing::LocalVersionByte("QVRL", 0), 0x77);
    QCOMPARE(Products::find("QVRL")->bnlsProductId, 99);
}

void tst_madeup::setupDialogOffersIt() {
    QWidget dialog;
    auto* frame = new ProductChoice(&dialog, 0, 0);
    QCOMPARE(ProductChoice::kCount, 9);
    QRadioButton* option = frame->option("QVRL");
    QVERIFY(option);
    QCOMPARE(option->text(), QStringLiteral("Quorvil Test Game"));
    QVERIFY(option->isEnabled());
    // Every option, the new one last, inside the frame and clear of the one above it.
    for (int slot = 0; slot < ProductChoice::kCount; ++slot) {
        const QRect at = frame->option(slot)->geometry();
        QVERIFY2(frame->rect().contains(at), qPrintable(QString::number(slot)));
        if (slot > 0)
            QVERIFY(frame->option(slot - 1)->geometry().bottom() < at.top());
    }
    QCOMPARE(frame->option(ProductChoice::kCount - 1), option);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy chosen(frame, &ProductChoice::chosen);
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(8, option->height() / 2));
    QVERIFY(option->isChecked());
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(QByteArray(ProductChoice::codeAt(frame->chosenSlot())), QByteArray("QVRL"));
    QVERIFY(frame->choose("RATS"));
    QVERIFY(frame->choose("qvrl"));
    QVERIFY(option->isChecked());
}

void tst_madeup::badgesInBothLists() {
    // The bot list: a new row's icon and the icon after a product change.
    for (int number : {madeUp().rowIcon, madeUp().productIcon})
        QCOMPARE(pixels(ClientIcons::ClientIcon(number)), badgeOf(QSize(28, 14)));
    // The chat window's user list, one past its fixed icons, for a user of the product.
    QCOMPARE(Lumetta::ListIcons::GetUserIcon("QVRL 0 0 5 0 0 0 0 0 QVRL", 0),
             qint16(madeUp().chatIcon));
    const QSize size = Lumetta::ImgLstIconSize(madeUp().chatIcon);
    QVERIFY(size.isValid());
    QCOMPARE(pixels(Lumetta::ImgLstIcon(madeUp().chatIcon)), badgeOf(size));
}

void tst_madeup::badgeOnThePage() {
    // The page names a product by its letters as people read them, in the row's colours.
    const QByteArray css = webreplies::badgeStyles();
    QVERIFY2(css.contains(".b-LRVQ { background: #123456; color: #fedcba; }"), css.constData());
    // The rows that were there keep theirs beside it.
    QVERIFY(css.contains(".b-STAR { background: #2460c8; color: #ffffff; }"));
}

void tst_madeup::statstringInWords_data() {
    QTest::addColumn<QByteArray>("statstring");
    QTest::addColumn<QByteArray>("words");
    QTest::newRow("wins") << QByteArray("QVRL 0 0 5 0 0 0 0 0 QVRL")
                          << QByteArray("Quorvil Test Game: (5 wins).");
    QTest::newRow("ladder") << QByteArray("QVRL 1500 3 27 0 0 0 0 0 QVRL")
                            << QByteArray(
                                   "Quorvil Test Game: (27 wins, with a rating of 1500 on the "
                                   "ladder).");
    QTest::newRow("short") << QByteArray("QVRL 0 0 5 1")
                           << QByteArray("a Quorvil Test Game  (spawn) bot.");
}

void tst_madeup::statstringInWords() {
    QFETCH(QByteArray, statstring);
    QFETCH(QByteArray, words);
    QByteArray out;
    modStatstring::DescribeStatstring(statstring, out);
    QCOMPARE(out, words);
}

QTEST_MAIN(tst_madeup)
#include "tst_madeup.moc"
