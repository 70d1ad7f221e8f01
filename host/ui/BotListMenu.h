#pragma once

#include <QObject>

class QEvent;
class QMenu;
class QTreeView;
class frmMain;

// The bot list's pop-up menu, and the keys and clicks on the list that act on
// its selected bots: Enter shows the bot's window, Delete deletes, the Menu
// key and Shift+F10 open the pop-up at the selected row, a right click opens
// it at the pointer, a double click shows the bot's window.
class BotListMenu : public QObject {
    Q_OBJECT
  public:
    BotListMenu(frmMain& window, QTreeView* list);

    QMenu* menu() const { return m_menu; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void build();
    // The keys win over the window's Enter-sends while the list has the keyboard.
    bool keyOnList(QEvent* event);
    void popupAtSelectedRow();

    frmMain& m_window;
    QTreeView* m_list;
    QMenu* m_menu;
};
