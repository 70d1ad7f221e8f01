#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class Registry;

// Which bot a console line is about. Every line about a bot begins with its
// name as the bot list shows it ("alpha has connected to BNCS", "alpha's
// SOCKS request...", "alpha(plugin-3): ..."); two lines carry its BotId
// instead ("Bot 3 is disconnected.", "BotID 3has Closed BNLS socket.").
// The names are looked up in a table rebuilt only when the list's names or
// rows change.
class LineOwners : public QObject {
    Q_OBJECT
  public:
    explicit LineOwners(Registry& registry);

    // The bot the text is about, 0 for none.
    int ownerOf(const QString& text);

  private:
    void rebuild();
    int byName(const QString& name);

    Registry& m_registry;
    QHash<QString, int> m_byName;
    bool m_stale = true;
};
