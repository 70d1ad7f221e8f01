/*
 * Checks pictures that are looked up by number: user list marks, client icons, toolbar pictures
 * and the window icon. Inspect measures a picture's coverage, colours and brightness, while Pixels
 * turns one into an image that can be compared whole; both use one pixel format so that results
 * are comparable. There are no reference pictures: artwork may change as long as its size,
 * contrast and distinctness hold. The _data slots supply rows for the slot they are named after,
 * other slots loop over the numbers themselves, and the slots share no state.
 */
#include "host/ui/ClientIcons.h"
#include "lumetta/ImgLst.h"

#include <QImage>
#include <QSet>
#include <QTest>

namespace {

// Starts at zero, and a null pixmap leaves it so because its image has no rows. Such a picture
// then fails the coverage checks instead of crashing them.
struct PixelStats {
    int opaque = 0;    // pixels with any coverage
    int colours = 0;   // distinct colours among them
    int brightest = 0; // highest lightness, 0..255, of a pixel shown over black
};

PixelStats Inspect(const QPixmap& pixmap) {
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    PixelStats stats;
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // A fully transparent pixel is stored as all zeros here. Counting it would add a false
            // extra colour to a picture that has only one.
            if (qAlpha(pixel) == 0)
                continue;
            ++stats.opaque;
            // The whole value is the key, alpha included, so one paint at two opacities counts as
            // two colours. White at alpha 128 is stored as 128, 128, 128 and so has lightness 128,
            // not 255.
            seen.insert(pixel);
            // Premultiplied channels are what the pixel looks like composed over black.
            stats.brightest =
                qMax(stats.brightest, QColor(qRed(pixel), qGreen(pixel), qBlue(pixel)).lightness());
        }
    }
    stats.colours = int(seen.size());
    return stats;
}

QImage Pixels(const QPixmap& pixmap) {
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Pixels of a meter whose colour is strongly saturated: the lit bars, not the grey unlit ones.
int LitPixels(const QPixmap& meter, int* hueOut) {
    const QImage image = Pixels(meter);
    int count = 0;
    long hueSum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = QColor::fromRgba(image.pixel(x, y));
            // The alpha test comes first for a reason: fromRgba takes the channels as not
            // premultiplied, which is right only for opaque pixels. The saturation test also keeps
            // out greys, whose hue is -1 and would spoil the sum.
            if (colour.alpha() == 255 && colour.hsvSaturation() > 150 && colour.value() > 120) {
                ++count;
                // A plain mean, not one around the colour circle: hues 355 and 5 would average
                // 180. Red bars therefore have to keep to the low side, near 0.
                hueSum += colour.hsvHue();
            }
        }
    }
    *hueOut = count ? int(hueSum / count) : -1;
    // With nothing lit the hue is -1, which lies outside every range lagMeters accepts.
    return count;
}

} // namespace

class tst_icons : public QObject {
    Q_OBJECT

  private slots:
    void userListIcons_data();
    void userListIcons();
    void userListOutOfRange_data();
    void userListOutOfRange();
    void userListBadgesDiffer();
    void lagMeters();
    void clientIcons_data();
    void clientIcons();
    void clientIconsDiffer();
    void clientOutOfRange_data();
    void clientOutOfRange();
    void toolbarPictures();
    void windowIcon();
    void picturesAreCached();
};

void tst_icons::userListIcons_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<QSize>("size");

    const QSize badge(28, 14);
    const QSize meter(34, 18);
    // Together with the rows below, this covers each number from 1 to 23 once; a new icon needs a
    // row here with its own size.
    for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 22})
        QTest::addRow("icon %d", number) << number << badge;
    QTest::addRow("icon 10 cross") << 10 << QSize(28, 13);
    QTest::addRow("icon 15 plug") << 15 << QSize(18, 11);
    for (int number = 16; number <= 21; ++number)
        QTest::addRow("icon %d meter", number) << number << meter;
    QTest::addRow("icon 23 expansion") << 23 << QSize(28, 15);
}

void tst_icons::userListIcons() {
    QFETCH(int, number);
    QFETCH(QSize, size);

    const QPixmap icon = Lumetta::ImgLstIcon(number);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), size);
    // The size can be asked for without the picture, so the two answers must agree.
    QCOMPARE(Lumetta::ImgLstIconSize(number), size);

    const PixelStats stats = Inspect(icon);
    // More than an eighth must be covered: a 28 by 14 badge has 392 pixels, so at least 50; the 18
    // by 11 plug has 198, so at least 25.
    QVERIFY(stats.opaque > size.width() * size.height() / 8);
    QVERIFY2(stats.colours >= 2, qPrintable(QString::number(stats.colours)));
    // Something in it must stand out from the black list background.
    QVERIFY2(stats.brightest >= 110, qPrintable(QString::number(stats.brightest)));
}

void tst_icons::userListOutOfRange_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("no icon") << 0;
    QTest::newRow("negative") << -1;
    QTest::newRow("past the last") << 24;
    QTest::newRow("far out") << 65535;
}

void tst_icons::userListOutOfRange() {
    QFETCH(int, number);
    QVERIFY(Lumetta::ImgLstIcon(number).isNull());
    // A QSize of 0 by 0 still counts as valid; only a negative side, as in a default QSize, passes
    // here.
    QVERIFY(!Lumetta::ImgLstIconSize(number).isValid());
}

void tst_icons::userListBadgesDiffer() {
    // Every mark of the list must be told apart from every other at a glance.
    QList<QImage> seen;
    for (int number = 1; number <= 23; ++number) {
        const QImage image = Pixels(Lumetta::ImgLstIcon(number));
        // The list counts from 0 and the icons from 1, so seen[0] is icon 1 and the message adds
        // 1. Images of different sizes are unequal whatever they show.
        for (int other = 0; other < seen.size(); ++other)
            QVERIFY2(image != seen[other],
                     qPrintable(QStringLiteral("%1 looks like %2").arg(number).arg(other + 1)));
        seen.push_back(image);
    }
}

void tst_icons::lagMeters() {
    // Icons 16 to 21 light one more bar each: green, green, yellow, yellow, red, red.
    struct Expect {
        int lowHue;
        int highHue;
    };
    // Hue ranges in degrees, indexed by number - 16: icon 18 uses entry 2 and must average between
    // 45 and 70.
    const Expect colour[] = {{90, 150}, {90, 150}, {45, 70}, {45, 70}, {0, 15}, {0, 15}};
    // Starting at 0 means that even the first meter must have something lit.
    int previous = 0;
    for (int number = 16; number <= 21; ++number) {
        int hue = -1;
        const int lit = LitPixels(Lumetta::ImgLstIcon(number), &hue);
        QVERIFY2(
            lit > previous,
            qPrintable(
                QStringLiteral("icon %1: %2 lit, %3 before").arg(number).arg(lit).arg(previous)));
        const Expect& expect = colour[number - 16];
        QVERIFY2(hue >= expect.lowHue && hue <= expect.highHue,
                 qPrintable(QStringLiteral("icon %1 hue %2").arg(number).arg(hue)));
        previous = lit;
    }
}

void tst_icons::clientIcons_data() {
    QTest::addColumn<int>("number");
    for (int number = 1; number <= 64; ++number)
        QTest::addRow("client %d", number) << number;
}

void tst_icons::clientIcons() {
    QFETCH(int, number);
    const QPixmap icon = ClientIcons::ClientIcon(number);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(28, 14));
    const PixelStats stats = Inspect(icon);
    // More than half of the 392 pixels, so at least 197: these icons must fill more of their area
    // than the user list marks.
    QVERIFY(stats.opaque > 28 * 14 / 2);
    QVERIFY(stats.colours >= 2);
    QVERIFY(stats.brightest >= 110);
}

void tst_icons::clientIconsDiffer() {
    // The product pictures differ from each other and from the numbered spare slots, and the
    // spare slots differ among themselves. 8 and 11 both stand for the Japanese Starcraft.
    QList<QImage> seen;
    for (int number = 1; number <= 64; ++number) {
        // Only 11 is left out, so 8 is still compared with all the others.
        if (number == 11)
            continue;
        const QImage image = Pixels(ClientIcons::ClientIcon(number));
        QVERIFY2(!seen.contains(image), qPrintable(QString::number(number)));
        seen.push_back(image);
    }
}

void tst_icons::clientOutOfRange_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("no icon") << 0;
    QTest::newRow("negative") << -3;
    QTest::newRow("frozen throne slot") << 65;
    QTest::newRow("far out") << 1000;
}

void tst_icons::clientOutOfRange() {
    QFETCH(int, number);
    QVERIFY(ClientIcons::ClientIcon(number).isNull());
}

void tst_icons::toolbarPictures() {
    QList<QImage> seen;
    for (int index = 1; index <= 3; ++index) {
        const QPixmap picture = ClientIcons::ToolbarPicture(index);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.size(), QSize(16, 16));
        const PixelStats stats = Inspect(picture);
        QVERIFY(stats.opaque > 16 * 16 / 4);
        QVERIFY(stats.colours >= 2);
        QVERIFY(stats.brightest >= 110);
        QVERIFY(!seen.contains(Pixels(picture)));
        seen.push_back(Pixels(picture));
    }
    // The numbers just outside 1 to 3 must give a null picture, not the nearest one.
    QVERIFY(ClientIcons::ToolbarPicture(0).isNull());
    QVERIFY(ClientIcons::ToolbarPicture(4).isNull());
}

void tst_icons::windowIcon() {
    const QIcon icon = ClientIcons::WindowIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (const QSize size : {QSize(16, 16), QSize(32, 32), QSize(64, 64)}) {
        // The size list is checked first because pixmap() can scale a larger picture down, which
        // would hide a missing size.
        QVERIFY(sizes.contains(size));
        const QPixmap picture = icon.pixmap(size);
        QCOMPARE(picture.size(), size);
        const PixelStats stats = Inspect(picture);
        QVERIFY(stats.opaque > size.width() * size.height() / 2);
        QVERIFY(stats.colours >= 2);
    }
}

void tst_icons::picturesAreCached() {
    // Copies of one QPixmap share a cache key, while a newly drawn one gets its own. Equal keys
    // therefore show that the second call drew nothing.
    QCOMPARE(Lumetta::ImgLstIcon(8).cacheKey(), Lumetta::ImgLstIcon(8).cacheKey());
    QCOMPARE(ClientIcons::ClientIcon(6).cacheKey(), ClientIcons::ClientIcon(6).cacheKey());
    QCOMPARE(ClientIcons::ToolbarPicture(1).cacheKey(), ClientIcons::ToolbarPicture(1).cacheKey());
}

// QPixmap needs a GUI application object, which this macro creates before any slot runs.
QTEST_MAIN(tst_icons)
#include "tst_icons.moc"
