/*
 * Paints the bot list's client icons, the toolbar pictures and the window emblem with QPainter, so
 * no image files are loaded. The three public functions at the end keep their results in
 * function-local statics and call a painting helper only while the wanted entry is still null. The
 * helpers return a QImage, and the public functions turn it into a QPixmap. The caches have no
 * lock, so calls belong on the GUI thread, where QPixmap has to be used anyway.
 */
#include "ClientIcons.h"

#include <protocol/ProductTable.h>
#include <uisupport/Badges.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace ClientIcons {

namespace {

using namespace Badges;

// Both the highest valid number and, plus one, the size of the cache in ClientIcon(), so the range
// check and the array grow together.
constexpr int kClientIconCount = 64;
constexpr int kToolbarPictureCount = 3;
constexpr QSize kClientIconSize(28, 14);
constexpr QSize kToolbarSize(16, 16);

// The qualified call is needed: this function hides the one in Badges, so an unqualified call with
// a size would not compile.
QImage Badge(const QString& text, const QColor& fill, const QColor& ink) {
    return Badges::Badge(kClientIconSize, text, fill, ink);
}

// A product without badge text is treated like no product and gets its number as text.
// QColor(QRgb) ignores the alpha byte, so the table's colours come out opaque.
QImage DrawClientIcon(int number) {
    if (const ProductInfo* p = Products::withClientIcon(number); p && p->badge.text)
        return Badge(QString::fromLatin1(p->badge.text), QColor(QRgb(p->badge.fill)),
                     QColor(QRgb(p->badge.ink)));
    // Unused slots still hold a picture, so the list is complete and a stray number shows
    // which slot it asked for.
    return Badge(QString::number(number), QColor(58, 63, 71), QColor(184, 192, 202));
}

const QColor kRim(225, 230, 238);

// Painted after the plug, so it covers prong tips that reach past its left edge at x = 11.5.
// ConnectAll() puts the plug at 3 and its prongs end at 3 + 5.5 + 3.2 = 11.7, just inside;
// DisconnectAll() puts it at 0 and they end at 8.7, which leaves a gap.
void PaintSocket(QPainter& painter) {
    painter.setPen(QPen(kRim, 1));
    painter.setBrush(QColor(64, 64, 72));
    painter.drawRoundedRect(QRectF(11.5, 1.5, 4, 13), 1.2, 1.2);
}

// A plug seen from the side, body from `left`, prongs pointing right.
void PaintPlug(QPainter& painter, qreal left, const QColor& colour) {
    // The prongs come first because the body, whose right edge is at left + 6, has to cover their
    // inner ends at left + 5.5.
    painter.setPen(QPen(kRim, 0.7));
    painter.setBrush(QColor(205, 205, 215));
    painter.drawRect(QRectF(left + 5.5, 4.6, 3.2, 2));
    painter.drawRect(QRectF(left + 5.5, 9.4, 3.2, 2));

    QLinearGradient body(0, 2.5, 0, 13.5);
    body.setColorAt(0, colour.lighter(150));
    body.setColorAt(1, colour.darker(140));
    painter.setPen(QPen(Mix(colour, Qt::white, 0.7), 1));
    painter.setBrush(body);
    painter.drawRoundedRect(QRectF(left + 0.5, 2.5, 5.5, 11), 1.6, 1.6);
}

QImage ConnectAll() {
    QImage image = Canvas(kToolbarSize);
    QPainter painter(&image);
    Smooth(painter);
    const QColor green(50, 190, 70);
    // The cable stops at x = 3.5, where the body of a plug placed at 3 begins; the flat cap adds
    // no length there.
    painter.setPen(QPen(green.darker(120), 2.4, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(QPointF(0, 8), QPointF(3.5, 8));
    PaintPlug(painter, 3, green);
    PaintSocket(painter);
    return image;
}

QImage DisconnectAll() {
    QImage image = Canvas(kToolbarSize);
    QPainter painter(&image);
    Smooth(painter);
    PaintPlug(painter, 0, QColor(215, 40, 35));
    PaintSocket(painter);
    // The break between plug and socket.
    QPainterPath bolt;
    bolt.moveTo(10.6, 1);
    bolt.lineTo(9.1, 6.6);
    bolt.lineTo(10.9, 9.2);
    bolt.lineTo(9.4, 15);
    // PaintSocket() leaves its brush set, and drawPath() would fill the open zigzag with it. The
    // same path is then stroked twice, 2.4 wide in pale yellow and 1.2 wide in red, which leaves a
    // pale rim of 0.6 on each side.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 235, 140), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(bolt);
    painter.setPen(QPen(QColor(230, 30, 20), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(bolt);
    return image;
}

QImage AddBot() {
    QImage image = Canvas(kToolbarSize);
    QPainter painter(&image);
    Smooth(painter);
    QLinearGradient cloth(0, 2, 0, 15);
    cloth.setColorAt(0, QColor(175, 205, 245));
    cloth.setColorAt(1, QColor(60, 105, 175));
    painter.setPen(QPen(QColor(235, 242, 255), 0.9));
    painter.setBrush(cloth);
    QPainterPath body;
    body.moveTo(1, 15.5);
    body.cubicTo(1, 10.5, 3.5, 9, 6.5, 9);
    body.cubicTo(9.5, 9, 12, 10.5, 12, 15.5);
    body.closeSubpath();
    painter.drawPath(body);
    painter.drawEllipse(QPointF(6.5, 4.8), 3.3, 3.3);

    QPainterPath plus;
    plus.addRect(QRectF(11.3, 8.5, 2.6, 7));
    plus.addRect(QRectF(9.1, 10.7, 7, 2.6));
    // With the default odd-even rule the square where the two bars cross would be a hole.
    // simplified() then merges the bars into one outline, so the dark stroke draws no lines across
    // the middle; the green fill goes on last and covers the stroke's inner half.
    plus.setFillRule(Qt::WindingFill);
    painter.setPen(QPen(QColor(10, 50, 16), 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(plus.simplified());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 230, 90));
    painter.drawPath(plus.simplified());
    return image;
}

// Two speech bubbles on an indigo tile, the front one shaped like a "Q" whose tail is the
// bubble's pointer: many voices talking through one program.
QImage Emblem(int side) {
    QImage image = Canvas(QSize(side, side));
    QPainter painter(&image);
    Smooth(painter);
    // Everything below is drawn in a 64 x 64 space whatever the real size. At side 16 the scale is
    // 0.25, so a 2.5 pen would be only 0.6 pixels wide; the tiny variant's pen of 4 gives a full
    // pixel.
    painter.scale(side / 64.0, side / 64.0);
    const bool tiny = side <= 24;

    QLinearGradient night(0, 0, 0, 64);
    night.setColorAt(0, QColor(60, 80, 190));
    night.setColorAt(1, QColor(20, 24, 90));
    painter.setPen(QPen(QColor(190, 205, 255), tiny ? 4 : 2.5));
    painter.setBrush(night);
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);

    // The bubble behind.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 200, 255));
    painter.drawEllipse(QRectF(26, 9, 30, 22));

    // The front bubble: an oval with a pointer at its lower right.
    QPainterPath front;
    front.addEllipse(QRectF(8, 20, 38, 29));
    QPainterPath pointer;
    pointer.moveTo(28, 44);
    pointer.lineTo(52, 57);
    pointer.lineTo(43, 35);
    pointer.closeSubpath();
    // Uniting the shapes gives one outline; drawn separately, the pointer's edge would cut across
    // the bubble.
    front = front.united(pointer);
    painter.setPen(QPen(QColor(20, 24, 90), tiny ? 4 : 2.5));
    painter.setBrush(Qt::white);
    painter.drawPath(front);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 170, 30));
    const qreal dot = tiny ? 3.8 : 3.2;
    // The dots are centred on the front bubble, whose middle is (8 + 19, 20 + 14.5) = (27, 34.5).
    for (qreal x : {17.5, 27.0, 36.5})
        painter.drawEllipse(QPointF(x, 34.5), dot, dot);
    return image;
}

} // namespace

QPixmap ClientIcon(int number) {
    if (number < 1 || number > kClientIconCount)
        return {};
    // One element more than there are icons, so the number is the index itself; element 0 stays
    // unused.
    static std::array<QPixmap, kClientIconCount + 1> cache;
    QPixmap& picture = cache[number];
    if (picture.isNull())
        picture = QPixmap::fromImage(DrawClientIcon(number));
    return picture;
}

QPixmap ToolbarPicture(int index) {
    if (index < 1 || index > kToolbarPictureCount)
        return {};
    static std::array<QPixmap, kToolbarPictureCount + 1> cache;
    QPixmap& picture = cache[index];
    if (picture.isNull()) {
        // The last branch takes every index that is not 1 or 2, so a larger kToolbarPictureCount
        // needs a branch of its own here or the new index shows the Add Bot picture.
        const QImage image = index == 1 ? ConnectAll() : index == 2 ? DisconnectAll() : AddBot();
        picture = QPixmap::fromImage(image);
    }
    return picture;
}

QIcon WindowIcon() {
    static QIcon icon;
    if (icon.isNull()) {
        // Each size is painted on its own instead of scaled from a large one, so that 16, 22 and
        // 24 get the heavier lines and dots of Emblem()'s tiny variant.
        for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
            icon.addPixmap(QPixmap::fromImage(Emblem(side)));
    }
    return icon;
}

} // namespace ClientIcons
