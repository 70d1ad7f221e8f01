#pragma once

#include <QObject>

#include <memory>

class Core;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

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

  private:
    void rebuildMenu();
    void restoreWindow();

    Core& m_core;
    QMainWindow* m_window;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_icon = nullptr;
};
