#pragma once

#include <platform/Text.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace Lumetta {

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

} // namespace Lumetta
