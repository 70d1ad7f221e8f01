#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class PluginObject;

// Every bot's plugin object, keyed by BotId.
class PluginSet {
  public:
    // Shared so a call in progress keeps its object alive if the bot is released meanwhile.
    std::shared_ptr<PluginObject> plugin(int botId) const {
        return botId >= 0 && botId < int(m_plugins.size()) ? m_plugins[botId] : nullptr;
    }
    void set(int botId, std::shared_ptr<PluginObject> plugin) {
        if (botId >= int(m_plugins.size()))
            m_plugins.resize(botId + 1);
        m_plugins[botId] = std::move(plugin);
    }
    void release(int botId) { set(botId, nullptr); }
    void clear() { m_plugins.clear(); }

    // The Host object each new plugin object is handed (the program's API);
    // the layer that makes it owns it.
    std::function<QObject*()> makeHostApi;

  private:
    std::vector<std::shared_ptr<PluginObject>> m_plugins;
};
