#include "BotListMenu.h"

#include "frmConfig.h"
#include "frmMain.h"

#include "program/Commands.h"
#include "program/Core.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeView>

BotListMenu::BotListMenu(frmMain& window, QTreeView* list)
    : QObject(&window), m_window(window), m_list(list), m_menu(new QMenu(&window)) {
    build();
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
}

void BotListMenu::build() {
    frmMain* w = &m_window;
    m_menu->addAction(QStringLiteral("&View Chat"), w, &frmMain::ViewChat);
    m_menu->addAction(QStringLiteral("Filter Console &by This Bot"), w,
                      &frmMain::FilterConsoleByBot);
    m_menu->addSeparator();
    // The dialog's guard speaks first, even with no bot selected.
    auto onSelected = [w](void (*command)(Core&, int)) {
        return [w, command] {
            if (Commands::SetupDialogClosed(w->core()))
                command(w->core(), w->core().botAt(w->selectedRow()));
        };
    };
    m_menu->addAction(QStringLiteral("&Connect"), w, onSelected(&Commands::ConnectOne));
    m_menu->addAction(QStringLiteral("&Disconnect"), w, onSelected(&Commands::DisconnectOne));
    m_menu->addAction(QStringLiteral("&Reconnect"), w, onSelected(&Commands::ReconnectOne));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Con&figure"), w,
                      [w] { w->config()->Configure(w->selectedRow()); });
    QAction* del = m_menu->addAction(QStringLiteral("De&lete"), w, &frmMain::DeleteSelected);
    // Shown in the menu; the key itself is taken by the list (keyOnList), so
    // Delete typed in the send box stays an edit.
    del->setShortcut(QKeySequence::Delete);
    del->setShortcutContext(Qt::WidgetShortcut);
}

void BotListMenu::popupAtSelectedRow() {
    // At the row the keyboard is on, as the mouse would open it there.
    const int row = m_window.selectedRow();
    QRect at = row ? m_list->visualRect(m_list->model()->index(row - 1, 1)) : QRect();
    if (!at.isValid() || !m_list->viewport()->rect().intersects(at))
        at = QRect(QPoint(0, 0), QSize(1, 1));
    const QPoint where = m_list->viewport()->mapToGlobal(at.bottomLeft());
    // Once the key that asked for it is handled: a menu opened in the middle
    // of a key press misses the keys that follow.
    QTimer::singleShot(0, m_menu, [this, where] {
        m_menu->popup(where);
        if (!m_menu->activeAction() && !m_menu->actions().isEmpty())
            m_menu->setActiveAction(m_menu->actions().first());
    });
}

bool BotListMenu::keyOnList(QEvent* event) {
    // While a pop-up menu is open its keys are its own, though the list
    // still has the keyboard's focus underneath it.
    if (QApplication::activePopupWidget())
        return false;
    if (event->type() == QEvent::ContextMenu) {
        auto* ce = static_cast<QContextMenuEvent*>(event);
        if (ce->reason() == QContextMenuEvent::Mouse)
            return false; // the mouse's pop-up opens on the button's release
        popupAtSelectedRow();
        return true;
    }
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
    enum { None, Show, Delete, Popup } what = None;
    if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) && mods == Qt::NoModifier)
        what = Show;
    else if (ke->key() == Qt::Key_Delete && mods == Qt::NoModifier)
        what = Delete;
    else if ((ke->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
             (ke->key() == Qt::Key_F10 && mods == Qt::ShiftModifier))
        what = Popup;
    if (what == None)
        return false;
    ke->accept();
    if (event->type() == QEvent::ShortcutOverride)
        return true; // the key press follows, to the list
    if (what == Show)
        m_window.ViewChat();
    else if (what == Delete)
        m_window.DeleteSelected();
    else
        popupAtSelectedRow();
    return true;
}

bool BotListMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list)
        return keyOnList(event);
    if (watched != m_list->viewport())
        return false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton)
            m_menu->popup(me->globalPosition().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The press before it has already selected the row under the pointer.
        if (me->button() == Qt::LeftButton)
            m_window.showSelectedPluginWindow();
    }
    return false;
}
