#pragma once

#include <platform/Text.h>
#include <uisupport/BgrColor.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Lumetta {

// A line's colour as the black pane shows it: the colour it was written in,
// lightened just enough to read (pure blue on black is all but invisible).
inline QColor PaneColour(quint32 bgr) {
    return BgrColor::ReadableOnBlack(BgrColor::FromBgr(bgr));
}

// Remote text (names, chat, channels, notices) as the window shows it: always
// one line. On top of the control characters, the two marks a rich-text pane
// takes as the start and end of a frame, U+FDD0 and U+FDD1, would break the
// line as a line feed does; they are valid UTF-8, so a server can send them.
inline QString ShownLine(QByteArrayView bytes) {
    QString text = platform::DecodeLine(QByteArray::fromRawData(bytes.data(), bytes.size()));
    for (QChar& c : text) {
        if (c.unicode() == 0xFDD0 || c.unicode() == 0xFDD1)
            c = QChar::ReplacementCharacter;
    }
    return text;
}

// The same for text that is all ASCII, the common case of a chat line,
// written into `out` in the room it already has. False, with `out` as it
// was, when some byte is not ASCII.
inline bool ShownAscii(QByteArrayView bytes, QString& out) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    out.resize(bytes.size());
    QChar* shown = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = char16_t(static_cast<unsigned char>(bytes[i]));
        shown[i] = QChar(c < 0x20 ? char16_t(0x2400 + c) : c == 0x7F ? char16_t(0x2421) : c);
    }
    return true;
}

} // namespace Lumetta
