#include "ChatForm.h"

#include "ChatLog.h"
#include "ShownText.h"
#include "frmMain.h"

#include <platform/BgrColor.h>
#include <platform/Clock.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace Lumetta {

using platform::FromBgr;

namespace {

constexpr quint32 kWhite = 0xFFFFFF;

// The stamp of the current second, in both forms the pane takes it; made
// again only when the clock's text changes.
struct Stamp {
    char hhmmss[8] = {'0', '0', ':', '0', '0', ':', '0', '0'};
    QString text;
};

const Stamp& CurrentStamp() {
    static Stamp stamp;
    static QString last;
    const QString& now = platform::ClockStamp();
    if (now != last || stamp.text.isEmpty()) {
        last = now;
        for (int i = 0; i < 8; ++i)
            stamp.hhmmss[i] = i < now.size() ? char(now.at(i).unicode()) : ' ';
        stamp.text = QLatin1Char('[') + now + QLatin1String("] ");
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
    shown = ShownLine(bytes);
    if (endsLine)
        shown += QLatin1Char('\n');
    return shown;
}

const QTextCharFormat& FormatFor(quint32 colour) {
    static quint32 last = 0xFFFFFFFFu;
    static QTextCharFormat format;
    if (colour != last) {
        last = colour;
        format = QTextCharFormat();
        format.setForeground(FromBgr(colour));
    }
    return format;
}

// Forms whose document has changed since control was last in the event
// loop. One posted call lays them all out when control is back there; a
// window coming on screen, or taking the mouse, is brought up to date at
// once. Under a flood, laying out again every turn would cost more than the
// lines themselves, so the next time waits a little: at least a frame, and
// three times as long as the last layout took, so laying out takes at most a
// quarter of the time whatever comes in.
class PaneBatches : public QObject {
  public:
    static PaneBatches& instance() {
        static PaneBatches* batches = new PaneBatches;
        return *batches;
    }

    void add(ChatForm* form) {
        m_pending.push_back(form);
        if (m_posted || m_timer.isActive())
            return;
        m_posted = true;
        QMetaObject::invokeMethod(this, &PaneBatches::turn, Qt::QueuedConnection);
    }

    void forget(ChatForm* form) {
        m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), form), m_pending.end());
        m_watched.erase(std::remove_if(m_watched.begin(), m_watched.end(),
                                       [form](const Watch& w) { return w.form == form; }),
                        m_watched.end());
    }

    void watch(QObject* object, ChatForm* form) {
        m_watched.push_back({object, form});
        object->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
            for (const Watch& w : m_watched) {
                if (w.object != watched)
                    continue;
                w.form->flush();
                if (event->type() == QEvent::Wheel)
                    w.form->stopFollowing();
            }
            break;
        default:
            break;
        }
        return false;
    }

  private:
    struct Watch {
        QObject* object;
        ChatForm* form;
    };

    PaneBatches() {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &PaneBatches::flushAll);
        m_since.start();
    }

    void turn() {
        m_posted = false;
        const qint64 wait = m_nextMs - m_since.elapsed();
        if (wait > 0)
            m_timer.start(int(wait));
        else
            flushAll();
    }

    void flushAll() {
        QElapsedTimer took;
        took.start();
        std::vector<ChatForm*> pending;
        pending.swap(m_pending);
        for (ChatForm* form : pending)
            form->flush();
        m_nextMs = m_since.elapsed() + std::max<qint64>(kFrameMs, 3 * took.elapsed());
    }

    static constexpr qint64 kFrameMs = 16;
    std::vector<ChatForm*> m_pending;
    std::vector<Watch> m_watched;
    bool m_posted = false;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_nextMs = 0;
};

} // namespace

ChatForm::ChatForm() : m_log(std::make_unique<ChatLog>()) {}

ChatForm::~ChatForm() {
    PaneBatches::instance().forget(this);
    if (m_paneOpen)
        m_end.endEditBlock();
}

QTextDocument* ChatForm::document() {
    if (!m_doc) {
        m_doc = std::make_unique<QTextDocument>();
        // A chat log has nothing to undo; keeping undo steps would grow without end.
        m_doc->setUndoRedoEnabled(false);
        m_doc->setDefaultFont(frmMain::PaneFont());
        m_end = QTextCursor(m_doc.get());
        m_end.beginEditBlock();
        m_log->writeTo(m_end);
        m_end.endEditBlock();
        m_log.reset();
    }
    return m_doc.get();
}

qsizetype ChatForm::paneLength() const {
    return m_doc ? m_doc->characterCount() - 1 : m_log->length();
}

void ChatForm::hold(QWidget* view) {
    // Nothing is painted from a layout that has not seen the changes yet.
    if (view && view->isVisible())
        view->setUpdatesEnabled(false);
}

void ChatForm::schedule() {
    if (m_scheduled || !m_window || !m_window->isVisible())
        return;
    m_scheduled = true;
    PaneBatches::instance().add(this);
}

void ChatForm::openPane() {
    if (!m_paneOpen) {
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
    // A hidden window keeps gathering until it is shown again.
    if (!m_window || !m_window->isVisible())
        return;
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

void ChatForm::removeFirstLine() {
    if (!m_doc) {
        m_log->removeFirstLine();
        return;
    }
    if (m_doc->blockCount() < 2)
        return;
    openPane();
    QTextCursor first(m_doc.get());
    first.movePosition(QTextCursor::Start);
    first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    first.removeSelectedText();
}

void ChatForm::appendStamp() {
    const Stamp& stamp = CurrentStamp();
    if (!m_doc) {
        m_log->appendStamp(stamp.hhmmss);
        return;
    }
    openPane();
    m_end.movePosition(QTextCursor::End);
    m_end.clearSelection();
    m_end.insertText(stamp.text, FormatFor(kWhite));
}

void ChatForm::append(const Pieces& text, quint32 colour) {
    if (text.isEmpty())
        return;
    if (!m_doc) {
        m_log->append(text, colour);
        return;
    }
    openPane();
    m_end.movePosition(QTextCursor::End);
    m_end.clearSelection();
    m_end.insertText(ShownPart(text), FormatFor(colour));
}

void ChatForm::setTitle(const QString& title) {
    m_title = title;
    if (m_window)
        m_window->showTitle(title);
}

frmMain* ChatForm::window() {
    if (!m_window) {
        m_users.observe();
        m_window = std::make_unique<frmMain>(*this);
        if (auto* pane = m_window->findChild<QTextEdit*>(QStringLiteral("rtbChat"))) {
            m_paneView = pane->viewport();
            QScrollBar* bar = pane->verticalScrollBar();
            QObject::connect(bar, &QScrollBar::rangeChanged, m_window.get(),
                             [this, bar](int, int max) {
                                 if (m_followEnd)
                                     bar->setValue(max);
                             });
            QObject::connect(bar, &QAbstractSlider::actionTriggered, m_window.get(),
                             [this](int) { m_followEnd = false; });
        }
        if (auto* list = m_window->findChild<QTreeView*>(QStringLiteral("lstChannel")))
            m_listView = list->viewport();
        PaneBatches::instance().watch(m_window.get(), this);
        for (QWidget* view : {m_paneView.data(), m_listView.data()}) {
            if (view)
                PaneBatches::instance().watch(view, this);
        }
    }
    return m_window.get();
}

void ChatForm::show() {
    frmMain* w = window();
    m_followEnd = true;
    w->show();
    w->raise();
    w->activateWindow();
    w->scrollToEnd();
}

} // namespace Lumetta
