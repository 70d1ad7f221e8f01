#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

class Core;
struct ChatEventFields;

// What the web page shows, kept up to date from the program's models and
// events, and what changed since the last batch. Changes are gathered and
// handed on at most BatchesPerSecond times a second, from a timer started
// by the first change after a batch, so a busy channel with thousands of
// bots costs a bounded amount of work per second however much happens in
// it: an event only notes what it changed, and everything is turned into
// the page's JSON once per batch. A chat event that changes nothing the
// page shows (a line for a bot no page shows) is passed over at once.
// Every text is sent as data; the page inserts it as text.
class WebState : public QObject {
    Q_OBJECT
  public:
    static constexpr int BatchesPerSecond = 10;
    static constexpr int ConsoleKept = 500;     // lines a new page gets
    static constexpr int ConsolePerBatch = 200; // the newest ones when more came
    static constexpr int LinesKept = 60;        // channel lines kept per shown bot
    static constexpr int LinesPerBatch = 100;
    static constexpr int SweepFrom = 4096; // names held before the first sweep

    explicit WebState(Core& core, QObject* parent = nullptr);
    ~WebState() override;

    // Everything a page needs when it opens: every bot and the console.
    QJsonObject hello();
    // One bot's channel as it stands: name, users with their products, lines.
    QJsonObject channelOf(int botId);
    // The bot's own line, said through the page.
    void ownLine(int botId, const QByteArray& text);

    // Which bots' channels some page shows; their changes go in the batches.
    void setWatched(const QSet<int>& botIds);

    // After Config.ini was read again: every row anew.
    void everythingChanged();

    int usersOf(int botId) const;
    // Names the page's table holds now: those some bot has in its channel
    // or in its kept lines, and at most as many again of names gone since.
    int namesKept() const { return int(m_ids.size()); }

  signals:
    // One batch of changes, as the message the pages get.
    void batch(const QJsonObject& message);

  private:
    struct User {
        QByteArray name;
        QByteArray product; // the client's four letters as shown ("STAR")
        qint32 flags = 0;
    };
    struct Line {
        qint32 kind;
        quint32 user; // interned name
        QByteArray text;
    };
    struct ConsoleLine {
        QString stamp;
        const char* level;
        QString text;
    };
    struct Bot {
        QByteArray channel;
        std::vector<quint32> users; // sorted interned names
        std::vector<Line> lines;    // the last LinesKept, for a shown bot
        // Changes since the last batch, for watched bots.
        bool watched = false;
        bool reset = false;
        std::vector<quint32> joined, left;
        std::vector<Line> newLines;
    };

    void chatEvent(qint16 botId, const ChatEventFields& e);
    bool userEvent(Bot& b, const ChatEventFields& e);
    bool leaveEvent(Bot& b, const QByteArray& name);
    void lineEvent(Bot& b, const ChatEventFields& e);
    quint32 intern(const QByteArray& name);
    void sweepNames();
    Bot& botAt(int botId);
    void rowsChanged(int firstRow, int lastRow);
    void consoleLine(const QString& stamp, const QString& text, quint32 color, const QString& text2,
                     quint32 color2);
    void schedule();
    void send();
    void addNewConsole(QJsonObject& message);
    QJsonArray botRow(int botId);
    QJsonArray userJson(quint32 id) const;
    QJsonArray lineJson(const Line& line) const;
    static QJsonArray consoleJson(const ConsoleLine& line);

    Core& m_core;
    std::vector<Bot> m_bots; // by BotId
    // Names by number. A number no bot refers to any more is found by a
    // sweep, when the table has grown to twice what was alive at the last
    // one, and is used again: users come and go for months.
    QHash<QByteArray, quint32> m_ids;
    std::vector<User> m_users;
    std::vector<quint32> m_freeIds;
    size_t m_sweepAt = SweepFrom;
    QSet<int> m_dirty;
    QSet<int> m_removed;
    QSet<int> m_watched;
    std::vector<bool> m_shown; // by BotId: m_watched, for the busy path
    std::deque<ConsoleLine> m_console;
    int m_newConsole = 0; // of m_console, the last ones; more than ConsolePerBatch are skipped
    QTimer m_timer;
    QElapsedTimer m_sinceBatch;
};
