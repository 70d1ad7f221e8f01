#include "LumettaWindow.h"

#include "ChatForm.h"
#include "ChatPanes.h"
#include "HostLink.h"
#include "Remembered.h"
#include "WindowSight.h"

#include <platform/Text.h>
#include <uisupport/Placement.h>
#include <uisupport/TextPaneTools.h>

#include <QBackingStore>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <vector>

namespace Lumetta {

namespace {

// Places are kept in twips, 15 to the pixel at 96 dots per inch.
int Px(int twips, qreal scale) {
    return qRound(twips / 15.0 * scale);
}

QRect Place(int left, int top, int width, int height, qreal scale) {
    return QRect(Px(left, scale), Px(top, scale), Px(width, scale), Px(height, scale));
}

// Only the chat window's own colours; buttons, frames and scroll bars keep
// the shades of the host's look.
QPalette WhiteOnBlack(QPalette palette) {
    for (auto role : {QPalette::Base, QPalette::Window})
        palette.setColor(role, Qt::black);
    for (auto role : {QPalette::Text, QPalette::WindowText})
        palette.setColor(role, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x30, 0x30, 0x60));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

} // namespace

QFont LumettaWindow::PaneFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

LumettaWindow::LumettaWindow(ChatForm& form) : m_form(form) {
    setWindowTitle(Caption(m_form.botName()));
    const QScreen* screen = this->screen();
    m_scale = screen ? screen->logicalDotsPerInch() / 96.0 : 1.0;
    const QFont font = PaneFont();
    // White on black over the whole window, whatever its size. Frames, menus
    // and scroll bars follow the host's look.
    setPalette(WhiteOnBlack(palette()));
    setAutoFillBackground(true);

    buildSettingsMenu();

    // The controls are placed by hand (placeControls), from the design's
    // places in twips: at the design size exactly there, and as the window
    // grows the pane takes the width and the pane and the list the height.
    m_client = new QWidget(this);
    m_client->setMinimumSize(Px(kMinWidth, m_scale), Px(kMinHeight, m_scale));
    m_client->installEventFilter(this);
    setCentralWidget(m_client);

    buildPane(font);
    buildTitle(font);
    buildChannelList(m_client, font);

    txtSendBNET = new QComboBox(m_client);
    txtSendBNET->setObjectName(QStringLiteral("txtSendBNET"));
    txtSendBNET->setEditable(true);
    // An edit line, not a list: what is sent is never kept as an entry.
    txtSendBNET->setInsertPolicy(QComboBox::NoInsert);
    txtSendBNET->setFont(font);
    // Keys typed into the box reach the combo box, which hands them to its
    // line itself; Enter is taken at the combo box and goes no further, or the
    // combo box would hand an unhandled Enter back and send the line twice.
    // The line gets the same filter for keys sent to it directly.
    txtSendBNET->installEventFilter(this);
    txtSendBNET->lineEdit()->installEventFilter(this);

    // A place the window was moved or sized to is kept once it has stayed
    // there a moment, and at once when the window is hidden.
    m_placeTimer.setSingleShot(true);
    m_placeTimer.setInterval(kPlaceSettleMs);
    connect(&m_placeTimer, &QTimer::timeout, this, &LumettaWindow::placeTimerFired);

    // The design's client area, with the menu bar above it.
    resize(Px(kDesignWidth, m_scale), Px(kDesignHeight, m_scale) + menuBar()->sizeHint().height());
    placeControls();
}

QString LumettaWindow::Caption(const QString& botName) {
    const QString caption = QStringLiteral("Lumetta Plugin");
    return botName.isEmpty() ? caption : caption + QStringLiteral(" - ") + botName;
}

void LumettaWindow::setBotName(const QString& name) {
    setWindowTitle(Caption(name));
}

void LumettaWindow::placeControls() {
    // The design: an 11070 x 6675 client area; the user list 2775 wide at the
    // right, the send box 315 high along the bottom, overlapping their
    // neighbours by one pixel as they were drawn.
    const int W = qMax(kMinWidth, qRound(m_client->width() * 15.0 / m_scale));
    const int H = qMax(kMinHeight, qRound(m_client->height() * 15.0 / m_scale));
    const int listLeft = W - 2790;
    rtbChat->setGeometry(Place(0, 0, listLeft + 15, H - 300, m_scale));
    txtChannelInfo->setGeometry(Place(listLeft, 0, 2775, 345, m_scale));
    lstChannel->setGeometry(Place(listLeft, 360, 2775, H - 675, m_scale));
    txtSendBNET->setGeometry(Place(0, H - 315, W - 15, 315, m_scale));
}

void LumettaWindow::buildSettingsMenu() {
    // Alt+S opens it, rather than typing an "s" into the send box.
    auto* settings = menuBar()->addMenu(QStringLiteral("&Settings"));
    settings->setObjectName(QStringLiteral("mnuSettings"));
    mnuFlags = settings->addAction(QStringLiteral("Show &Flag Updates"));
    mnuFlags->setObjectName(QStringLiteral("mnuFlags"));
    mnuFlags->setCheckable(true);
    mnuFlags->setChecked(m_form.showFlags());
    connect(mnuFlags, &QAction::toggled, this, [this](bool on) {
        m_form.setShowFlags(on);
        Remembered::SaveToggles(m_form);
    });
    mnuJL = settings->addAction(QStringLiteral("Show &Join/Leave"));
    mnuJL->setObjectName(QStringLiteral("mnuJL"));
    mnuJL->setCheckable(true);
    mnuJL->setChecked(m_form.showJoinLeave());
    connect(mnuJL, &QAction::toggled, this, [this](bool on) {
        m_form.setShowJoinLeave(on);
        Remembered::SaveToggles(m_form);
    });
}

void LumettaWindow::buildPane(const QFont& font) {
    rtbChat = new QTextEdit(m_client);
    rtbChat->setObjectName(QStringLiteral("rtbChat"));
    rtbChat->setReadOnly(true);
    rtbChat->setAcceptRichText(false);
    rtbChat->setUndoRedoEnabled(false);
    rtbChat->setFont(font);
    rtbChat->setDocument(m_form.document());
    ChatForm* chat = &m_form;
    TextPaneTools::Install(rtbChat, {[chat] { chat->clearPane(); },
                                     [chat] {
                                         const QString name = chat->botName();
                                         return (name.isEmpty() ? QStringLiteral("chat")
                                                                : name + QStringLiteral("-chat")) +
                                                QStringLiteral(".txt");
                                     }});
}

void LumettaWindow::buildTitle(const QFont& font) {
    txtChannelInfo = new QLabel(m_client);
    txtChannelInfo->setObjectName(QStringLiteral("txtChannelInfo"));
    QFont bold = font;
    bold.setBold(true);
    txtChannelInfo->setFont(bold);
    txtChannelInfo->setAlignment(Qt::AlignCenter);
    txtChannelInfo->setFrameStyle(QFrame::Box | QFrame::Plain);
    txtChannelInfo->setLineWidth(1);
    txtChannelInfo->setTextFormat(Qt::PlainText);
    txtChannelInfo->setAutoFillBackground(true);
    txtChannelInfo->setText(m_form.title());
}

void LumettaWindow::buildChannelList(QWidget* client, const QFont& font) {
    lstChannel = new QTreeView(client);
    lstChannel->setObjectName(QStringLiteral("lstChannel"));
    lstChannel->setFont(font);
    lstChannel->setRootIsDecorated(false);
    lstChannel->setItemsExpandable(false);
    lstChannel->setHeaderHidden(true);
    lstChannel->setSelectionMode(QAbstractItemView::SingleSelection);
    lstChannel->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstChannel->setIconSize(QSize(34, 18));
    lstChannel->setModel(m_form.users());
    lstChannel->setGeometry(Place(8280, 360, 2775, 6000, m_scale));
    const int lagWidth = 34 + 8;
    lstChannel->header()->setStretchLastSection(false);
    lstChannel->header()->resizeSection(1, lagWidth);
    lstChannel->header()->resizeSection(0, lstChannel->viewport()->width() - lagWidth -
                                               lstChannel->frameWidth() * 2);
    lstChannel->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lstChannel->header()->setSectionResizeMode(1, QHeaderView::Fixed);
}

LumettaWindow::~LumettaWindow() {
    WindowSight::Forget(this);
    // The document belongs to the form and outlives the pane.
    if (rtbChat)
        rtbChat->setDocument(nullptr);
}

qint16 LumettaWindow::GetBotID() const {
    return m_form.GetBotID();
}

void LumettaWindow::scrollToEnd() {
    // Once per pass of the event loop, not once per line: finding the end
    // means laying out the pane, and a flood brings many lines per pass.
    if (m_scrollPending || !isVisible())
        return;
    m_scrollPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_scrollPending = false;
            QScrollBar* bar = rtbChat->verticalScrollBar();
            bar->setValue(bar->maximum());
        },
        Qt::QueuedConnection);
}

void LumettaWindow::focusSendBox() {
    txtSendBNET->setFocus(Qt::OtherFocusReason);
}

void LumettaWindow::showTitle(const QString& title) {
    txtChannelInfo->setText(title);
}

bool LumettaWindow::eventFilter(QObject* watched, QEvent* event) {
    // The client area's events come while its controls are still being made.
    if (!txtSendBNET)
        return QMainWindow::eventFilter(watched, event);
    if (watched == m_client && event->type() == QEvent::Resize) {
        placeControls();
        return false;
    }
    if ((watched == txtSendBNET || watched == txtSendBNET->lineEdit()) &&
        event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            sendLine();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void LumettaWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    notePlace();
}

void LumettaWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    notePlace();
}

bool LumettaWindow::event(QEvent* event) {
    if (event->type() == WindowSight::Changed::Type()) {
        m_sightHeard = true;
        setObscured(static_cast<WindowSight::Changed*>(event)->covered());
        return true;
    }
    return QMainWindow::event(event);
}

void LumettaWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        m_sightHeard = false;
        setObscured(WindowSight::Watch(this));
        // Should the server never tell, the window is not left blank.
        if (m_obscured)
            waitForSight();
    }
    // Where the program put the window, and where the window manager then
    // set it, is no place the person chose: it is taken as it stands once
    // the window has settled, and only a change after that is kept.
    m_settled = false;
    m_placeTimer.start();
}

void LumettaWindow::waitForSight() {
    // A window manager busy with thousands of new windows takes its time to
    // put each on screen; until it has, nobody sees it. Once it is there and
    // the server has still said nothing, it counts as seen. One timer looks
    // at all the windows waiting, rather than a timer of each.
    static std::vector<QPointer<LumettaWindow>> waiting;
    static QTimer* timer = [] {
        auto* t = new QTimer(QCoreApplication::instance());
        t->setInterval(kSightWaitMs);
        QObject::connect(t, &QTimer::timeout, t, [t] {
            std::vector<QPointer<LumettaWindow>> still;
            for (const QPointer<LumettaWindow>& w : waiting) {
                if (!w || w->m_sightHeard || !w->m_obscured || !w->isVisible())
                    continue;
                if (w->windowHandle() && w->windowHandle()->isExposed())
                    w->setObscured(false);
                else
                    still.push_back(w);
            }
            waiting.swap(still);
            if (waiting.empty())
                t->stop();
        });
        return t;
    }();
    waiting.push_back(this);
    if (!timer->isActive())
        timer->start();
}

void LumettaWindow::setObscured(bool covered) {
    if (covered == m_obscured)
        return;
    m_obscured = covered;
    if (covered) {
        // Nothing is painted that nobody sees, and the picture of the window
        // (megabytes for a chat window) is given back until it is seen again,
        // when the whole window is painted afresh.
        setUpdatesEnabled(false);
        if (QBackingStore* store = backingStore())
            store->resize(QSize(1, 1));
        return;
    }
    setUpdatesEnabled(true);
    // What waited is laid out and painted now.
    m_form.flush();
}

void LumettaWindow::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        setObscured(false);
    if (m_settled && m_placeTimer.isActive())
        savePlace();
    m_placeTimer.stop();
    QMainWindow::hideEvent(event);
    ChatPanes::FormHidden(&m_form);
}

bool LumettaWindow::normalState() const {
    return !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

void LumettaWindow::notePlace() {
    // A maximised or minimised window comes back to its last ordinary place.
    if (!isVisible() || !normalState())
        return;
    m_place = Placement::GeometryText(this);
    if (!m_settled)
        return;
    if (m_place != m_savedPlace)
        m_placeTimer.start();
    else
        m_placeTimer.stop();
}

void LumettaWindow::placeTimerFired() {
    if (m_settled) {
        savePlace();
        return;
    }
    m_settled = true;
    if (isVisible() && normalState())
        m_place = Placement::GeometryText(this);
    m_savedPlace = m_place;
}

void LumettaWindow::savePlace() {
    m_placeTimer.stop();
    if (m_place.isEmpty() || m_place == m_savedPlace)
        return;
    Remembered::SavePlace(m_place, m_form.GetBotID());
    m_savedPlace = m_place;
}

void LumettaWindow::dropPendingPlace() {
    m_placeTimer.stop();
    m_settled = false;
}

void LumettaWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void LumettaWindow::sendLine() {
    const QString text = txtSendBNET->currentText();
    const qint16 botId = m_form.GetBotID();
    if (text == QLatin1String("test"))
        HostLink::WriteConsole("Hello, this is a test.", botId);
    HostLink::SendText(platform::EncodeText(text), botId);
    txtSendBNET->clearEditText();
}

} // namespace Lumetta
