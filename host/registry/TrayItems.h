#pragma once

#include <QByteArray>
#include <QObject>
#include <map>

// The notification-area menu's bot items, keyed by BotId and shown in BotId
// order before the separator and "Exit". The tray menu is built from this.
class TrayItems : public QObject {
    Q_OBJECT
  public:
    using QObject::QObject;

    void create(int botId, const QByteArray& caption) {
        const bool existed = m_items.count(botId) != 0;
        m_items[botId] = caption;
        if (existed)
            emit captionChanged(botId);
        else
            emit created(botId);
    }
    void remove(int botId) {
        if (m_items.erase(botId))
            emit removed(botId);
    }
    void setCaption(int botId, const QByteArray& caption) {
        auto it = m_items.find(botId);
        if (it == m_items.end() || it->second == caption)
            return;
        it->second = caption;
        emit captionChanged(botId);
    }
    bool contains(int botId) const { return m_items.count(botId) != 0; }
    QByteArray caption(int botId) const {
        auto it = m_items.find(botId);
        return it == m_items.end() ? QByteArray() : it->second;
    }
    const std::map<int, QByteArray>& items() const { return m_items; }

  signals:
    // One item at a time, so a menu built from this can follow in place.
    void created(int botId);
    void removed(int botId);
    void captionChanged(int botId);

  private:
    std::map<int, QByteArray> m_items;
};
