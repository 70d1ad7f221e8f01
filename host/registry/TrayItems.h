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
        m_items[botId] = caption;
        emit changed();
    }
    void remove(int botId) {
        if (m_items.erase(botId))
            emit changed();
    }
    void setCaption(int botId, const QByteArray& caption) {
        auto it = m_items.find(botId);
        if (it == m_items.end() || it->second == caption)
            return;
        it->second = caption;
        emit changed();
    }
    bool contains(int botId) const { return m_items.count(botId) != 0; }
    QByteArray caption(int botId) const {
        auto it = m_items.find(botId);
        return it == m_items.end() ? QByteArray() : it->second;
    }
    const std::map<int, QByteArray>& items() const { return m_items; }

signals:
    void changed();

private:
    std::map<int, QByteArray> m_items;
};
