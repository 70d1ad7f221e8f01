#include "ConsoleFilter.h"

#include "Console.h"

#include <QTextCursor>

ConsoleFilter::ConsoleFilter(Console& console, QObject* parent)
    : QObject(parent), m_console(console) {
    m_doc.setUndoRedoEnabled(false);
    connect(&console, &Console::lineWritten, this, &ConsoleFilter::catchUp);
}

void ConsoleFilter::setBot(int botId) {
    m_bot = botId;
    m_shown = 0;
    m_doc.clear();
    catchUp();
}

void ConsoleFilter::catchUp() {
    if (!m_bot)
        return;
    const auto& lines = m_console.linesOf(m_bot);
    auto first = lines.end();
    while (first != lines.begin() && std::prev(first)->serial > m_shown)
        --first;
    if (first == lines.end())
        return;
    QTextCursor cursor(&m_doc);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (auto it = first; it != lines.end(); ++it)
        Console::insertLine(cursor, *it);
    cursor.endEditBlock();
    m_shown = lines.back().serial;
    // No more lines than the bot's log keeps: the oldest go first.
    const int extra = m_doc.blockCount() - 1 - Console::kBotMaxLines;
    if (extra > 0) {
        QTextCursor front(&m_doc);
        front.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, extra);
        front.removeSelectedText();
    }
    emit linesWritten();
}
