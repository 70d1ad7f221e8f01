#include "PaneBatches.h"

#include "ChatForm.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace Lumetta::PaneBatches {

namespace {

// Forms whose document has changed since control was last in the event
// loop. One posted call lays them all out when control is back there; a
// window coming on screen, or taking the mouse, is brought up to date at
// once. Under a flood, laying out again every turn would cost more than the
// lines themselves, so the next time waits a little: 40 ms at least (25 new
// pictures a second are plenty for text rushing by), and four times as long
// as the last layout took, so that laying out and painting keep to a small
// share of the time whatever comes in.
class Batches : public QObject {
  public:
    static Batches& instance() {
        static Batches* batches = new Batches;
        return *batches;
    }

    void add(ChatForm* form) {
        m_pending.push_back(form);
        if (m_posted || m_timer.isActive())
            return;
        m_posted = true;
        QMetaObject::invokeMethod(this, &Batches::turn, Qt::QueuedConnection);
    }

    void forget(ChatForm* form) {
        m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), form), m_pending.end());
        for (auto it = m_watched.begin(); it != m_watched.end();)
            it = it.value() == form ? m_watched.erase(it) : std::next(it);
    }

    void watch(QObject* object, ChatForm* form) {
        m_watched.insert(object, form);
        object->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:            // a new width lays the whole pane out again
        case QEvent::WindowStateChange: // back from minimised
            if (ChatForm* form = m_watched.value(watched))
                form->flush();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::ContextMenu:
            if (ChatForm* form = m_watched.value(watched)) {
                form->catchUp();
                if (event->type() == QEvent::Wheel)
                    form->stopFollowing();
            }
            break;
        default:
            break;
        }
        return false;
    }

  private:
    Batches() {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &Batches::flushAll);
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
        m_nextMs = m_since.elapsed() + std::max<qint64>(kPaceMs, 4 * took.elapsed());
    }

    static constexpr qint64 kPaceMs = 40;
    std::vector<ChatForm*> m_pending;
    QHash<QObject*, ChatForm*> m_watched;
    bool m_posted = false;
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_nextMs = 0;
};

} // namespace

void Add(ChatForm* form) {
    Batches::instance().add(form);
}

void Forget(ChatForm* form) {
    Batches::instance().forget(form);
}

void Watch(QObject* object, ChatForm* form) {
    Batches::instance().watch(object, form);
}

} // namespace Lumetta::PaneBatches
