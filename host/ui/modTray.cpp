#include "modTray.h"

#include "connection/ConnectPath.h"
#include "plugins/PluginObject.h"
#include "registry/Core.h"

#include <platform/Text.h>

#include <QCursor>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// The tooltip field holds 64 characters with its terminating NUL.
constexpr int kTooltipLength = 63;
} // namespace

modTray::modTray(Core& core, QMainWindow* window)
    : QObject(window), m_core(core), m_window(window), m_menu(std::make_unique<QMenu>()) {
    rebuildMenu();
    connect(&core.tray, &TrayItems::changed, this, &modTray::rebuildMenu);
}

modTray::~modTray() {
    removeIcon();
}

bool modTray::available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void modTray::rebuildMenu() {
    m_menu->clear();
    // Bot items come first whatever their BotId; the separator and "Exit" always close the menu.
    for (const auto& [botId, caption] : m_core.tray.items()) {
        const int id = botId;
        QAction* a = m_menu->addAction(platform::DecodeText(caption));
        a->setData(id);
        connect(a, &QAction::triggered, this, [this, id] { botItemChosen(id); });
    }
    m_menu->addSeparator();
    connect(m_menu->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
            &modTray::exitChosen);
}

void modTray::botItemChosen(int botId) {
    if (!ConnectPath::ConfigWindowGuard(m_core))
        return;
    if (const auto plugin = m_core.plugin(botId)) {
        qint16 id = qint16(botId);
        plugin->ShowDialog(id);
    }
}

void modTray::sendToTray() {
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
    m_window->showNormal();
    m_window->activateWindow();
}
