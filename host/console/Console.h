#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextDocument>
#include <QTimer>
#include <QtGlobal>

#include <deque>
#include <functional>
#include <unordered_map>
#include <utility>

// The host's running log: timestamped coloured lines appended to one
// document. Widget-free; the console view only shows it.
namespace Colors {
// 0x00BBGGRR values, as every caller names them.
inline constexpr quint32 White = 0xFFFFFF;
inline constexpr quint32 Cyan = 0xFFFF00;
inline constexpr quint32 Green = 0x00FF00;
inline constexpr quint32 Yellow = 0x00FFFF;
inline constexpr quint32 Red = 0x0000FF;
inline constexpr quint32 Blue = 0xFF0000;
inline constexpr quint32 ScrollBar = 0x80000000; // system colour 0
// Where there is no desktop scheme to ask, the scroll-bar colour is this grey.
inline constexpr quint32 ScrollBarGrey = 0xC8C8C8;
} // namespace Colors

// Lines written within one turn of the event loop reach the document
// together, in one edit, so a burst of thousands of lines is laid out and
// painted once rather than once a line. While lines keep coming, the edits
// come at most every kFlushIntervalMs, about the pace at which a person can
// read anything; a line after a quiet spell goes in at the end of its turn.
// Anything that reads the log (document(), plainText(), lineCount()) first
// puts the waiting lines in, so readers always see every line written so
// far, in order.
//
// The log is bounded: past kMaxLines lines or kMaxChars characters the oldest
// lines go, a tenth of the limit at a time so that the front of the document
// is not cut on every write. A hostile server that floods the console costs
// a bounded amount of memory.
class QTextCursor;

class Console : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxLines = 5000;
    static constexpr qsizetype kMaxChars = 1000000; // about 2 MB of text
    static constexpr int kFlushIntervalMs = 40;

    explicit Console(QObject* parent = nullptr);

    static QColor toColor(quint32 bgr);

    void ConsolePrint(const QString& text, quint32 color, const QString& text2 = {},
                      quint32 color2 = 0);
    // Bytes from the wire or the settings files, shown through the one text
    // boundary. Each text is one line whatever it holds: line breaks and other
    // control characters in it are shown as visible marks, so remote text can
    // never start a line that reads as one the program wrote. One CR LF at its
    // very end is the caller's own line end and stays one.
    void ConsolePrint(const QByteArray& text, quint32 color, const QByteArray& text2 = {},
                      quint32 color2 = 0);
    void ConsoleStamp();
    void ConsoleAppend(const QString& text, quint32 color, const QString& text2 = {},
                       quint32 color2 = 0);

    // Puts the waiting lines into the document now. Runs by itself once per
    // turn of the event loop in which anything was written.
    void flush();

    // Empties the log, lines still waiting included: the person asked for a
    // clean page (the console's Clear). Writing goes on after it as before.
    void clear();

    // For a console nobody reads: a fuzzer drives the handlers a million
    // times and throws every line away. While set, lines go nowhere: no
    // stamp, no log, no bot's own lines. Received bytes are still decoded at
    // the text boundary, as they would be for the log, and whoever takes
    // whole lines (linePrinted) still gets every one as before.
    void setDiscarding(bool discarding) { m_discarding = discarding; }

    // Who a line is about: set by the layer that knows the bots' names. It
    // gets a line's first text and gives the bot's BotId, or 0.
    std::function<int(const QString& text)> lineOwner;

    // Lines written while an About lives are about its bot, unless they name
    // another: a packet handler's "Logon passed." says no name.
    class About {
      public:
        About(Console& console, int botId)
            : m_console(console), m_outer(std::exchange(console.m_about, botId)) {}
        ~About() { m_console.m_about = m_outer; }
        About(const About&) = delete;
        About& operator=(const About&) = delete;

      private:
        Console& m_console;
        int m_outer;
    };

    // Every bot keeps its own most recent lines apart from the shared log, so
    // however many lines other bots write, a bot's own story can still be
    // shown. Bounded per bot in lines and characters (the newest line stays).
    static constexpr int kBotMaxLines = 200;
    static constexpr qsizetype kBotMaxChars = 16000;
    struct Line {
        quint64 serial; // grows with every line written, across all bots
        QString stamp;
        QString text;
        quint32 color;
        QString text2;
        quint32 color2;
    };
    // The bot's lines, oldest first; empty for a bot that wrote none.
    const std::deque<Line>& linesOf(int botId) const;
    // Writes a line as the document shows it (the stamp, then its runs).
    static void insertLine(QTextCursor& cursor, const Line& line);
    static void insertRun(QTextCursor& cursor, const QString& text, quint32 color);

    QTextDocument* document() {
        flush();
        return &m_doc;
    }
    // The log held, as plain text (CR LF line ends); handy for tests.
    QString plainText() {
        flush();
        return m_text;
    }
    // Lines held (the oldest may have been dropped).
    int lineCount() {
        flush();
        return m_lines;
    }

  signals:
    // Lines went into the document; once per flush, not once per line.
    void lineWritten();
    // One whole line as it was printed, at once: its stamp (hh:mm:ss), its
    // text and second text without the line end, and their colours. For
    // those who keep the log elsewhere (standard output, a file, a page).
    void linePrinted(const QString& stamp, const QString& text, quint32 color, const QString& text2,
                     quint32 color2);

  private:
    struct Run {
        QString text;
        quint32 color;
    };
    void append(const QString& text, quint32 color);
    void trim();
    void keepForBot(const QString& stamp, const QString& text, quint32 color, const QString& text2,
                    quint32 color2);

    struct BotLog {
        std::deque<Line> lines;
        qsizetype chars = 0;
    };
    std::unordered_map<int, BotLog> m_botLogs;
    quint64 m_serial = 0;
    int m_about = 0;
    bool m_discarding = false;

    QTextDocument m_doc;
    QList<Run> m_pending;
    qsizetype m_pendingChars = 0;
    QTimer m_flushTimer;
    QElapsedTimer m_sinceFlush;
    QString m_text;
    int m_lines = 0;
    QString m_stamp;          // of the line being printed
    QString m_bracketedStamp; // "[" + m_stamp + "] ", as the line begins
};
