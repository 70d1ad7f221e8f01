#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class PluginObject;

// Every bot's plugin object, keyed by BotId.
class PluginSet {
  public:
    // A bot's plugin object for the length of one call into it. While any is
    // held, an object the set lets go of (the bot released meanwhile, from a
    // modal box the member runs, say) is kept until the last has gone, so
    // the object outlives its call without a count of its own being taken
    // and given back at every one of a join storm's millions of events.
    class InCall {
      public:
        InCall(PluginSet& set, int botId) : m_set(set), m_plugin(set.find(botId)) {
            ++m_set.m_calls;
        }
        ~InCall() {
            if (--m_set.m_calls == 0 && !m_set.m_letGo.empty())
                std::exchange(m_set.m_letGo, {}).clear();
        }
        InCall(const InCall&) = delete;
        InCall& operator=(const InCall&) = delete;

        explicit operator bool() const { return m_plugin != nullptr; }
        PluginObject* operator->() const { return m_plugin; }
        PluginObject& operator*() const { return *m_plugin; }

      private:
        PluginSet& m_set;
        PluginObject* m_plugin;
    };

    // Shared so a call in progress keeps its object alive if the bot is released meanwhile.
    std::shared_ptr<PluginObject> plugin(int botId) const {
        return botId >= 0 && botId < int(m_plugins.size()) ? m_plugins[botId] : nullptr;
    }
    void set(int botId, std::shared_ptr<PluginObject> plugin) {
        if (botId >= int(m_plugins.size()))
            m_plugins.resize(botId + 1);
        letGo(std::exchange(m_plugins[botId], std::move(plugin)));
    }
    void release(int botId) { set(botId, nullptr); }
    void clear() {
        for (std::shared_ptr<PluginObject>& p : m_plugins)
            letGo(std::move(p));
        m_plugins.clear();
    }

    // The Host object each new plugin object is handed (the program's API);
    // the layer that makes it owns it.
    std::function<QObject*()> makeHostApi;

  private:
    PluginObject* find(int botId) const {
        return botId >= 0 && botId < int(m_plugins.size()) ? m_plugins[botId].get() : nullptr;
    }
    void letGo(std::shared_ptr<PluginObject> gone) {
        if (gone && m_calls > 0)
            m_letGo.push_back(std::move(gone));
    }

    std::vector<std::shared_ptr<PluginObject>> m_plugins;
    int m_calls = 0;                                    // InCall objects alive
    std::vector<std::shared_ptr<PluginObject>> m_letGo; // let go of while m_calls > 0
};
