#include "frmMain.h"

#include "BotListMenu.h"
#include "ClientIcons.h"
#include "ConsoleView.h"
#include "HelpMenu.h"
#include "ProgramSettingsDialog.h"
#include "frmConfig.h"
#include "modTray.h"
#include "uisupport/Look.h"
#include "uisupport/Placement.h"
#include "uisupport/Twips.h"

#include "program/AddDelete.h"
#include "program/Commands.h"
#include "program/Core.h"
#include "program/RunningCopies.h"
#include "program/Startup.h"
#include "program/WindowHabits.h"

#include <platform/Text.h>

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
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
    setObjectName(QLatin1String(Placement::kMainWindowName));
    buildControls();
    buildMenus();
    HelpMenu::Add(this, *m_core); // last in the menu bar
    resize(Twips::toPixels(this, 8085),
           Twips::toPixels(this, 4995) + menuBar()->sizeHint().height());
    restoreRemembered();
    // Typing goes to the send box from the start.
    m_txtSend->setFocus(Qt::OtherFocusReason);

    m_config = new frmConfig(*m_core, this);

    // Settings > Program Settings; the setup dialog's lists follow it when it is closed.
    ProgramSettingsDialog::AddTo(this, *m_core, [this] {
        if (!m_config->isVisible())
            m_config->LoadSettings();
    });
    m_tray = new modTray(*m_core, this);
    connect(m_tray, &modTray::exitChosen, this, &frmMain::Shutdown);

    auto* copies = new RunningCopies(Startup::Caption(), m_core->programFolder, this);
    setWindowTitle(copies->caption());
    connect(copies, &RunningCopies::captionChanged, this, &QWidget::setWindowTitle);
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
    // The list's viewport still sends events while the list is half destroyed.
    delete m_listMenu;
    m_botlist = nullptr;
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
    // Send is the window's default button: Enter sends from anywhere in the
    // window. The key comes up from whichever control leaves it alone (the
    // send box itself passes it on), never from the window's pop-up menus or
    // the setup dialog, which take Enter themselves (see eventFilter).
    connect(m_btnSend, &QPushButton::clicked, this, &frmMain::Send);

    m_botlist = new QTreeView(m_tabStrip);
    m_botlist->setRootIsDecorated(false);
    m_botlist->setUniformRowHeights(true); // one-line rows: no measuring a row per status change
    m_botlist->setModel(&m_core->botList);
    m_botlist->setIconSize(QSize(28, 14));
    m_botlist->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Several rows at once for Delete (Shift and Ctrl with a click or the arrows).
    m_botlist->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_botlist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_botlist->setAllColumnsShowFocus(true); // the keyboard's mark runs along the whole row
    const int widths[] = {600, 1201, 1440, 1400, 1700, 1421};
    for (int c = 0; c < 6; ++c)
        m_botlist->header()->resizeSection(c, Twips::toPixels(this, widths[c]));
    m_listMenu = new BotListMenu(*this, m_botlist);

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
    // Access keys on every menu and item; the common commands have the
    // shortcuts of desktop programs, shown beside them in the menus.
    auto* addBot =
        new QAction(QIcon(ClientIcons::ToolbarPicture(3)), QStringLiteral("&Add Bot"), this);
    addBot->setShortcut(QKeySequence::New);
    auto* connectAll =
        new QAction(QIcon(ClientIcons::ToolbarPicture(1)), QStringLiteral("&Connect All"), this);
    connectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    auto* disconnectAll =
        new QAction(QIcon(ClientIcons::ToolbarPicture(2)), QStringLiteral("&Disconnect All"), this);
    disconnectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(addBot, &QAction::triggered, this, [this] { m_config->AddBot(); });
    connect(connectAll, &QAction::triggered, this, [this] { Commands::ConnectAll(*m_core); });
    connect(disconnectAll, &QAction::triggered, this, [this] { Commands::DisconnectAll(*m_core); });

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
    QAction* exit = file->addAction(QStringLiteral("E&xit"), this, &frmMain::Shutdown);
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // F10 opens the menu bar, as in other desktop programs.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this, [this] {
        const QList<QAction*> menus = menuBar()->actions();
        if (!menus.isEmpty()) {
            menuBar()->setFocus(Qt::ShortcutFocusReason);
            menuBar()->setActiveAction(menus.first());
        }
    });

    buildEditAndSettings();
}

void frmMain::buildEditAndSettings() {
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_undoDelete = edit->addAction(QStringLiteral("&Undo Delete"), this, &frmMain::UndoDelete);
    m_undoDelete->setShortcut(QKeySequence::Undo);
    m_undoDelete->setEnabled(false);

    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
    m_autoConnect = settings->addAction(QStringLiteral("&Auto Connect"));
    m_autoConnect->setCheckable(true);
    connect(m_autoConnect, &QAction::toggled, this,
            [this](bool on) { Commands::SetAutoConnect(*m_core, on); });
    m_minimizeToTray = settings->addAction(QStringLiteral("&Minimize to Tray"));
    m_minimizeToTray->setCheckable(true);
    m_minimizeToTray->setChecked(true);
    // Kept as soon as they change: a run that ends badly still keeps them.
    for (QAction* toggle : {m_autoConnect, m_minimizeToTray})
        connect(toggle, &QAction::triggered, this, &frmMain::rememberSettings);
}

QMenu* frmMain::popupMenu() const {
    return m_listMenu->menu();
}

QAction* frmMain::action(const QString& caption) const {
    QList<QMenu*> menus = menuBar()->findChildren<QMenu*>();
    menus.append(m_listMenu->menu());
    for (QMenu* m : menus)
        for (QAction* a : m->actions())
            if (shownText(a->text()) == caption)
                return a;
    return nullptr;
}

QString frmMain::shownText(QString caption) {
    // "&&" stands for one "&"; a single "&" only marks the access key.
    caption.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

int frmMain::selectedRow() const {
    const QItemSelectionModel* selection = m_botlist->selectionModel();
    const QModelIndex current = selection->currentIndex();
    if (current.isValid() && selection->isRowSelected(current.row(), QModelIndex()))
        return current.row() + 1;
    const QList<int> rows = selectedRows();
    return rows.isEmpty() ? 0 : rows.first();
}

QList<int> frmMain::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : m_botlist->selectionModel()->selectedRows())
        rows << i.row() + 1;
    std::sort(rows.begin(), rows.end());
    return rows;
}

void frmMain::selectRow(int row) {
    m_botlist->selectionModel()->clearSelection();
    if (row >= 1 && row <= m_core->rowCount())
        m_botlist->selectionModel()->setCurrentIndex(m_core->botList.index(row - 1, 0),
                                                     QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
}

void frmMain::showTab(int index) {
    m_rtbCon->setVisible(index == 0);
    m_txtSend->setVisible(index == 0);
    m_btnSend->setVisible(index == 0);
    m_botlist->setVisible(index == 1);
    // The keyboard goes with the page: to the send box, or to the list with
    // a row under its cursor, so that the arrows, Enter and Delete work at once.
    if (index == 0) {
        m_txtSend->setFocus(Qt::TabFocusReason);
    } else {
        if (!m_botlist->currentIndex().isValid() && m_core->rowCount() > 0)
            selectRow(1);
        m_botlist->setFocus(Qt::TabFocusReason);
    }
}

void frmMain::showSelectedPluginWindow() {
    if (m_core->rowCount() < 1)
        return;
    const int botId = m_core->botAt(selectedRow());
    if (!botId)
        return;
    Commands::ShowBotWindow(*m_core, botId);
}

void frmMain::ViewChat() {
    if (Commands::SetupDialogClosed(*m_core))
        showSelectedPluginWindow();
}

void frmMain::DeleteSelected() {
    if (!Commands::SetupDialogClosed(*m_core))
        return;
    const QList<int> rows = selectedRows();
    if (rows.isEmpty() || !m_core->ask(AddDelete::DeleteQuestion(*m_core, rows)))
        return;
    AddDelete::DeleteBots(*m_core, rows);
    m_undoDelete->setEnabled(AddDelete::CanUndo(*m_core));
}

void frmMain::UndoDelete() {
    AddDelete::UndoDelete(*m_core);
    m_undoDelete->setEnabled(AddDelete::CanUndo(*m_core));
}

void frmMain::FilterConsoleByBot() {
    const int botId = m_core->botAt(selectedRow());
    if (!botId)
        return;
    static_cast<ConsoleView*>(m_rtbCon)->showOnlyBot(botId,
                                                     platform::DecodeLine(m_core->nameOf(botId)));
    m_tabBar->setCurrentIndex(0);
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

void frmMain::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    notePlace();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    notePlace();
}

void frmMain::notePlace() {
    if (isVisible() &&
        !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        m_normalPlace = Placement::GeometryText(this);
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
    rememberSettings();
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

void frmMain::restoreRemembered() {
    const WindowHabits h = WindowHabits::Load(*m_core);
    if (h.place)
        Placement::RestoreGeometryText(this, *h.place);
    if (h.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
    for (int c = 0; c < h.columns.size(); ++c)
        if (h.columns[c] >= 0)
            m_botlist->header()->resizeSection(c, h.columns[c]);
    if (h.autoConnect)
        m_autoConnect->setChecked(*h.autoConnect);
    if (h.minimizeToTray)
        m_minimizeToTray->setChecked(*h.minimizeToTray);
}

void frmMain::rememberSettings() {
    WindowHabits h;
    for (int c = 0; c < WindowHabits::kColumns; ++c)
        h.columns.append(m_botlist->header()->sectionSize(c));
    h.maximized = isMaximized();
    // A window in the tray or maximised is kept at the place it comes back to.
    h.place = m_normalPlace.isEmpty() || (!h.maximized && isVisible())
                  ? Placement::GeometryText(this)
                  : m_normalPlace;
    h.autoConnect = m_autoConnect->isChecked();
    h.minimizeToTray = m_minimizeToTray->isChecked();
    h.save(*m_core);
}

QWidget* frmMain::messageParent() {
    // A message of the setup dialog belongs over the dialog.
    if (m_config && m_config->isVisible())
        return m_config;
    return isVisible() ? this : nullptr;
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_inner && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
            (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Send();
            return true;
        }
    }
    if (watched == m_inner && event->type() == QEvent::Resize && m_botlist) {
        if (m_tray)
            m_tray->removeIcon();
        layoutControls();
    }
    return QMainWindow::eventFilter(watched, event);
}
