/*
 * Asks the X server to report how much of each watched window shows, and turns its answers into
 * Changed events for the widgets. Watch() enters a window in the table of a single event filter
 * and widens the window's event mask; the filter then picks visibility events out of the native
 * stream and sends a Changed when the covered state differs or is first heard. Without the xcb
 * platform or its library, Watch() returns false and no events follow.
 */
#include "WindowSight.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QWidget>

#if __has_include(<xcb/xcb.h>) && QT_CONFIG(xcb)
#include <QLibrary>
#include <xcb/xcb.h>
#define LUMETTA_SIGHT_XCB 1
#endif

#include <cstdlib>

namespace Lumetta::WindowSight {

namespace {

#ifdef LUMETTA_SIGHT_XCB
// libxcb is the X platform's own; it is looked up, not linked, so the plugin
// loads where there is none.
struct Xcb {
    // The types come from the xcb header, so calls through these pointers are checked like direct
    // ones.
    decltype(&xcb_get_window_attributes) getAttributes = nullptr;
    decltype(&xcb_get_window_attributes_reply) getAttributesReply = nullptr;
    decltype(&xcb_change_window_attributes) changeAttributes = nullptr;
    decltype(&xcb_flush) flush = nullptr;
    bool ok() const { return getAttributes && getAttributesReply && changeAttributes && flush; }
};

// Looked up once and kept. If the library does not load, the pointers stay null for good and ok()
// is false. The functions outlive the local QLibrary, whose destructor does not unload.
const Xcb& xcb() {
    static const Xcb fns = [] {
        Xcb x;
        QLibrary lib(QStringLiteral("xcb"), 1);
        if (!lib.load())
            return x;
        x.getAttributes =
            reinterpret_cast<decltype(x.getAttributes)>(lib.resolve("xcb_get_window_attributes"));
        x.getAttributesReply = reinterpret_cast<decltype(x.getAttributesReply)>(
            lib.resolve("xcb_get_window_attributes_reply"));
        x.changeAttributes = reinterpret_cast<decltype(x.changeAttributes)>(
            lib.resolve("xcb_change_window_attributes"));
        x.flush = reinterpret_cast<decltype(x.flush)>(lib.resolve("xcb_flush"));
        return x;
    }();
    return fns;
}

xcb_connection_t* connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}
#endif

class Sight : public QAbstractNativeEventFilter {
  public:
    // Made on first use and never deleted; the application object must exist by then, as the
    // filter is installed on it.
    static Sight& instance() {
        static Sight* sight = [] {
            auto* s = new Sight;
            QCoreApplication::instance()->installNativeEventFilter(s);
            return s;
        }();
        return *sight;
    }

    bool watch(QWidget* window) {
#ifdef LUMETTA_SIGHT_XCB
        // Drops any older entry, perhaps under a former window id, so heard starts at false again.
        forget(window);
        xcb_connection_t* c = connection();
        if (!c || !xcb().ok())
            return false;
        // winId() creates the native window if there is none yet.
        const auto id = xcb_window_t(window->winId());
        // Qt does not ask for visibility events of its windows; the events
        // it does ask for are kept.
        xcb_get_window_attributes_reply_t* reply =
            xcb().getAttributesReply(c, xcb().getAttributes(c, id), nullptr);
        if (!reply)
            return false;
        // The new mask replaces this client's old one as a whole, so leaving out Qt's own bits
        // would stop its events.
        const quint32 mask = reply->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
        // A window not mapped yet is seen by nobody; the server tells how
        // much of it shows once it is mapped. One mapped already is taken as
        // seen until the server says otherwise.
        const bool covered = reply->map_state != XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        m_windows.insert(id, {window, covered});
        xcb().changeAttributes(c, id, XCB_CW_EVENT_MASK, &mask);
        // xcb buffers requests; flushing sends this one now.
        xcb().flush(c);
        return covered;
#else
        Q_UNUSED(window);
        return false;
#endif
    }

    // The table is keyed by window id, so the widget is searched for. Entries hold plain pointers:
    // a widget must be forgotten before it is destroyed.
    void forget(QWidget* window) {
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = it->window == window ? m_windows.erase(it) : std::next(it);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
#ifdef LUMETTA_SIGHT_XCB
        if (m_windows.isEmpty() || eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks events another client sent, so it is masked off.
        if ((event->response_type & 0x7F) != XCB_VISIBILITY_NOTIFY)
            return false;
        const auto* v = static_cast<const xcb_visibility_notify_event_t*>(message);
        const auto it = m_windows.find(v->window);
        if (it == m_windows.end())
            return false;
        // A partly covered window counts as seen.
        const bool covered = v->state == XCB_VISIBILITY_FULLY_OBSCURED;
        // The first word after a show is passed on whatever it says.
        if (it->covered != covered || !it->heard) {
            // The entry is updated before the event goes out, since a handler may call Watch() or
            // Forget() and change the table under the iterator.
            it->covered = covered;
            it->heard = true;
            Changed changed(covered);
            QCoreApplication::sendEvent(it->window, &changed);
        }
#else
        Q_UNUSED(eventType);
        Q_UNUSED(message);
#endif
        // False lets Qt handle the event as usual.
        return false;
    }

  private:
    struct Seen {
        QWidget* window;
        bool covered;
        bool heard = false;
    };
    QHash<quint32, Seen> m_windows;
};

} // namespace

bool Watch(QWidget* window) {
    return Sight::instance().watch(window);
}

void Forget(QWidget* window) {
    Sight::instance().forget(window);
}

QEvent::Type Changed::Type() {
    // Each registration hands out a new number, so it is done once and kept.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

} // namespace Lumetta::WindowSight
