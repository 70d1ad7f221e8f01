#pragma once

#include <QMainWindow>

#include <memory>

class BotListMenu;
class Core;
class MessageDoor;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabBar;
class QTextEdit;
class QToolBar;
class QTreeView;
class frmConfig;
class modTray;

// The program's one permanent window: toolbar, the Console and Bot List
// tabs, the menus, the send box.
class frmMain : public QMainWindow {
    Q_OBJECT
  public:
    // Built over a core whose start-up has run: the lists and the setup
    // dialog are filled from what it loaded.
    explicit frmMain(Core& core, QWidget* parent = nullptr);
    ~frmMain() override;

    Core& core() { return *m_core; }
    // Where a message box goes: over the setup dialog while it is shown,
    // else over this window when it is on screen.
    QWidget* messageParent();
    frmConfig* config() const { return m_config; }
    modTray* tray() const { return m_tray; }
    QTextEdit* rtbCon() const { return m_rtbCon; }
    QTreeView* botlist() const { return m_botlist; }
    QLineEdit* txtSend() const { return m_txtSend; }
    QPushButton* btnSend() const { return m_btnSend; }
    QToolBar* Toolbar1() const { return m_toolbar; }
    QWidget* SSTab1() const { return m_tabStrip; }
    QTabBar* tabBar() const { return m_tabBar; }
    QMenu* popupMenu() const;
    QAction* action(const QString& caption) const; // menu or pop-up item by caption, as shown
    // A caption as the menu shows it: without the access key's mark.
    static QString shownText(QString caption);

    // The list's selected row, 1-based; 0 when none. With several selected,
    // the one the list's cursor is on.
    int selectedRow() const;
    // Every selected row, ascending.
    QList<int> selectedRows() const;
    void selectRow(int row);

    // Ends the run: File's Exit, the tray's Exit and the close box all come here.
    void Shutdown();
    void Send();
    void ViewChat();
    // The selected bot's window, as a double click asks for it: no guard.
    void showSelectedPluginWindow();
    // Delete on the selected rows, after asking; Undo brings the last ones back.
    void DeleteSelected();
    void UndoDelete();
    // The console shows the selected bot's own lines only, until cleared there.
    void FilterConsoleByBot();
    // The layout rule; runs on every change of the window's size or state.
    void layoutControls();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildControls();
    void buildMenus();
    void buildEditAndSettings();
    void showTab(int index);
    // The window's place, the list's columns and the Settings toggles, in Quorvil.ini.
    void restoreRemembered();
    void rememberSettings();
    void notePlace();

    Core* m_core;
    frmConfig* m_config = nullptr;
    modTray* m_tray = nullptr;
    QWidget* m_inner = nullptr;
    QToolBar* m_toolbar = nullptr;
    QWidget* m_tabStrip = nullptr;
    QTabBar* m_tabBar = nullptr;
    QTextEdit* m_rtbCon = nullptr;
    QLineEdit* m_txtSend = nullptr;
    QPushButton* m_btnSend = nullptr;
    QTreeView* m_botlist = nullptr;
    BotListMenu* m_listMenu = nullptr;
    QAction* m_minimizeToTray = nullptr;
    QAction* m_autoConnect = nullptr;
    QAction* m_undoDelete = nullptr;
    bool m_shuttingDown = false;
    // Where the window was while it was last shown normally (not maximised,
    // not in the tray), as Placement keeps it.
    QByteArray m_normalPlace;
};
