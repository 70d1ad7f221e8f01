#include "ConsoleView.h"

#include "core/Console.h"
#include "uisupport/TextPaneTools.h"

#include <QPalette>
#include <QScrollBar>

ConsoleView::ConsoleView(Console& console, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setDocument(console.document());
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);

    Console* log = &console;
    TextPaneTools::Install(
        this, {[log] { log->clear(); }, [] { return QStringLiteral("quorvil-console.txt"); }});

    connect(&console, &Console::lineWritten, this, &ConsoleView::linesWritten);
    QScrollBar* bar = verticalScrollBar();
    // Layout grows the document in steps after a write or a change of width;
    // the end stays in sight through all of them.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (m_follow)
            scrollToEnd();
    });
    // Scrolled away by the user: stop following until a write or a scroll
    // back to the bottom.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_scrolling)
            m_follow = value >= bar->maximum();
    });
}

void ConsoleView::linesWritten() {
    // Each write puts the insertion point at the end with nothing selected,
    // whatever the user had clicked or highlighted meanwhile.
    QTextCursor end = textCursor();
    end.movePosition(QTextCursor::End);
    setTextCursor(end);
    m_follow = true;
    scrollToEnd();
}

void ConsoleView::scrollToEnd() {
    QScrollBar* bar = verticalScrollBar();
    m_scrolling = true;
    bar->setValue(bar->maximum());
    m_scrolling = false;
}

void ConsoleView::resizeEvent(QResizeEvent* event) {
    const bool follow = m_follow;
    QTextEdit::resizeEvent(event);
    m_follow = follow;
    if (m_follow)
        scrollToEnd();
}
