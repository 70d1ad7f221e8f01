#pragma once

#include <QMainWindow>

#include <memory>

class Core;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;
class QTreeView;
class WidgetDoor;

// The program's one permanent window: toolbar, the Console and Bot List
// tabs, the menus, the send box.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit frmMain(const QString& programFolder, QWidget* parent = nullptr);
    ~frmMain() override;

    Core& core() { return *m_core; }
    QTextEdit* rtbCon() const { return m_rtbCon; }
    QTreeView* botlist() const { return m_botlist; }
    QLineEdit* txtSend() const { return m_txtSend; }
    QTabWidget* SSTab1() const { return m_tabs; }

private:
    void buildMenus();
    std::unique_ptr<WidgetDoor> m_door;
    std::unique_ptr<Core> m_core;
    QTabWidget* m_tabs = nullptr;
    QTextEdit* m_rtbCon = nullptr;
    QLineEdit* m_txtSend = nullptr;
    QPushButton* m_btnSend = nullptr;
    QTreeView* m_botlist = nullptr;
};
