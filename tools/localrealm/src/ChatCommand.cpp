/*
 * Sorts one chat line by its first character, then by its first word, into a kind with a target
 * and a text. firstWord() runs once for the command and a second time only for whispers, so blanks
 * inside a channel name or a message are kept.
 */
#include "ChatCommand.h"

namespace localrealm {
namespace {

// Splits off the first blank-separated word; `rest` starts after the blanks that follow it.
QByteArray firstWord(const QByteArray& text, QByteArray* rest) {
    qsizetype end = text.indexOf(' ');
    if (end < 0)
        end = text.size();
    qsizetype next = end;
    while (next < text.size() && text[next] == ' ')
        ++next;
    *rest = text.mid(next);
    return text.left(end);
}

} // namespace

ChatCommand ChatCommand::parse(const QByteArray& line) {
    if (line.isEmpty())
        return {};
    if (line[0] != '/')
        return {Kind::Talk, {}, line};

    QByteArray rest;
    const QByteArray word = firstWord(line.mid(1), &rest).toLower();
    if (word == "join" || word == "j")
        return {Kind::Join, rest.trimmed(), {}};
    if (word == "w" || word == "whisper" || word == "m" || word == "msg") {
        QByteArray text;
        // From "/w bob  hi there" the target is "bob" and the text "hi there".
        const QByteArray target = firstWord(rest, &text);
        return {Kind::Whisper, target, text};
    }
    if (word == "me" || word == "emote")
        return {Kind::Emote, {}, rest};
    if (word == "news")
        return {Kind::News, {}, {}};
    if (word == "msgbox")
        return {Kind::MessageBox, {}, {}};
    return {Kind::Unknown, word, rest};
}

} // namespace localrealm
