#pragma once

#include <QByteArray>
#include <QList>

// Turns a Battle.net statstring (product code plus product-specific fields) into one English
// sentence. Statstrings come off the wire and may be short or malformed: a field that is missing
// or unreadable drops the part of the sentence that needs it, never the whole call.
namespace modStatstring {

// Appends the sentence for statstring to out; appends nothing for a product it does not know.
void DescribeStatstring(const QByteArray& statstring, QByteArray& out);

// Fills each "%s" (or "%S") of format from args in order and appends the result to out.
// The text is rescanned from its start after every fill, so a "%s" brought in by an argument is
// filled by the next argument. At most eight arguments are used. When placeholders are left
// over after the arguments run out, nothing is appended and false is returned.
bool AppendFormatted(QByteArray& out, QByteArray format, const QList<QByteArray>& args);

// The sentence for a statstring of either Diablo II game. On a statstring that cannot be decoded
// the result is empty and *ok (when given) is false.
QByteArray DescribeDiablo2(const QByteArray& statstring, bool* ok = nullptr);

} // namespace modStatstring
