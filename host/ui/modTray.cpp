#include "modTray.h"

#include "program/Commands.h"
#include "program/Core.h"

#include <platform/Text.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

namespace {
// The tooltip field holds 64 characters with its terminating NUL.
constexpr int kTooltipLength = 63;

// A bot's name as a menu item shows it: an "&" in it is a letter, not the
// mark of an access key.
QString menuText(const QByteArray& name) {
    return platform::DecodeText(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
constexpr int kBalloonMs = 5000;
} // namespace

modTray::modTray(Core& core, QMainWindow* window)
    : QObject(window), m_core(core), m_window(window), m_menu(std::make_unique<QMenu>()) {
    m_separator = m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("E&xit")), &QAction::triggered, this,
            &modTray::exitChosen);
    for (const auto& item : core.tray.items())
        addItem(item.first);
    connect(&core.tray, &TrayItems::created, this, &modTray::addItem);
    connect(&core.tray, &TrayItems::removed, this, &modTray::removeItem);
    connect(&core.tray, &TrayItems::captionChanged, this, &modTray::updateCaption);
}

modTray::~modTray() {
    removeIcon();
}

bool modTray::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void modTray::addItem(int botId) {
    // Bot items in BotId order, whatever their number, before the separator and "Exit".
    const auto next = m_items.upper_bound(botId);
    QAction* before = next == m_items.end() ? m_separator : next->second;
    auto* a = new QAction(menuText(m_core.tray.caption(botId)), m_menu.get());
    a->setData(botId);
    connect(a, &QAction::triggered, this, [this, botId] { botItemChosen(botId); });
    m_menu->insertAction(before, a);
    m_items[botId] = a;
}

void modTray::removeItem(int botId) {
    auto it = m_items.find(botId);
    if (it == m_items.end())
        return;
    delete it->second;
    m_items.erase(it);
}

void modTray::updateCaption(int botId) {
    auto it = m_items.find(botId);
    if (it != m_items.end())
        it->second->setText(menuText(m_core.tray.caption(botId)));
}

void modTray::botItemChosen(int botId) {
    if (!Commands::SetupDialogClosed(m_core))
        return;
    QSet<QWidget*> shownBefore;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            shownBefore.insert(w);
    QByteArray pluginName;
    if (!Commands::ShowBotWindow(m_core, botId, &pluginName) ||
        !PluginWindowShown(botId, shownBefore))
        sayNoWindow(botId, pluginName);
}

bool modTray::PluginWindowShown(int botId, const QSet<QWidget*>& shownBefore) {
    // A window that came up, or the bot's own window that was up already and
    // was only brought forward (a chat window carries its bot's BotID).
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || qobject_cast<QMenu*>(w))
            continue;
        if (!shownBefore.contains(w))
            return true;
        const QVariant owner = w->property("BotID");
        if (owner.isValid() && owner.toInt() == botId)
            return true;
    }
    return false;
}

void modTray::sayNoWindow(int botId, const QByteArray& pluginName) {
    const QByteArray line = Commands::SayNoWindow(m_core, botId, pluginName);
    if (iconShown())
        m_icon->showMessage(QStringLiteral("Quorvil"), platform::DecodeLine(line),
                            QSystemTrayIcon::Information, kBalloonMs);
}

void modTray::sendToTray() {
    // A window manager places a window that is mapped again as it likes:
    // where the window was is kept here for its way back.
    m_place = QRect(m_window->pos(), m_window->size());
    m_window->hide();
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason why) {
                    if (why == QSystemTrayIcon::DoubleClick)
                        restoreWindow();
                    else if (why == QSystemTrayIcon::Context)
                        m_menu->popup(QCursor::pos());
                });
    }
    m_icon->setIcon(m_window->windowIcon());
    m_icon->setToolTip(m_window->windowTitle().left(kTooltipLength));
    m_icon->show();
}

void modTray::removeIcon() {
    if (m_icon)
        m_icon->hide();
}

bool modTray::iconShown() const {
    return m_icon && m_icon->isVisible();
}

void modTray::restoreWindow() {
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    const bool placed = m_place.isValid() && !m_window->isMaximized();
    if (placed) {
        m_window->resize(m_place.size());
        m_window->move(m_place.topLeft());
    }
    m_window->showNormal();
    // Asked again once it is on the screen: a window manager may place a
    // window that comes back as it places a new one.
    if (placed && m_window->windowHandle()) {
        m_returning = 3; // tries: the window manager may place it after it shows
        m_window->windowHandle()->installEventFilter(this);
        m_window->installEventFilter(this);
        QTimer::singleShot(2000, this, [this] { stopReturning(); });
    }
    m_window->raise();
    m_window->activateWindow();
}

bool modTray::eventFilter(QObject* watched, QEvent* event) {
    // On the screen, or moved by the window manager: back to its place.
    const bool shown = watched == m_window->windowHandle() && event->type() == QEvent::Expose &&
                       m_window->windowHandle()->isExposed();
    const bool moved = watched == m_window && event->type() == QEvent::Move;
    if (m_returning > 0 && (shown || moved)) {
        if (m_window->pos() == m_place.topLeft() && moved) {
            stopReturning();
        } else if (shown || m_window->pos() != m_place.topLeft()) {
            --m_returning;
            m_window->move(m_place.topLeft());
        }
    }
    return QObject::eventFilter(watched, event);
}

void modTray::stopReturning() {
    m_returning = 0;
    if (m_window->windowHandle())
        m_window->windowHandle()->removeEventFilter(this);
    m_window->removeEventFilter(this);
}
