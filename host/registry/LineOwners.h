#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class Registry;

// Which bot a console line is about. Every line about a bot begins with its
// name as the bot list shows it ("alpha has connected to BNCS", "alpha's
// SOCKS request...", "alpha(plugin-3): ..."); two lines carry its BotId
// instead ("Bot 3 is disconnected.", "BotID 3has Closed BNLS socket.").
// The names are looked up in a table kept up to date as rows are renamed and
// rebuilt when rows come or go.
class LineOwners : public QObject {
    Q_OBJECT
  public:
    explicit LineOwners(Registry& registry);

    // The bot the text is about, 0 for none.
    int ownerOf(const QString& text);

  private:
    void rebuild();
    // The row's name into the table (and its length into the lengths looked up).
    void note(int row);
    // A renamed row's new name is found from now on. Its old one stays in the
    // table until a lookup finds it out of date or the table holds twice the
    // rows, so a bot renamed again and again (each time its server lets it
    // into chat) costs one entry each time, not a pass over every bot.
    void renamed(int first, int last);
    int byName(const QString& name);
    // A bot's name as lines show it, decoded again only when its bytes change.
    const QString& shown(int botId, const QByteArray& name);

    Registry& m_registry;
    QHash<QString, int> m_byName;
    struct Shown {
        QByteArray bytes;
        QString text;
    };
    QHash<int, Shown> m_shown; // by BotId
    // Bit n - 1 set: some row's name is n characters long (n up to 64), so
    // only those lengths of a line's start are looked up.
    quint64 m_nameLengths = 0;
    bool m_stale = true;
};
