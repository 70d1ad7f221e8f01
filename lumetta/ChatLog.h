#pragma once

#include "Pieces.h"

#include <QtGlobal>

#include <memory>

class QTextCursor;

namespace Lumetta {

// A chat pane that nobody has looked at yet, kept as the bytes that were
// written to it rather than as a text document: a few kilobytes per bot and
// no layout work per line. It keeps exactly the text the window would hold:
// its length is counted in the window's characters (UTF-16 units of the shown
// text, one for each line break), and the oldest line goes by the same rule,
// so showing it later gives the very pane that writing into a window would
// have given.
//
// Records sit one after another in a ring of bytes: a time stamp, or one
// part's bytes in one colour, which may end the line.
class ChatLog {
  public:
    ChatLog();
    ~ChatLog();
    ChatLog(const ChatLog&) = delete;
    ChatLog& operator=(const ChatLog&) = delete;

    // Pane length, counting each line break as one character.
    qsizetype length() const { return m_length; }
    bool hasLineBreak() const { return m_breaks > 0; }
    // Drops everything up to and including the first line break; nothing when
    // there is none.
    void removeFirstLine();
    // "[hh:mm:ss] " in white, of that second of the day.
    void appendStamp(quint32 secondOfDay);
    // One part in one colour. A part that ends with CR LF ends the line there;
    // any other line break or control character in it is shown, not obeyed.
    void append(const Pieces& text, quint32 colour);

    // Writes the pane as it stands at the cursor, the way the window writes.
    void writeTo(QTextCursor& cursor) const;
    // Empties the pane and gives its room back.
    void clear();

    // Bytes held for the pane, for measuring.
    size_t capacity() const { return m_capacity; }

  private:
    struct Header;
    struct Record;
    Record read(quint64 at) const;
    void put(const void* data, size_t n);
    void get(quint64 at, void* out, size_t n) const;
    void reserve(size_t n);
    void resize(size_t capacity);

    std::unique_ptr<char[]> m_ring;
    size_t m_capacity = 0; // a power of two, or 0 before the first write
    quint64 m_head = 0;    // where the oldest record starts; both count up for ever
    quint64 m_tail = 0;
    qsizetype m_length = 0;
    qsizetype m_breaks = 0;
};

} // namespace Lumetta
