#include "frmMain.h"

#include "ClientIcons.h"
#include "ConsoleView.h"
#include "frmConfig.h"
#include "modTray.h"
#include "uisupport/Look.h"
#include "uisupport/Twips.h"

#include "connection/ConnectPath.h"
#include "connection/Disconnect.h"
#include "connection/modBNET.h"
#include "plugins/PluginObject.h"
#include "program/AddDelete.h"
#include "program/Commands.h"
#include "program/Core.h"
#include "program/Startup.h"

#include <platform/Text.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTcpSocket>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

namespace {

QVariant clientIcon(int number) {
    return QVariant(ClientIcons::ClientIcon(number));
}

// Below this inner height (a minimised or very low window) the controls stay put.
constexpr int kMinLayoutHeight = 2000;

} // namespace

frmMain::frmMain(Core& core, QWidget* parent) : QMainWindow(parent), m_core(&core) {
    m_core->botList.setIconProvider(&clientIcon);
    // The program applies it before start-up, so the plugins' windows share
    // it; a window built over a core of its own (a test's) applies it here.
    Look::Apply(ClientIcons::WindowIcon());
    // The run ends by Shutdown alone: the plugins' windows only hide when
    // closed, and a main window in the tray is hidden too, so the last window
    // to close is no sign of anything.
    QApplication::setQuitOnLastWindowClosed(false);
    setWindowTitle(QStringLiteral("Quorvil"));
    setWindowIcon(ClientIcons::WindowIcon());
    buildControls();
    buildMenus();
    resize(Twips::toPixels(this, 8085),
           Twips::toPixels(this, 4995) + menuBar()->sizeHint().height());

    m_config = new frmConfig(*m_core, this);
    m_tray = new modTray(*m_core, this);
    connect(m_tray, &modTray::exitChosen, this, &frmMain::Shutdown);

    setWindowTitle(Startup::Caption());
    // Start-up has read the program's settings the dialog's lists come from.
    m_config->LoadSettings();
}

frmMain::~frmMain() {
    // Everything that points into the core goes before it.
    if (m_config) {
        AddDelete::CancelAdd(*m_core);
        delete m_config;
    }
    delete m_tray;
    m_botlist = nullptr; // its viewport still sends events while the list is half destroyed
    delete m_inner;
}

void frmMain::buildControls() {
    m_inner = new QWidget(this);
    m_inner->setObjectName(QStringLiteral("inner"));
    m_inner->installEventFilter(this);
    setCentralWidget(m_inner);

    m_toolbar = new QToolBar(m_inner);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toolbar->setMovable(false);

    m_tabStrip = new QWidget(m_inner);
    m_tabStrip->setObjectName(QStringLiteral("SSTab1"));
    m_tabBar = new QTabBar(m_tabStrip);
    m_tabBar->addTab(QStringLiteral("C&onsole"));
    m_tabBar->addTab(QStringLiteral("Bo&t List"));
    m_tabBar->setDrawBase(false);

    m_rtbCon = new ConsoleView(m_core->console, m_tabStrip);

    m_txtSend = new QLineEdit(m_tabStrip);
    m_txtSend->setMaxLength(150);
    m_btnSend = new QPushButton(QStringLiteral("Send"), m_tabStrip);
    m_btnSend->setDefault(true);
    connect(m_txtSend, &QLineEdit::returnPressed, this, &frmMain::Send);
    // Send is the window's default button: Enter sends from anywhere in the window.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter)})
        connect(new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WindowShortcut),
                &QShortcut::activated, this, &frmMain::Send);
    connect(m_btnSend, &QPushButton::clicked, this, &frmMain::Send);

    m_botlist = new QTreeView(m_tabStrip);
    m_botlist->setRootIsDecorated(false);
    m_botlist->setUniformRowHeights(true); // one-line rows: no measuring a row per status change
    m_botlist->setModel(&m_core->botList);
    m_botlist->setIconSize(QSize(28, 14));
    m_botlist->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_botlist->setSelectionMode(QAbstractItemView::SingleSelection);
    m_botlist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {600, 1201, 1440, 1400, 1700, 1421};
    for (int c = 0; c < 6; ++c)
        m_botlist->header()->resizeSection(c, Twips::toPixels(this, widths[c]));
    m_botlist->viewport()->installEventFilter(this);

    // Design places, kept until the first layout with room for them.
    Twips::place(m_toolbar, 0, 0, 8085, 420);
    Twips::place(m_tabStrip, 0, 420, 8085, 4575);
    Twips::place(m_rtbCon, 120, 480, 7815, 3495);
    Twips::place(m_txtSend, 120, 4080, 6615, 315);
    Twips::place(m_btnSend, 6840, 4080, 1070, 300);
    Twips::place(m_botlist, 120, 480, 7815, 3930);
    m_tabBar->setGeometry(0, 0, m_tabBar->sizeHint().width(), m_tabBar->sizeHint().height());

    connect(m_tabBar, &QTabBar::currentChanged, this, &frmMain::showTab);
    showTab(0);
}

void frmMain::buildMenus() {
    auto* addBot =
        new QAction(QIcon(ClientIcons::ToolbarPicture(3)), QStringLiteral("Add Bot"), this);
    auto* connectAll =
        new QAction(QIcon(ClientIcons::ToolbarPicture(1)), QStringLiteral("Connect All"), this);
    auto* disconnectAll =
        new QAction(QIcon(ClientIcons::ToolbarPicture(2)), QStringLiteral("Disconnect All"), this);
    connect(addBot, &QAction::triggered, this, [this] { m_config->AddBot(); });
    connect(connectAll, &QAction::triggered, this,
            [this] { ConnectPath::ConnectAll(m_core->net); });
    connect(disconnectAll, &QAction::triggered, this,
            [this] { Disconnect::DisconnectAll(m_core->net); });

    m_toolbar->addSeparator();
    m_toolbar->addAction(connectAll);
    m_toolbar->addAction(disconnectAll);
    m_toolbar->addSeparator();
    m_toolbar->addAction(addBot);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(addBot);
    file->addSeparator();
    file->addAction(connectAll);
    file->addAction(disconnectAll);
    file->addSeparator();
    file->addAction(QStringLiteral("Exit"), this, &frmMain::Shutdown);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("Settings"));
    QAction* autoConnect = settings->addAction(QStringLiteral("Auto Connect"));
    autoConnect->setCheckable(true);
    connect(autoConnect, &QAction::toggled, this,
            [this](bool on) { Disconnect::SetAutoConnect(m_core->net, on); });
    m_minimizeToTray = settings->addAction(QStringLiteral("Minimize to Tray"));
    m_minimizeToTray->setCheckable(true);
    m_minimizeToTray->setChecked(true);

    m_popup = new QMenu(this);
    m_popup->addAction(QStringLiteral("View Chat"), this, &frmMain::ViewChat);
    m_popup->addSeparator();
    m_popup->addAction(QStringLiteral("Connect"), this,
                       [this] { ConnectPath::Connect(m_core->net, selectedRow()); });
    m_popup->addAction(QStringLiteral("Disconnect"), this,
                       [this] { Disconnect::DisconnectCommand(m_core->net, selectedRow()); });
    m_popup->addAction(QStringLiteral("Reconnect"), this,
                       [this] { Disconnect::Reconnect(m_core->net, selectedRow()); });
    m_popup->addSeparator();
    m_popup->addAction(QStringLiteral("Configure"), this,
                       [this] { m_config->Configure(selectedRow()); });
    m_popup->addAction(QStringLiteral("Delete"), this,
                       [this] { AddDelete::DeleteBot(*m_core, selectedRow()); });
}

QAction* frmMain::action(const QString& caption) const {
    QList<QMenu*> menus = menuBar()->findChildren<QMenu*>();
    menus.append(m_popup);
    for (QMenu* m : menus)
        for (QAction* a : m->actions())
            if (a->text() == caption)
                return a;
    return nullptr;
}

int frmMain::selectedRow() const {
    const QModelIndexList rows = m_botlist->selectionModel()->selectedRows();
    return rows.isEmpty() ? 0 : rows.first().row() + 1;
}

void frmMain::selectRow(int row) {
    m_botlist->selectionModel()->clearSelection();
    if (row >= 1 && row <= m_core->rowCount())
        m_botlist->selectionModel()->select(m_core->botList.index(row - 1, 0),
                                            QItemSelectionModel::ClearAndSelect |
                                                QItemSelectionModel::Rows);
}

void frmMain::showTab(int index) {
    m_rtbCon->setVisible(index == 0);
    m_txtSend->setVisible(index == 0);
    m_btnSend->setVisible(index == 0);
    m_botlist->setVisible(index == 1);
}

void frmMain::showSelectedPluginWindow() {
    if (m_core->rowCount() < 1)
        return;
    const int botId = m_core->botAt(selectedRow());
    if (!botId)
        return;
    if (const auto plugin = m_core->plugin(botId)) {
        qint16 id = qint16(botId);
        plugin->ShowDialog(id);
    }
}

void frmMain::ViewChat() {
    if (!ConnectPath::ConfigWindowGuard(m_core->net))
        return;
    showSelectedPluginWindow();
}

void frmMain::Send() {
    if (!Commands::SendToAll(*m_core, m_txtSend->text()))
        return;
    m_txtSend->clear();
    m_txtSend->setFocus();
}

void frmMain::layoutControls() {
    const int W = Twips::fromPixels(this, m_inner->width());
    const int H = Twips::fromPixels(this, m_inner->height());
    if (H < kMinLayoutHeight)
        return;
    // A very narrow window would give negative widths; such boxes shrink to nothing instead.
    auto w = [](int twips) { return std::max(0, twips); };
    Twips::place(m_toolbar, 0, 0, w(W), 420);
    Twips::place(m_tabStrip, 0, 420, w(W), H - 420);
    Twips::place(m_txtSend, 120, H - 920, w(W - 1450), 315);
    Twips::place(m_btnSend, std::max(120, W - 1220), H - 920, 1070, 300);
    Twips::place(m_botlist, 120, 480, w(W - 240), H - 1080);
    Twips::place(m_rtbCon, 120, 480, w(W - 240), H - 1500);
    m_tabBar->setGeometry(0, 0, std::min(m_tabBar->sizeHint().width(), m_tabStrip->width()),
                          m_tabBar->sizeHint().height());
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (m_minimizeToTray->isChecked() && isMinimized() && modTray::available()) {
        // Hidden once the state change has been handled, or the platform undoes it.
        QTimer::singleShot(0, m_tray, &modTray::sendToTray);
        return;
    }
    m_tray->removeIcon();
    layoutControls();
}

void frmMain::closeEvent(QCloseEvent* event) {
    event->accept();
    Shutdown();
}

void frmMain::Shutdown() {
    // The close box, File and the tray can all arrive while an earlier one is
    // still on its way out (a message box lets events through).
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    if (m_config && m_config->isVisible())
        m_config->cmdCancel_Click();
    m_tray->removeIcon();
    // Nothing of the program stays on screen while the run ends, the plugins'
    // windows included; their sockets close as the core goes.
    for (QWidget* w : QApplication::topLevelWidgets())
        w->hide();
    // Every event loop returns, a message box's as well as the main one.
    QCoreApplication::exit(0);
}

QWidget* frmMain::messageParent() {
    // A message of the setup dialog belongs over the dialog.
    if (m_config && m_config->isVisible())
        return m_config;
    return isVisible() ? this : nullptr;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_inner && event->type() == QEvent::Resize && m_botlist) {
        if (m_tray)
            m_tray->removeIcon();
        layoutControls();
    } else if (m_botlist && watched == m_botlist->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() == Qt::RightButton)
                m_popup->popup(me->globalPosition().toPoint());
        } else if (event->type() == QEvent::MouseButtonDblClick) {
            auto* me = static_cast<QMouseEvent*>(event);
            // The press before it has already selected the row under the pointer.
            if (me->button() == Qt::LeftButton)
                showSelectedPluginWindow();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
