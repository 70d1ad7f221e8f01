#pragma once

#include "AddDelete.h"
#include "connection/BotConnections.h"
#include "events/BnetBot.h"
#include "plugins/PluginSet.h"
#include "registry/Registry.h"

#include <QString>

#include <memory>

class MessageDoor;
class QTcpSocket;

// One run of the program: the registry of bots, and over it the plugin
// objects, the chat-event dispatcher and the bots' connections, wired to one
// another here and nowhere else. main() makes one and runs start-up on it
// before any window is built; a test makes a fresh one in a temporary
// program folder.
class Core : public Registry {
    Q_OBJECT
  public:
    Core(const QString& programFolder, MessageDoor* door, QObject* parent = nullptr);
    ~Core() override;

    PluginSet plugins;
    BnetBot chat{*this, plugins};
    BotConnections net{*this, plugins, chat};

    std::shared_ptr<PluginObject> plugin(int botId) const { return plugins.plugin(botId); }

    // The setup dialog's state: whether it is making a new bot, and which
    // bot it edits.
    bool AddingBot() const { return m_addingBot; }
    qint16 EditBotId() const { return m_editBotId; }
    void setAddingBot(bool adding) { m_addingBot = adding; }
    void setEditBotId(int botId) { m_editBotId = qint16(botId); }

    // The bots of the last Delete, for Undo.
    QList<AddDelete::DeletedBot> deletedBots;

  private:
    bool m_addingBot = false;
    qint16 m_editBotId = 0;
};
