#include "frmMain.h"

#include "ClientIcons.h"
#include "WidgetDoor.h"

#include "registry/Core.h"
#include "registry/Startup.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

QVariant clientIcon(int number) {
    return QVariant(ClientIcons::ClientIcon(number));
}

} // namespace

frmMain::frmMain(const QString& programFolder, QWidget* parent) : QMainWindow(parent) {
    m_door = std::make_unique<WidgetDoor>(this);
    m_core = std::make_unique<Core>(programFolder, m_door.get());
    m_core->botList.setIconProvider(&clientIcon);

    setWindowTitle(QStringLiteral("Quorvil"));
    setWindowIcon(ClientIcons::WindowIcon());
    setStyleSheet(QStringLiteral("QMainWindow, QTabWidget::pane, QWidget#page { background: black; "
                                 "color: white; }"));
    resize(8085 / 15, 4995 / 15);

    m_tabs = new QTabWidget(this);
    auto* consolePage = new QWidget;
    consolePage->setObjectName(QStringLiteral("page"));
    auto* listPage = new QWidget;
    listPage->setObjectName(QStringLiteral("page"));

    m_rtbCon = new QTextEdit(consolePage);
    m_rtbCon->setReadOnly(true);
    m_rtbCon->setDocument(m_core->console.document());
    m_rtbCon->setStyleSheet(QStringLiteral("background: black; color: white;"));
    m_txtSend = new QLineEdit(consolePage);
    m_txtSend->setMaxLength(150);
    m_txtSend->setStyleSheet(QStringLiteral("background: black; color: white;"));
    m_btnSend = new QPushButton(QStringLiteral("Send"), consolePage);
    m_btnSend->setDefault(true);

    auto* consoleLayout = new QVBoxLayout(consolePage);
    consoleLayout->addWidget(m_rtbCon, 1);
    auto* sendRow = new QHBoxLayout;
    sendRow->addWidget(m_txtSend, 1);
    sendRow->addWidget(m_btnSend);
    consoleLayout->addLayout(sendRow);

    m_botlist = new QTreeView(listPage);
    m_botlist->setRootIsDecorated(false);
    m_botlist->setModel(&m_core->botList);
    m_botlist->setIconSize(QSize(28, 14));
    m_botlist->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_botlist->setStyleSheet(QStringLiteral("background: black; color: white;"));
    const int widths[] = {600, 1201, 1440, 1400, 1700, 1421};
    for (int c = 0; c < 6; ++c)
        m_botlist->header()->resizeSection(c, widths[c] / 15);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->addWidget(m_botlist);

    m_tabs->addTab(consolePage, QStringLiteral("C&onsole"));
    m_tabs->addTab(listPage, QStringLiteral("Bo&t List"));
    setCentralWidget(m_tabs);

    buildMenus();
    Startup::Startup(*m_core);
    setWindowTitle(Startup::Caption());
}

frmMain::~frmMain() = default;

void frmMain::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Exit"), qApp, &QApplication::quit);
}
