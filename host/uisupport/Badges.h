#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QString>

// Drawing helpers shared by the host's client icons and the chat plugin's
// user-list icons, so both draw their product badges alike.
namespace Badges {

inline QColor Mix(const QColor& a, const QColor& b, qreal t) {
    const auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()));
}

inline QImage Canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

inline void Smooth(QPainter& painter) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

// The largest bold face, at most maxPixels high, in which text fits width; narrower faces are
// tried before smaller ones so the letters stay tall enough to read at list-row height.
inline QFont BadgeFont(const QString& text, int width, int maxPixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    font.setHintingPreference(QFont::PreferFullHinting);
    for (int pixels = maxPixels; pixels >= 6; --pixels) {
        font.setPixelSize(pixels);
        for (int stretch :
             {int(QFont::Unstretched), int(QFont::SemiCondensed), int(QFont::Condensed)}) {
            font.setStretch(stretch);
            if (QFontMetrics(font).horizontalAdvance(text) <= width)
                return font;
        }
    }
    return font;
}

// A rounded plate in the game's colour with its short name; the pale rim keeps the edge
// visible on the black list background.
inline QImage Badge(QSize size, const QString& text, const QColor& fill, const QColor& ink) {
    QImage image = Canvas(size);
    QPainter painter(&image);
    Smooth(painter);
    const QRectF plate = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient shade(plate.topLeft(), plate.bottomLeft());
    shade.setColorAt(0, Mix(fill, Qt::white, 0.3));
    shade.setColorAt(0.45, fill);
    shade.setColorAt(1, fill.darker(135));
    painter.setPen(QPen(Mix(fill, Qt::white, 0.55), 1));
    painter.setBrush(shade);
    painter.drawRoundedRect(plate, 3, 3);

    const QRect textBox = QRect(QPoint(0, 0), size).adjusted(2, 0, -2, 0);
    painter.setFont(BadgeFont(text, textBox.width(), 10));
    if (ink.lightness() > fill.lightness()) {
        painter.setPen(QColor(0, 0, 0, 150));
        painter.drawText(textBox.translated(0, 1), Qt::AlignCenter, text);
    }
    painter.setPen(ink);
    painter.drawText(textBox, Qt::AlignCenter, text);
    return image;
}

} // namespace Badges
