/*
 * Paints a numbered set of small icons with QPainter and keeps each finished pixmap in a static
 * cache. A request is range-checked, then served from the cache; on a miss the number goes to
 * Draw, which prefers a badge described in the product table and otherwise picks the hand-drawn
 * mark. Canvas sizes come from one switch, so a size can be asked for without painting. The cache
 * has no lock and holds QPixmaps, so requests belong on the GUI thread.
 */
#include "ImgLst.h"

#include <protocol/ProductTable.h>
#include <uisupport/Badges.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QtMath>

#include <array>

namespace Lumetta {

namespace {

using namespace Badges;

// The status marks and lag meters end at 23; a product's badge may come after them.
constexpr int highestIcon() {
    // Worked out at compile time because it sizes the cache array. A table whose largest chatIcon
    // is 30 gives 30; one that stops at 12 still gives 23.
    int highest = 23;
    for (const ProductInfo& p : Products::kTable)
        highest = p.chatIcon > highest ? p.chatIcon : highest;
    return highest;
}
constexpr int kIconCount = highestIcon();

// Sizes are fixed by the list view's rows; the numbers are the icons' indexes in the set.
QSize SizeOf(int number) {
    switch (number) {
    case 10:
        return {28, 13};
    case 15:
        return {18, 11};
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return {34, 18};
    case 23:
        return {28, 15};
    // Product badges land here too, so a new one needs no case unless it must differ in size.
    default:
        return {28, 14};
    }
}

// Alternates outer and inner corners, starting straight up, since y grows downwards and -90
// degrees is the top. Each step is 180 / points degrees: 5 points make 10 corners, 36 degrees
// apart.
QPainterPath Star(QPointF centre, qreal outer, qreal inner, int points) {
    QPainterPath path;
    for (int i = 0; i < points * 2; ++i) {
        const qreal radius = i % 2 ? inner : outer;
        const qreal angle = -M_PI / 2 + i * M_PI / points;
        const QPointF corner(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        if (i == 0)
            path.moveTo(corner);
        else
            path.lineTo(corner);
    }
    path.closeSubpath();
    return path;
}

const QColor kGold(255, 200, 40);
const QColor kGoldRim(255, 240, 170);

// Paints over a plate made by the same Badge routine as the product icons: a gold dash at either
// side, then the star between them.
QImage StaffBadge() {
    const QColor navy(22, 48, 120);
    QImage image = Badge(SizeOf(1), QString(), navy, Qt::white);
    QPainter painter(&image);
    Smooth(painter);
    painter.setPen(QPen(kGold, 1));
    painter.drawLine(QPointF(4, 7), QPointF(8, 7));
    painter.drawLine(QPointF(20, 7), QPointF(24, 7));
    // Gradient points are in image coordinates, not relative to the star, so they must span it:
    // its top is at 7.4 - 6.2 = 1.2 and its lowest corners are near 12.4.
    QLinearGradient shine(0, 1, 0, 13);
    shine.setColorAt(0, kGoldRim);
    shine.setColorAt(1, kGold.darker(115));
    painter.setPen(QPen(QColor(90, 60, 0), 0.8));
    painter.setBrush(shine);
    painter.drawPath(Star(QPointF(14, 7.4), 6.2, 2.6, 5));
    return image;
}

QImage Gavel() {
    QImage image = Canvas(SizeOf(6));
    QPainter painter(&image);
    Smooth(painter);
    const QColor wood(186, 116, 52);
    const QColor rim(240, 210, 160);

    // Centre the drawing in the badge-wide cell.
    painter.translate(3.5, 0);

    // Sound block under the head.
    painter.setPen(QPen(rim, 1));
    painter.setBrush(wood.darker(150));
    painter.drawRoundedRect(QRectF(1.5, 10.5, 10, 3), 1, 1);

    // Puts the origin at the head's centre and turns it 50 degrees anticlockwise, so handle and
    // head can be drawn as upright shapes around 0,0. This adds to the earlier shift: the centre
    // lands at x 3.5 + 9.5 = 13.
    painter.translate(9.5, 6.2);
    painter.rotate(-50);
    // Handle first so the head covers its end.
    painter.setPen(QPen(rim, 0.8));
    painter.setBrush(wood.darker(115));
    painter.drawRoundedRect(QRectF(-1.3, 2, 2.6, 11), 1.2, 1.2);

    // Set in the turned coordinates, so the shading runs across the head's thickness, -3 to 3,
    // whatever the angle.
    QLinearGradient grain(0, -3, 0, 3);
    grain.setColorAt(0, wood.lighter(140));
    grain.setColorAt(1, wood.darker(130));
    painter.setPen(QPen(rim, 0.9));
    painter.setBrush(grain);
    painter.drawRoundedRect(QRectF(-5.8, -3, 11.6, 6), 1.5, 1.5);
    painter.setPen(QPen(kGold, 1.2));
    painter.drawLine(QPointF(-3.4, -2.7), QPointF(-3.4, 2.7));
    painter.drawLine(QPointF(3.4, -2.7), QPointF(3.4, 2.7));
    return image;
}

QImage Megaphone() {
    QImage image = Canvas(SizeOf(9));
    QPainter painter(&image);
    Smooth(painter);
    const QColor rim(255, 255, 255);

    // Grip below the mouthpiece.
    painter.setPen(QPen(rim, 0.8));
    painter.setBrush(QColor(90, 90, 100));
    painter.drawRoundedRect(QRectF(8, 8, 2.5, 5), 1, 1);

    // A throat 4 high from x 3.5 to 9, flaring to 12 high at x 17.5.
    QPolygonF horn;
    horn << QPointF(3.5, 5) << QPointF(9, 5) << QPointF(17.5, 1) << QPointF(17.5, 13)
         << QPointF(9, 9) << QPointF(3.5, 9);
    QLinearGradient metal(0, 1, 0, 13);
    metal.setColorAt(0, QColor(255, 120, 90));
    metal.setColorAt(1, QColor(190, 30, 20));
    painter.setPen(QPen(rim, 1));
    painter.setBrush(metal);
    painter.drawPolygon(horn);
    painter.setBrush(QColor(235, 235, 240));
    painter.drawRoundedRect(QRectF(2, 4.5, 2.5, 5), 1, 1);

    // Sound waves.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kGold, 1.3, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so -50 for
    // 100 degrees opens to the right.
    painter.drawArc(QRectF(15, 3, 7, 8), -50 * 16, 100 * 16);
    painter.drawArc(QRectF(15, 0.5, 11, 13), -50 * 16, 100 * 16);
    return image;
}

QImage RedCross() {
    QImage image = Canvas(SizeOf(10));
    QPainter painter(&image);
    Smooth(painter);
    const QPointF centre(14, 6.5);
    const qreal arm = 4.6;
    const auto cross = [&](const QPen& pen) {
        painter.setPen(pen);
        painter.drawLine(centre + QPointF(-arm, -arm), centre + QPointF(arm, arm));
        painter.drawLine(centre + QPointF(-arm, arm), centre + QPointF(arm, -arm));
    };
    // The wide pale stroke must come first: the red one on top leaves (4.4 - 3) / 2 = 0.7 of it
    // showing on each side as an outline.
    cross(QPen(QColor(255, 190, 190), 4.4, Qt::SolidLine, Qt::RoundCap));
    cross(QPen(QColor(215, 16, 16), 3, Qt::SolidLine, Qt::RoundCap));
    return image;
}

QImage Plug() {
    QImage image = Canvas(SizeOf(15));
    QPainter painter(&image);
    Smooth(painter);
    const QColor rim(230, 230, 235);

    // The cord starts at x 12, inside the body that ends at 12.5, so the body drawn later covers
    // its end.
    painter.setPen(QPen(QColor(120, 120, 125), 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(12, 5.5), QPointF(17, 5.5));

    painter.setPen(QPen(rim, 0.7));
    painter.setBrush(QColor(200, 200, 210));
    painter.drawRect(QRectF(1, 2.6, 5.5, 1.6));
    painter.drawRect(QRectF(1, 6.8, 5.5, 1.6));

    QLinearGradient body(0, 1, 0, 10);
    body.setColorAt(0, QColor(150, 150, 160));
    body.setColorAt(1, QColor(70, 70, 78));
    painter.setPen(QPen(rim, 1));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(6.5, 1.5, 6, 8), 1.5, 1.5);
    return image;
}

// Six bars of rising height; the first `lit` glow in the level's colour, the rest stay dim
// so the meter's full scale is always visible.
QImage LagMeter(int lit) {
    // Icons 16 to 21 share one size, so 16 stands for whichever level is drawn.
    QImage image = Canvas(SizeOf(16));
    QPainter painter(&image);
    // One or two lit bars are green, three or four yellow, more than that red; all lit bars share
    // the one colour.
    const QColor level = lit <= 2   ? QColor(40, 220, 60)
                         : lit <= 4 ? QColor(250, 220, 30)
                                    : QColor(240, 40, 30);
    constexpr int kBars = 6;
    constexpr int kWidth = 4;
    constexpr int kStep = 5;
    constexpr int kLeft = 3;
    constexpr int kBottom = 17;
    for (int bar = 0; bar < kBars; ++bar) {
        // Integer division gives heights 3, 5, 8, 10, 13 and 16, so the tallest bar starts at y 17
        // - 16 = 1.
        const int height = 3 + bar * 13 / (kBars - 1);
        const QRect rect(kLeft + bar * kStep, kBottom - height, kWidth, height);
        if (bar < lit) {
            painter.fillRect(rect, level.lighter(125));
            // Inset on the left, top and right but not at the bottom, leaving a one-pixel lighter
            // edge on three sides.
            painter.fillRect(rect.adjusted(1, 1, -1, 0), level.darker(110));
        } else {
            painter.fillRect(rect, QColor(80, 80, 86));
            painter.fillRect(rect.adjusted(1, 1, -1, 0), QColor(38, 38, 42));
        }
    }
    return image;
}

QImage Trophy() {
    QImage image = Canvas(SizeOf(22));
    QPainter painter(&image);
    Smooth(painter);
    QLinearGradient gold(9, 0, 19, 0);
    gold.setColorAt(0, kGold.darker(120));
    gold.setColorAt(0.4, kGoldRim);
    gold.setColorAt(1, kGold.darker(130));
    const QPen rim(QColor(120, 80, 0), 0.8);

    painter.setPen(QPen(kGold, 1.4));
    painter.setBrush(Qt::NoBrush);
    // The left handle is the left half of its circle, from 90 degrees on, and the right handle the
    // opposite half. Both go down before the cup so its rim lies over them.
    painter.drawArc(QRectF(6.5, 2, 5, 5), 90 * 16, 180 * 16);
    painter.drawArc(QRectF(16.5, 2, 5, 5), -90 * 16, 180 * 16);

    QPainterPath cup;
    cup.moveTo(9, 1);
    cup.lineTo(19, 1);
    cup.cubicTo(19, 6, 17, 8.5, 14, 8.5);
    // Ends at the starting point 9,1, so the outline is closed without closeSubpath.
    cup.cubicTo(11, 8.5, 9, 6, 9, 1);
    painter.setPen(rim);
    painter.setBrush(gold);
    painter.drawPath(cup);
    painter.drawRect(QRectF(13, 8.5, 2, 2.5));
    painter.drawRoundedRect(QRectF(10, 11, 8, 2.5), 0.8, 0.8);

    painter.setPen(Qt::NoPen);
    painter.setBrush(kGoldRim);
    painter.drawPath(Star(QPointF(3.5, 4.5), 2.6, 0.8, 4));
    painter.drawPath(Star(QPointF(24.5, 9), 2.6, 0.8, 4));
    return image;
}

QImage Draw(int number) {
    const QSize size = SizeOf(number);
    // The table is asked before the switch, so a product with badge text wins over a mark of the
    // same number. A product without text falls through to the switch.
    if (const ProductInfo* p = Products::withChatIcon(number); p && p->badge.text)
        return Badge(size, QString::fromLatin1(p->badge.text), QColor(QRgb(p->badge.fill)),
                     QColor(QRgb(p->badge.ink)));
    switch (number) {
    case 1:
        return StaffBadge();
    case 6:
        return Gavel();
    case 9:
        return Megaphone();
    case 10:
        return RedCross();
    case 15:
        return Plug();
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        // Turns 16 to 21 into one to six lit bars.
        return LagMeter(number - 15);
    case 22:
        return Trophy();
    default:
        return {};
    }
}

} // namespace

QSize ImgLstIconSize(int number) {
    // Uses the same bounds as ImgLstIcon. A number inside them that has no picture still gets the
    // default 28 x 14.
    if (number < 1 || number > kIconCount)
        return {};
    return SizeOf(number);
}

QPixmap ImgLstIcon(int number) {
    if (number < 1 || number > kIconCount)
        return {};
    // One slot more than the highest number, so the number is the index itself and slot 0 stays
    // unused.
    static std::array<QPixmap, kIconCount + 1> cache;
    QPixmap& picture = cache[number];
    // Null doubles as "not drawn yet", so a number Draw has no picture for is tried again on each
    // request and comes back null each time.
    if (picture.isNull())
        picture = QPixmap::fromImage(Draw(number));
    return picture;
}

} // namespace Lumetta
