#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

// The one boundary between bytes and what a person reads or types. Battle.net
// text and settings are bytes; they become a QString only for display, as
// UTF-8 when the bytes are valid UTF-8 and as Windows-1252 otherwise. What a
// person types goes back as UTF-8.
namespace platform {

inline QString DecodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    // Windows-1252: Latin-1 except for the printable characters in 0x80..0x9F.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c >= 0x80 && c < 0xA0) ? QChar(high[c - 0x80]) : QChar(c);
    }
    return out;
}

inline QByteArray EncodeText(const QString& text) {
    return text.toUtf8();
}

// Remote text (chat, names, channels, news) is shown as one line whatever it
// holds: a CR or LF inside it must not start a line of its own that would
// read like one the program wrote. Control characters become their visible
// Control Pictures (U+2400..U+241F, U+2421 for DEL); the Unicode line and
// paragraph separators and NEL become the newline picture U+2424.
// U+FDD0/U+FDD1 start and end frames in a QTextDocument; they become U+FFFD.
inline void OneLine(QChar* begin, QChar* end) {
    for (QChar* ch = begin; ch != end; ++ch) {
        const char16_t c = ch->unicode();
        if (char16_t(c - 0x20) < 0x5F)
            continue; // printable ASCII, most of any text: one test
        if (c < 0x20)
            *ch = QChar(char16_t(0x2400 + c));
        else if (c == 0x7F)
            *ch = QChar(char16_t(0x2421));
        else if (c == 0x85 || c == 0x2028 || c == 0x2029)
            *ch = QChar(char16_t(0x2424));
        else if (c == 0xFDD0 || c == 0xFDD1) // a text document's own frame marks
            *ch = QChar(QChar::ReplacementCharacter);
    }
}

inline QString OneLine(QString text) {
    OneLine(text.begin(), text.end());
    return text;
}

inline QString DecodeLine(const QByteArray& bytes) {
    return OneLine(DecodeText(bytes));
}

// DecodeLine(bytes) with `end` after it, made in one piece when the bytes are
// UTF-8: a console line and its line end cost one string, not two.
inline QString DecodeLine(QByteArrayView bytes, QStringView end) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s(utf8.requiredSpace(bytes.size()) + end.size(), Qt::Uninitialized);
    QChar* const at = utf8.appendToBuffer(s.data(), bytes);
    if (utf8.hasError())
        return DecodeLine(bytes.toByteArray()).append(end);
    OneLine(s.data(), at);
    s.truncate(at - s.constData()); // keeps the room for `end`
    s.append(end);
    return s;
}

} // namespace platform
