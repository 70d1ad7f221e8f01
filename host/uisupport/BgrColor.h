#pragma once

#include <QColor>
#include <QtGlobal>

#include <cmath>

namespace BgrColor {

// Colours are kept the Windows way, 0x00BBGGRR: blue high, red low.
inline QColor FromBgr(quint32 bgr) {
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Relative luminance of an sRGB colour, 0 for black to 1 for white, as the
// usual contrast formula weighs it.
inline double Luminance(const QColor& c) {
    auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

// How text of this colour stands out from black: 1 (none) to 21 (white).
inline double ContrastOnBlack(const QColor& c) {
    return (Luminance(c) + 0.05) / 0.05;
}

// The colour itself when it reads well on black (contrast 4.5:1 or more);
// otherwise the least lightening of it towards white that does. Mixing in
// white keeps the hue: pure blue becomes a light blue, not a grey or a violet.
inline QColor ReadableOnBlack(const QColor& c) {
    constexpr double kMinContrast = 4.5;
    if (ContrastOnBlack(c) >= kMinContrast)
        return c;
    auto mix = [&c](int step) { // step of 255 towards white
        auto towards = [step](int v) { return v + (255 - v) * step / 255; };
        return QColor(towards(c.red()), towards(c.green()), towards(c.blue()));
    };
    int low = 0, high = 255; // mix(high) is white, which always reads
    while (high - low > 1) {
        const int mid = (low + high) / 2;
        (ContrastOnBlack(mix(mid)) >= kMinContrast ? high : low) = mid;
    }
    return mix(high);
}

} // namespace BgrColor
