#pragma once

#include <QObject>
#include <QTextDocument>
#include <QtGlobal>

class Console;

// The console narrowed to one bot: a document of that bot's own lines, as
// the console keeps them for it (Console::linesOf), kept up to date as the
// bot writes more. With no bot chosen it is empty and idle.
class ConsoleFilter : public QObject {
    Q_OBJECT
  public:
    explicit ConsoleFilter(Console& console, QObject* parent = nullptr);

    // 0 lets go of the bot.
    void setBot(int botId);
    int bot() const { return m_bot; }
    // Empties the page; the bot's later lines still come.
    void clearShown() { m_doc.clear(); }
    QTextDocument* document() { return &m_doc; }

  signals:
    // Lines of the bot went into the document.
    void linesWritten();

  private:
    void catchUp();

    Console& m_console;
    QTextDocument m_doc;
    int m_bot = 0;
    quint64 m_shown = 0; // serial of the last line in the document
};
