#include "Console.h"

#include <platform/Clock.h>
#include <platform/Text.h>
#include <uisupport/BgrColor.h>

#include <QMetaMethod>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

#include <algorithm>
#include <utility>

namespace {

// Received bytes as one console line. A CR LF at the very end is the
// caller's own line end (one caller adds it to raw received data) and stays a
// line end; everything before it is shown on the one line.
QString remoteLine(const QByteArray& bytes) {
    if (!bytes.endsWith("\r\n"))
        return platform::DecodeLine(bytes);
    return platform::DecodeLine(bytes.first(bytes.size() - 2)) + QStringLiteral("\r\n");
}

// remoteLine(bytes) with the console's own line end after it, in one piece.
QString remoteEndedLine(const QByteArray& bytes) {
    if (!bytes.endsWith("\r\n"))
        return platform::DecodeLine(bytes, u"\r\n");
    return platform::DecodeLine(QByteArrayView(bytes).first(bytes.size() - 2), u"\r\n\r\n");
}

// What the document gets for a run: it keeps LF paragraphs, so the CR of
// CR LF is dropped there (it stays in the plain log). The other characters a
// text cursor would turn into a paragraph or frame break are shown as marks,
// so the document has exactly one block per LF, as the plain log has lines.
QString documentText(const QString& run) {
    QString shown = run;
    shown.remove(QLatin1Char('\r'));
    for (QChar& ch : shown) {
        if (ch == QChar::ParagraphSeparator)
            ch = QChar(char16_t(0x2424));
        else if (ch.unicode() == 0xFDD0 || ch.unicode() == 0xFDD1)
            ch = QChar::ReplacementCharacter;
    }
    return shown;
}

} // namespace

Console::Console(QObject* parent) : QObject(parent) {
    m_doc.setUndoRedoEnabled(false);
    m_flushTimer.setSingleShot(true);
    connect(&m_flushTimer, &QTimer::timeout, this, &Console::flush);
}

QColor Console::toColor(quint32 bgr) {
    if (bgr & 0x80000000u)
        bgr = Colors::ScrollBarGrey;
    return BgrColor::FromBgr(bgr);
}

void Console::ConsolePrint(const QString& text, quint32 color, const QString& text2,
                           quint32 color2) {
    if (m_discarding) {
        if (isSignalConnected(QMetaMethod::fromSignal(&Console::linePrinted)))
            emit linePrinted(platform::ClockStamp(), text, color, text2, color2);
        return;
    }
    ConsoleStamp();
    // The line's last text with its line end, made once for the log and the
    // bot's own lines alike: a flood pays for each line's texts only once.
    const QString ended = (text2.isEmpty() ? text : text2) + QStringLiteral("\r\n");
    if (text2.isEmpty())
        ConsoleAppend(ended, color);
    else
        ConsoleAppend(text, color, ended, color2);
    if (isSignalConnected(QMetaMethod::fromSignal(&Console::linePrinted)))
        emit linePrinted(m_stamp, text, color, text2, color2);
    keepForBot(m_bracketedStamp, text2.isEmpty() ? ended : text, color,
               text2.isEmpty() ? QString() : ended, color2);
}

void Console::keepForBot(const QString& stamp, const QString& text, quint32 color,
                         const QString& text2, quint32 color2) {
    ++m_serial;
    const int named = lineOwner ? lineOwner(text) : 0;
    const int botId = named ? named : m_about;
    if (botId <= 0)
        return;
    BotLog& log = m_botLogs[botId];
    log.lines.push_back({m_serial, stamp, text, color, text2, color2});
    log.chars += stamp.size() + text.size() + text2.size();
    while (log.lines.size() > 1 &&
           (int(log.lines.size()) > kBotMaxLines || log.chars > kBotMaxChars)) {
        const Line& old = log.lines.front();
        log.chars -= old.stamp.size() + old.text.size() + old.text2.size();
        log.lines.pop_front();
    }
}

const std::deque<Console::Line>& Console::linesOf(int botId) const {
    static const std::deque<Line> kNone;
    const auto it = m_botLogs.find(botId);
    return it == m_botLogs.end() ? kNone : it->second.lines;
}

void Console::insertRun(QTextCursor& cursor, const QString& text, quint32 color) {
    if (text.isEmpty())
        return;
    QTextCharFormat fmt;
    fmt.setForeground(toColor(color));
    cursor.insertText(documentText(text), fmt);
}

void Console::insertLine(QTextCursor& cursor, const Line& line) {
    insertRun(cursor, line.stamp, Colors::White);
    insertRun(cursor, line.text, line.color);
    insertRun(cursor, line.text2, line.color2);
}

void Console::ConsolePrint(const QByteArray& text, quint32 color, const QByteArray& text2,
                           quint32 color2) {
    if (m_discarding && !isSignalConnected(QMetaMethod::fromSignal(&Console::linePrinted))) {
        // Nobody gets the line, but hostile bytes still meet the decoder
        // they would meet on their way into the log.
        if (text2.isEmpty()) {
            (void)remoteEndedLine(text);
        } else {
            (void)remoteLine(text);
            (void)remoteLine(text2);
        }
        return;
    }
    if (text2.isEmpty() && !isSignalConnected(QMetaMethod::fromSignal(&Console::linePrinted))) {
        // One text, and nobody takes whole lines: the line as it is kept,
        // line end and all, is decoded in one piece.
        const QString ended = remoteEndedLine(text);
        ConsoleStamp();
        ConsoleAppend(ended, color);
        keepForBot(m_bracketedStamp, ended, color, QString(), color2);
        return;
    }
    ConsolePrint(remoteLine(text), color, remoteLine(text2), color2);
}

void Console::ConsoleStamp() {
    // The stamp changes once a second; its bracketed text is made only then.
    const QString& now = platform::ClockStamp();
    if (m_bracketedStamp.isEmpty() || now != m_stamp) {
        m_stamp = now;
        m_bracketedStamp = QLatin1Char('[') + m_stamp + QStringLiteral("] ");
    }
    ConsoleAppend(m_bracketedStamp, Colors::White);
}

void Console::ConsoleAppend(const QString& text, quint32 color, const QString& text2,
                            quint32 color2) {
    if (m_discarding)
        return;
    append(text, color);
    if (!text2.isEmpty())
        append(text2, color2);
}

void Console::append(const QString& text, quint32 color) {
    if (text.isEmpty())
        return;
    // Always at the very end, whatever a view has selected: the document is
    // only ever written here, through a cursor of our own.
    m_pending.append({text, color});
    m_pendingChars += text.size();
    // A flood within one turn must not pile up more than the log keeps.
    if (m_pending.size() >= 2 * qsizetype(kMaxLines) || m_pendingChars >= kMaxChars) {
        flush();
        return;
    }
    if (!m_flushTimer.isActive()) {
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushIntervalMs;
        m_flushTimer.start(int(std::max<qint64>(0, kFlushIntervalMs - since)));
    }
}

void Console::flush() {
    if (m_pending.isEmpty())
        return;
    m_sinceFlush.start();
    const QList<Run> runs = std::exchange(m_pending, {});
    m_pendingChars = 0;
    {
        // One edit for the whole batch: the layout sees one change at the end
        // of the document and lays out only the new lines.
        QTextCursor cursor(&m_doc);
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        for (const Run& run : runs) {
            insertRun(cursor, run.text, run.color);
            m_text += run.text;
            m_lines += int(run.text.count(QLatin1Char('\n')));
        }
        cursor.endEditBlock();
    }
    trim();
    emit lineWritten();
}

void Console::clear() {
    m_pending.clear();
    m_pendingChars = 0;
    m_flushTimer.stop();
    // The plain log holds exactly what the document does.
    if (!m_text.isEmpty()) {
        m_doc.clear();
        m_text.clear();
    }
    m_lines = 0;
    emit lineWritten();
}

void Console::trim() {
    if (m_lines <= kMaxLines && m_text.size() <= kMaxChars)
        return;
    const int keepLines = kMaxLines - kMaxLines / 10;
    const qsizetype keepChars = kMaxChars - kMaxChars / 10;
    int drop = 0;
    qsizetype cut = 0;
    // Whole lines from the front; the newest line always stays.
    while (drop < m_lines - 1 && (m_lines - drop > keepLines || m_text.size() - cut > keepChars)) {
        cut = m_text.indexOf(QLatin1Char('\n'), cut) + 1;
        ++drop;
    }
    if (drop == 0)
        return;
    m_text.remove(0, cut);
    m_lines -= drop;
    // A separate edit from the append: one change at the front, one at the
    // end, so neither makes the layout redo the lines in between.
    QTextCursor cursor(&m_doc);
    cursor.setPosition(m_doc.findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}
