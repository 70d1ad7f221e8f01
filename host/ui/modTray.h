#pragma once

#include <QObject>
#include <QRect>
#include <QSet>

#include <map>
#include <memory>

class Core;
class QMainWindow;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The notification-area icon that stands in for the minimised main window,
// and its pop-up: one item per bot in BotId order, a separator, "Exit".
class modTray : public QObject {
    Q_OBJECT
  public:
    modTray(Core& core, QMainWindow* window);
    ~modTray() override;

    static bool available();
    // Hides the window and shows the icon with the window caption as its tooltip.
    void sendToTray();
    void removeIcon();
    bool iconShown() const;

    QMenu* menu() const { return m_menu.get(); }
    // A bot item chosen: the guard, then the bot's plugin window.
    void botItemChosen(int botId);

  signals:
    void exitChosen();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Whether the bot's plugin has shown a window, given the windows shown before.
    static bool PluginWindowShown(int botId, const QSet<QWidget*>& shownBefore);
    // A plugin without a window says so, rather than nothing happening.
    void sayNoWindow(int botId, const QByteArray& pluginName);
    void addItem(int botId);
    void removeItem(int botId);
    void updateCaption(int botId);
    void restoreWindow();
    void stopReturning();

    Core& m_core;
    QMainWindow* m_window;
    std::unique_ptr<QMenu> m_menu;
    // The bot items by BotId, kept in step with the core's list one item at a
    // time: rebuilding per change would cost a growing menu per loaded bot.
    std::map<int, QAction*> m_items;
    QAction* m_separator = nullptr;
    QSystemTrayIcon* m_icon = nullptr;
    QRect m_place;       // the window's frame position and size when it went to the tray
    int m_returning = 0; // back from the tray: moves left to put it where it was
};
