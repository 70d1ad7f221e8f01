#include "ChatForm.h"

#include "LumettaWindow.h"
#include "PaneBatches.h"
#include "Remembered.h"
#include "ShownText.h"

#include <platform/Clock.h>
#include <uisupport/BgrColor.h>
#include <uisupport/Placement.h>

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>
#include <ctime>
#include <vector>

namespace Lumetta {

namespace {

constexpr quint32 kWhite = 0xFFFFFF;

// The stamp of the current second, in both forms the pane takes it; made
// again only when the clock's text changes.
struct Stamp {
    quint32 secondOfDay = 0;
    QString text;
};

const Stamp& CurrentStamp() {
    static Stamp stamp;
    static QString last;
    static std::time_t second = -1;
    // The C clock answers "same second?" for less than the clock's text
    // costs to look at; most lines come within the second of the last one.
    const std::time_t now = std::time(nullptr);
    if (now == second && !stamp.text.isEmpty())
        return stamp;
    second = now;
    const QString& text = platform::ClockStamp();
    if (text != last || stamp.text.isEmpty()) {
        last = text;
        // "HH:mm:ss"
        const auto field = [&text](int at) { return text.mid(at, 2).toUInt(); };
        stamp.secondOfDay = field(0) * 3600 + field(3) * 60 + field(6);
        stamp.text = QLatin1Char('[') + text + QLatin1String("] ");
    }
    return stamp;
}

// One part decoded as the pane shows it, into a buffer kept for the next
// line; with the line break last when the part ends the line.
const QString& ShownPart(const Pieces& text) {
    static QByteArray bytes;
    static QString shown;
    const bool endsLine = text.endsWith("\r\n", 2);
    const qsizetype size = text.size() - (endsLine ? 2 : 0);
    bytes.resize(size);
    text.copyTo(bytes.data(), size);
    if (!ShownAscii(bytes, shown))
        shown = ShownLine(bytes);
    if (endsLine)
        shown += QLatin1Char('\n');
    return shown;
}

// The pane is written in a handful of colours; their formats are made once
// (a copy shares the made one).
QTextCharFormat FormatFor(quint32 colour) {
    struct Made {
        quint32 colour;
        QTextCharFormat format;
    };
    static std::vector<Made> made;
    for (const Made& m : made) {
        if (m.colour == colour)
            return m.format;
    }
    if (made.size() >= 64)
        made.erase(made.begin());
    QTextCharFormat format;
    format.setForeground(PaneColour(colour));
    made.push_back({colour, format});
    return made.back().format;
}

} // namespace

ChatForm::ChatForm() = default;

ChatForm::~ChatForm() {
    PaneBatches::Forget(this);
    if (m_paneOpen)
        m_end.endEditBlock();
}

QTextDocument* ChatForm::document() {
    if (!m_doc) {
        m_doc = std::make_unique<QTextDocument>();
        // A chat log has nothing to undo; keeping undo steps would grow without end.
        m_doc->setUndoRedoEnabled(false);
        m_doc->setDefaultFont(LumettaWindow::PaneFont());
        m_end = QTextCursor(m_doc.get());
        m_start = QTextCursor(m_doc.get());
        m_end.beginEditBlock();
        m_log.writeTo(m_end);
        m_end.endEditBlock();
        m_log.clear();
    }
    return m_doc.get();
}

qsizetype ChatForm::paneLength() const {
    if (!m_doc)
        return m_log.length();
    return m_parked ? m_docKept + m_log.length() : m_doc->characterCount() - 1;
}

bool ChatForm::viewable() const {
    return m_window && m_window->isVisible() && !m_window->isMinimized() && !m_window->obscured();
}

void ChatForm::park() {
    // Each block but the last ends with a line break, which its length counts.
    m_docLines.clear();
    m_docKept = 0;
    for (QTextBlock b = m_doc->begin(); b.isValid(); b = b.next()) {
        const bool last = !b.next().isValid();
        const qsizetype n = last ? b.length() - 1 : b.length();
        if (last)
            m_docTail = n;
        else
            m_docLines.push_back(n);
        m_docKept += n;
    }
    m_dropLines = 0;
    m_dropTail = false;
    m_parked = true;
}

void ChatForm::unpark() {
    if (!m_parked)
        return;
    m_parked = false;
    const bool dropsAny = m_dropLines > 0 || m_dropTail;
    if (!dropsAny && m_log.length() == 0)
        return;
    openPane();
    if (m_dropTail) {
        m_start.setPosition(0);
        m_start.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        m_start.removeSelectedText();
    } else if (m_dropLines > 0) {
        m_start.setPosition(0);
        const QTextBlock first = m_doc->findBlockByNumber(m_dropLines);
        m_start.setPosition(first.position(), QTextCursor::KeepAnchor);
        m_start.removeSelectedText();
    }
    toEnd();
    m_log.writeTo(m_end);
    m_log.clear();
    m_docLines.clear();
}

void ChatForm::catchUp() {
    unpark();
    flush();
}

void ChatForm::hold(QWidget* view) {
    // Nothing is painted from a layout that has not seen the changes yet.
    if (view && view->isVisible())
        view->setUpdatesEnabled(false);
}

void ChatForm::schedule() {
    if (m_scheduled || !viewable())
        return;
    m_scheduled = true;
    PaneBatches::Add(this);
}

void ChatForm::openPane() {
    if (!m_paneOpen) {
        // A long text is laid out piece by piece from a timer; that must be
        // over before the text changes unseen by the layout, or the next
        // piece would be laid out from a text the layout was not told of.
        if (QAbstractTextDocumentLayout* layout = m_doc->documentLayout())
            layout->documentSize();
        // One edit block per batch: the document changes at once, the
        // layout is told once, when the block closes.
        m_paneOpen = true;
        m_end.beginEditBlock();
        hold(m_paneView);
    }
    schedule();
}

void ChatForm::openList() {
    if (!m_window)
        return;
    if (!m_users.gathering()) {
        m_users.beginGather();
        hold(m_listView);
    }
    schedule();
}

void ChatForm::flush() {
    m_scheduled = false;
    // A window nobody sees keeps gathering until it can be seen again.
    if (!viewable())
        return;
    unpark();
    if (m_paneOpen) {
        m_paneOpen = false;
        m_end.endEditBlock();
        m_followEnd = true;
        m_window->scrollToEnd();
    }
    m_users.endGather();
    for (QWidget* view : {m_paneView.data(), m_listView.data()}) {
        if (view)
            view->setUpdatesEnabled(true);
    }
}

void ChatForm::addUser(QByteArrayView name, qint16 icon, qint16 lag) {
    openList();
    m_users.addUser(name, icon, lag);
}

void ChatForm::addUserAtTop(QByteArrayView name, qint16 icon, qint16 lag) {
    openList();
    m_users.addUserAtTop(name, icon, lag);
}

void ChatForm::removeUser(QByteArrayView name) {
    openList();
    m_users.removeUser(name);
}

void ChatForm::clearUsers() {
    // A reset, as ever; changes gathered before it reach the views first.
    m_users.clear();
}

void ChatForm::toEnd() {
    // Only this cursor writes, so it is at the end already unless the text
    // was changed some other way.
    if (!m_end.atEnd())
        m_end.movePosition(QTextCursor::End);
    m_end.clearSelection();
}

void ChatForm::removeFirstLine() {
    if (!m_doc) {
        m_log.removeFirstLine();
        return;
    }
    if (!m_parked && !viewable())
        park();
    if (m_parked) {
        if (!m_docLines.empty()) {
            m_docKept -= m_docLines.front();
            m_docLines.pop_front();
            ++m_dropLines;
        } else if (m_log.hasLineBreak()) {
            // The first line break is in what waits: the line it ends began
            // in the document, whose last line goes with it.
            if (!m_dropTail) {
                m_docKept -= m_docTail;
                m_dropTail = true;
            }
            m_log.removeFirstLine();
        }
        return;
    }
    if (m_doc->blockCount() < 2)
        return;
    openPane();
    // Only the first block is touched: the cost does not grow with the pane.
    m_start.setPosition(0);
    m_start.setPosition(m_doc->firstBlock().length(), QTextCursor::KeepAnchor);
    m_start.removeSelectedText();
}

void ChatForm::clearPane() {
    if (!m_doc) {
        m_log.clear();
        return;
    }
    if (m_parked) {
        m_parked = false;
        m_log.clear();
        m_docLines.clear();
    }
    if (m_paneOpen) {
        m_paneOpen = false;
        m_end.endEditBlock();
    }
    m_doc->clear();
    if (m_paneView)
        m_paneView->setUpdatesEnabled(true);
}

void ChatForm::appendStamp() {
    const Stamp& stamp = CurrentStamp();
    if (m_doc && !m_parked && !viewable())
        park();
    if (!m_doc || m_parked) {
        m_log.appendStamp(stamp.secondOfDay);
        return;
    }
    openPane();
    toEnd();
    m_end.insertText(stamp.text, FormatFor(kWhite));
}

void ChatForm::append(const Pieces& text, quint32 colour) {
    if (text.isEmpty())
        return;
    if (m_doc && !m_parked && !viewable())
        park();
    if (!m_doc || m_parked) {
        m_log.append(text, colour);
        return;
    }
    openPane();
    toEnd();
    m_end.insertText(ShownPart(text), FormatFor(colour));
}

void ChatForm::setTitle(const QString& title) {
    m_title = title;
    if (m_window)
        m_window->showTitle(title);
}

void ChatForm::setBotName(const QString& name) {
    m_botName = name;
    if (m_window)
        m_window->setBotName(name);
}

bool ChatForm::connectionEnded() {
    // A connection that never reached a channel (a failed logon) left
    // nothing in the window to end; the console tells of it.
    if (!m_inChannel)
        return false;
    m_inChannel = false;
    m_cutOff = true;
    return true;
}

bool ChatForm::enteredChannel(bool home) {
    m_inChannel = true;
    if (!home || !m_cutOff)
        return false;
    m_cutOff = false;
    return true;
}

LumettaWindow* ChatForm::window() {
    if (!m_window) {
        m_users.observe();
        m_window = std::make_unique<LumettaWindow>(*this);
        if (auto* pane = m_window->findChild<QTextEdit*>(QStringLiteral("rtbChat"))) {
            m_paneView = pane->viewport();
            PaneBatches::Watch(pane, this);
            QScrollBar* bar = pane->verticalScrollBar();
            QObject::connect(bar, &QScrollBar::rangeChanged, m_window.get(),
                             [this, bar](int, int max) {
                                 if (m_followEnd)
                                     bar->setValue(max);
                             });
            QObject::connect(bar, &QAbstractSlider::actionTriggered, m_window.get(),
                             [this](int) { m_followEnd = false; });
        }
        QTreeView* list = m_window->findChild<QTreeView*>(QStringLiteral("lstChannel"));
        if (list)
            m_listView = list->viewport();
        PaneBatches::Watch(m_window.get(), this);
        if (list)
            PaneBatches::Watch(list, this); // its keys
        for (QWidget* view : {m_paneView.data(), m_listView.data()}) {
            if (view)
                PaneBatches::Watch(view, this);
        }
    }
    return m_window.get();
}

void ChatForm::show() {
    LumettaWindow* w = window();
    m_followEnd = true;
    // The first time where the bot's window was left on an earlier run, else
    // over the host's main window, wholly on its screen; later where the
    // user left it.
    if (!m_placed) {
        if (!Remembered::RestorePlace(w, m_botId))
            Placement::CentreOver(w);
        m_placed = true;
    }
    w->show();
    w->raise();
    w->activateWindow();
    w->focusSendBox();
    w->scrollToEnd();
}

} // namespace Lumetta
