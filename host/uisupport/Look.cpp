/*
 * Gives the application its black look and, on X, can ask for a window to be left out of the
 * taskbar and pager. Apply installs a style wrapped around Fusion together with a matching palette
 * and the default window icon, once per process. From then on Qt calls the style's overrides for
 * each thing it paints: what they recognise is drawn here, the rest is passed on to Fusion, which
 * takes its colours from the palette. KeepOffTaskbar is independent of the style and writes a
 * window property through library functions looked up on first use and kept for later calls.
 */
#include "Look.h"

#include <QApplication>
#include <QComboBox>
#include <QLibrary>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace Look {

namespace {

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kFrame(0x80, 0x80, 0x80);
const QColor kDisabledText(0x80, 0x80, 0x80);
const QColor kDisabledBase(0x20, 0x20, 0x20);
const QColor kDisabledMark(0x60, 0x60, 0x60);
const QColor kRaised(0x20, 0x20, 0x20);  // buttons, headers, scroll-bar handles
const QColor kHover(0x30, 0x30, 0x30);   // menu rows and buttons under the pointer
const QColor kPressed(0x50, 0x50, 0x50); // a button held down
const QColor kSelection(0x30, 0x30, 0x60);
const QColor kHandle(0x48, 0x48, 0x48); // a scroll bar's handle over its black groove
const QColor kHandleHover(0x58, 0x58, 0x58);
const QColor kHandleHeld(0x68, 0x68, 0x68);
// The mark of the control that has the keyboard: light enough to stand out
// from black and from the greys of buttons and selections.
const QColor kFocus(0x80, 0xc0, 0xff);

// Fusion draws its edges a shade darker than the window colour, which over
// black is no edge at all: boxes, buttons, frames and menus get a grey edge
// here instead. Everything else is Fusion over the palette.
class LookStyle : public QProxyStyle {
  public:
    // The proxy style takes ownership of the Fusion instance handed to it, so nothing here deletes
    // it.
    LookStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        // Style hints travel as plain integers, so the character's code is the answer itself.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        // A message can be selected and copied, the paths of Check Hashes for one.
        if (hint == SH_MessageBox_TextInteractionFlags)
            return Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // Fusion paints its composite controls by calling back through the proxy, so pieces of larger
    // controls arrive here as well as direct requests from widgets. A case that returns has
    // replaced Fusion's drawing completely; leaving out the return would let the work go on into
    // the next case.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        switch (element) {
        case PE_FrameFocusRect:
            focusRect(option, painter);
            return;
        case PE_PanelMenu:
            // The fill has to come before the edge, or it would paint over it.
            painter->fillRect(option->rect, option->palette.window());
            edge(option->rect, painter);
            return;
        case PE_IndicatorToolBarSeparator:
            toolBarSeparator(option, painter);
            return;
        case PE_IndicatorRadioButton:
        case PE_IndicatorCheckBox:
            indicator(element, option, painter);
            return;
        // Only the outline is drawn for these frames. Whatever background the widget has already
        // painted inside stays as it is.
        case PE_FrameLineEdit:
        case PE_FrameMenu:
        case PE_Frame:
        case PE_FrameWindow:
        case PE_FrameTabWidget:
            edge(option->rect, painter);
            return;
        case PE_PanelButtonCommand:
        case PE_PanelButtonBevel:
        case PE_PanelButtonTool:
            buttonPanel(element, option, painter);
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuBarEmptyArea) {
            painter->fillRect(option->rect, option->palette.window());
            return;
        }
        // An unselected tab starts 2 pixels lower than its rectangle, so of two tabs 30 pixels
        // high the selected one fills all 30 and the other 28. The selected tab is also black,
        // like the page it belongs to.
        if (element == CE_TabBarTabShape) {
            const bool selected = option->state & State_Selected;
            QRect r = option->rect;
            if (!selected)
                r.adjust(0, 2, 0, 0);
            painter->fillRect(r, selected ? kBlack : kRaised);
            edge(r, painter);
            return;
        }
        // Only separators are handled here. Ordinary items, and options of another type for which
        // the cast gives null, drop through to Fusion at the end of the method.
        if (element == CE_MenuItem) {
            const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            if (item && item->menuItemType == QStyleOptionMenuItem::Separator) {
                painter->fillRect(option->rect, option->palette.window());
                painter->save();
                painter->setPen(kFrame);
                // The line stops 4 pixels short at both ends: in a row 100 pixels wide starting at
                // 0, right() is 99 and the line runs from 4 to 95.
                const int y = option->rect.center().y();
                painter->drawLine(option->rect.left() + 4, y, option->rect.right() - 4, y);
                painter->restore();
                return;
            }
        }
        // This covers the section's background alone; Qt asks for the header's text as a separate
        // element, which goes to Fusion.
        if (element == CE_HeaderSection) {
            painter->fillRect(option->rect, kRaised);
            edge(option->rect, painter);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        // For each control handled here the cast checks that the option really is of the matching
        // type. If it is not, it yields null and Fusion draws the control instead.
        if (control == CC_GroupBox) {
            if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
                drawGroupBox(*box, painter, widget);
                return;
            }
        }
        if (control == CC_ScrollBar) {
            if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
                drawScrollBar(*bar, painter, widget);
                return;
            }
        }
        if (control == CC_ComboBox) {
            if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
                // The option is const, so the arrow is taken out of a copy. Our edge is drawn
                // after Fusion has finished, because Fusion's own outline would otherwise cover
                // it.
                QStyleOptionComboBox copy(*combo);
                if (isEditLine(widget))
                    copy.subControls &= ~SC_ComboBoxArrow;
                QProxyStyle::drawComplexControl(control, &copy, painter, widget);
                edge(option->rect, painter);
                return;
            }
        }
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    // This has to agree with drawComplexControl: both ask isEditLine, so the arrow disappears and
    // its room goes to the text together. For a box of 100 by 22 the text gets 94 by 18, which
    // leaves the edge visible around it.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget) const override {
        // A combo box used as an edit line types over its whole width.
        if (control == CC_ComboBox && sub == SC_ComboBoxEditField && isEditLine(widget))
            return option->rect.adjusted(3, 2, -3, -2);
        if (control == CC_ComboBox && sub == SC_ComboBoxArrow && isEditLine(widget))
            return {};
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }

  private:
    // Fusion draws it in the selection's colour, and only after a Tab: over
    // black that is no mark at all.
    static void focusRect(const QStyleOption* option, QPainter* painter) {
        painter->save();
        QPen pen(kFocus);
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(option->rect).adjusted(0, 0, -1, -1));
        painter->restore();
    }

    static void toolBarSeparator(const QStyleOption* option, QPainter* painter) {
        painter->save();
        painter->setPen(kFrame);
        const QRect& r = option->rect;
        // The state describes the tool bar, not the line: in a horizontal bar the separator stands
        // upright, in a vertical one it lies flat.
        if (option->state & State_Horizontal)
            painter->drawLine(r.center().x(), r.top() + 3, r.center().x(), r.bottom() - 3);
        else
            painter->drawLine(r.left() + 3, r.center().y(), r.right() - 3, r.center().y());
        painter->restore();
    }

    // A check box's or a radio button's mark: a grey-edged black box or
    // circle, filled in white when on.
    static void indicator(PrimitiveElement element, const QStyleOption* option, QPainter* painter) {
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        painter->save();
        // Smoothing is for the circle only; the square's straight sides are left crisp.
        painter->setRenderHint(QPainter::Antialiasing, element == PE_IndicatorRadioButton);
        // Worked through for a 13 by 13 rectangle: the outline is 10 by 10 starting at 1.5, and
        // the mark inside it, inset by another 3 on each side, is 4 by 4.
        const QRectF r = QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5);
        painter->setPen(enabled ? kFrame : kDisabledMark);
        painter->setBrush(kBlack);
        if (element == PE_IndicatorRadioButton)
            painter->drawEllipse(r);
        else
            painter->drawRect(r);
        if (on) {
            // Without this the mark would get an outline in the frame's colour and grow by the
            // pen's width.
            painter->setPen(Qt::NoPen);
            painter->setBrush(enabled ? kWhite : kDisabledText);
            const QRectF mark = r.adjusted(3, 3, -3, -3);
            if (element == PE_IndicatorRadioButton)
                painter->drawEllipse(mark);
            else
                painter->drawRect(mark);
        }
        painter->restore();
    }

    static void buttonPanel(PrimitiveElement element, const QStyleOption* option,
                            QPainter* painter) {
        // Down means held by the mouse or keyboard, or a checkable button that is switched on;
        // both look the same. Hover counts only on an enabled button, so a disabled one does not
        // react to the pointer.
        const bool down = option->state & (State_Sunken | State_On);
        const bool hover = (option->state & State_MouseOver) && (option->state & State_Enabled);
        if (element == PE_PanelButtonTool && !down && !hover)
            return; // a toolbar button shows an edge only while it is pointed at
        // Down wins over hover, since a button being pressed usually has the pointer on it too.
        painter->fillRect(option->rect, down ? kPressed : hover ? kHover : kRaised);
        edge(option->rect, painter);
        if (element == PE_PanelButtonCommand && (option->state & State_HasFocus)) {
            painter->save();
            painter->setPen(kFocus);
            // The focus mark is a second rectangle inside the edge. On a button 80 pixels wide the
            // edge takes columns 0 and 79 and the mark columns 2 and 77, leaving a gap of one
            // pixel between them.
            painter->drawRect(option->rect.adjusted(2, 2, -3, -3));
            painter->restore();
        }
    }

    // An editable combo box without entries has nothing to drop down.
    static bool isEditLine(const QWidget* widget) {
        // The cast gives null for a null widget as well as for another class, so a combo box drawn
        // without its widget counts as an ordinary one with an arrow. The count is read at each
        // call: adding the first entry brings the arrow back at the next repaint.
        const auto* combo = qobject_cast<const QComboBox*>(widget);
        return combo && combo->isEditable() && combo->count() == 0;
    }

    // A black groove with a grey handle that stands out from it; the arrow
    // buttons are Fusion's.
    void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter,
                       const QWidget* widget) const {
        // The order matters: groove first, then the arrow buttons, then the handle on top.
        const QRect groove = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarGroove, widget);
        painter->fillRect(groove, kBlack);
        QStyleOptionSlider arrows(bar);
        // Fusion is left with the two arrow buttons only; given the full set it would paint its
        // own groove and handle over the black.
        arrows.subControls &= SC_ScrollBarAddLine | SC_ScrollBarSubLine;
        // The base class is named explicitly because a plain call would come back to this style's
        // drawComplexControl and recurse without end.
        QProxyStyle::drawComplexControl(CC_ScrollBar, &arrows, painter, widget);
        // Equal minimum and maximum mean there is nothing to scroll, and then no handle is drawn.
        if (bar.subControls & SC_ScrollBarSlider && bar.minimum != bar.maximum) {
            const QRect handle = subControlRect(CC_ScrollBar, &bar, SC_ScrollBarSlider, widget);
            // The active sub-control tells which part the mouse is on, so pressing an arrow button
            // does not light up the handle.
            const bool held =
                bar.activeSubControls & SC_ScrollBarSlider && bar.state & State_Sunken;
            const bool pointed =
                bar.activeSubControls & SC_ScrollBarSlider && bar.state & State_MouseOver;
            painter->fillRect(handle.adjusted(1, 1, -1, -1), held      ? kHandleHeld
                                                             : pointed ? kHandleHover
                                                                       : kHandle);
            edge(handle.adjusted(1, 1, -1, -1), painter);
        }
    }

    // The edge runs through the middle of the title, broken around it.
    void drawGroupBox(const QStyleOptionGroupBox& box, QPainter* painter,
                      const QWidget* widget) const {
        // Whatever is drawn here is struck from this copy, and Fusion then draws what remains,
        // such as the title and a check box.
        QStyleOptionGroupBox rest(box);
        if (box.subControls & SC_GroupBoxFrame) {
            const QRect label = subControlRect(CC_GroupBox, &box, SC_GroupBoxLabel, widget);
            const bool titled = !box.text.isEmpty() && label.isValid();
            // With a title 17 pixels high at the top of the box, the frame's upper line lies at y
            // = 8. Without a title the frame uses the whole rectangle.
            QRect frame = box.rect;
            if (titled)
                frame.setTop(label.center().y());
            painter->save();
            // The title's area, widened by 2 pixels left and right, is cut out of the clip so that
            // the line stops before the text. The restore below lifts the clip again before Fusion
            // draws the title.
            if (titled)
                painter->setClipRegion(QRegion(box.rect).subtracted(label.adjusted(-2, 0, 2, 0)));
            edge(frame, painter);
            painter->restore();
            rest.subControls &= ~SC_GroupBoxFrame;
        }
        QProxyStyle::drawComplexControl(CC_GroupBox, &rest, painter, widget);
    }

    // A one-pixel pen makes drawRect cover one pixel more than the rectangle's width and height,
    // hence the -1: a 10 by 10 area is drawn as 9 by 9 and its outline ends on the area's last
    // pixel instead of outside it.
    static void edge(const QRect& r, QPainter* painter) {
        painter->save();
        painter->setPen(kFrame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(r.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

QPalette Palette() {
    QPalette p;
    // Active and Inactive get the same colours, so a window does not change its look when it loses
    // the focus. Only the disabled group differs.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, kBlack);
        p.setColor(group, QPalette::WindowText, off ? kDisabledText : kWhite);
        p.setColor(group, QPalette::Base, off ? kDisabledBase : kBlack);
        p.setColor(group, QPalette::AlternateBase, QColor(0x10, 0x10, 0x10));
        p.setColor(group, QPalette::Text, off ? kDisabledText : kWhite);
        p.setColor(group, QPalette::PlaceholderText, kDisabledText);
        p.setColor(group, QPalette::Button, kRaised);
        p.setColor(group, QPalette::ButtonText, off ? kDisabledText : kWhite);
        p.setColor(group, QPalette::BrightText, kWhite);
        p.setColor(group, QPalette::ToolTipBase, kRaised);
        p.setColor(group, QPalette::ToolTipText, kWhite);
        // A selection in a disabled view loses its blue tint and turns plain grey.
        p.setColor(group, QPalette::Highlight, off ? kRaised : kSelection);
        p.setColor(group, QPalette::HighlightedText, kWhite);
        p.setColor(group, QPalette::Link, QColor(0x80, 0xa0, 0xff));
        p.setColor(group, QPalette::LinkVisited, QColor(0xc0, 0x80, 0xff));
        // Fusion shades scroll bars, check marks and arrows from these.
        p.setColor(group, QPalette::Light, QColor(0x60, 0x60, 0x60));
        p.setColor(group, QPalette::Midlight, QColor(0x40, 0x40, 0x40));
        p.setColor(group, QPalette::Mid, kHover);
        p.setColor(group, QPalette::Dark, QColor(0x18, 0x18, 0x18));
        p.setColor(group, QPalette::Shadow, kBlack);
    }
    return p;
}

void Apply(const QIcon& windowIcon) {
    static bool applied = false;
    // Without an application object the call does nothing and is not counted, so a later one can
    // still succeed. After the first success further calls are ignored, their icon included.
    if (applied || !qApp)
        return;
    applied = true;
    // The application takes ownership of the style.
    QApplication::setStyle(new LookStyle);
    QApplication::setPalette(Palette());
    // Every window without an icon of its own, the plugins' included, shows this one.
    QApplication::setWindowIcon(windowIcon);
}

namespace {

// The few calls of the X protocol library needed to set one window property.
// It is looked up at run time: it is loaded already whenever the program runs
// on X, and the program needs it nowhere else.
struct AtomCookie {
    unsigned int sequence;
};
// The library fills this in, so the order and sizes of the fields must match its own: 1 + 1 + 2 +
// 4 bytes put the atom at offset 8.
struct AtomReply {
    std::uint8_t responseType;
    std::uint8_t pad;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint32_t atom;
};
struct VoidCookie {
    unsigned int sequence;
};
using InternAtomFn = AtomCookie (*)(void*, std::uint8_t, std::uint16_t, const char*);
using InternAtomReplyFn = AtomReply* (*)(void*, AtomCookie, void**);
using ChangePropertyFn = VoidCookie (*)(void*, std::uint8_t, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint8_t, std::uint32_t, const void*);
using FlushFn = int (*)(void*);

// A null pointer means the function was not found. Callers must see ok() return true before using
// any of them.
struct Xcb {
    InternAtomFn internAtom = nullptr;
    InternAtomReplyFn internAtomReply = nullptr;
    ChangePropertyFn changeProperty = nullptr;
    FlushFn flush = nullptr;
    bool ok() const { return internAtom && internAtomReply && changeProperty && flush; }
};

// The lookup runs once, on the first call, and its result is kept even when it failed; a missing
// library is not tried again.
const Xcb& xcb() {
    static const Xcb fns = [] {
        Xcb x;
        // Destroying a QLibrary does not unload the library, so the pointers stay valid after this
        // local object is gone. The 1 is the major version, as in libxcb.so.1.
        QLibrary lib(QStringLiteral("xcb"), 1);
        if (!lib.load())
            return x;
        x.internAtom = reinterpret_cast<InternAtomFn>(lib.resolve("xcb_intern_atom"));
        x.internAtomReply =
            reinterpret_cast<InternAtomReplyFn>(lib.resolve("xcb_intern_atom_reply"));
        x.changeProperty = reinterpret_cast<ChangePropertyFn>(lib.resolve("xcb_change_property"));
        x.flush = reinterpret_cast<FlushFn>(lib.resolve("xcb_flush"));
        return x;
    }();
    return fns;
}

// Turns a name into the X server's number for it, or 0 when no reply came. Each call waits for the
// server's answer, and xcb().ok() must have been checked before.
std::uint32_t atom(void* connection, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet. The length leaves out the
    // terminating NUL: 13 for "_NET_WM_STATE".
    const AtomCookie cookie =
        xcb().internAtom(connection, 0, std::uint16_t(std::strlen(name)), name);
    AtomReply* reply = xcb().internAtomReply(connection, cookie, nullptr);
    const std::uint32_t a = reply ? reply->atom : 0;
    // The reply was allocated by the library with malloc and belongs to the caller; freeing null
    // is harmless.
    std::free(reply);
    return a;
}

} // namespace

// Does nothing for a null window, on a platform other than X, or when the library or one of the
// atoms is not available. It has to be called before the window is shown, since the property is
// read at mapping.
void KeepOffTaskbar(QWidget* window) {
#if QT_CONFIG(xcb)
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection() || !xcb().ok())
        return;
    void* c = x11->connection();
    const std::uint32_t state = atom(c, "_NET_WM_STATE");
    const std::uint32_t values[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                    atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (!state || !values[0] || !values[1])
        return;
    // These are the protocol's own values: 0 replaces what the property held, and 4 is the
    // predefined type ATOM. The call below passes 2 items of 32 bits each, which must match the
    // array above. Its winId() creates the native window if there is none yet.
    constexpr std::uint8_t kReplace = 0;
    constexpr std::uint32_t kAtomType = 4;
    // Read by the window system when the window is mapped; Qt adds its own
    // states to the ones it finds there.
    xcb().changeProperty(c, kReplace, std::uint32_t(window->winId()), state, kAtomType, 32, 2,
                         values);
    // Requests are buffered on the client's side; the flush sends this one out now.
    xcb().flush(c);
#else
    Q_UNUSED(window);
#endif
}

} // namespace Look
