#include "ConsoleView.h"

#include "console/Console.h"
#include "console/ConsoleFilter.h"
#include "uisupport/TextPaneTools.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>

ConsoleView::ConsoleView(Console& console, QWidget* parent)
    : QTextEdit(parent), m_console(console) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setDocument(console.document());
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    setPalette(pal);

    // Clear empties the page shown: every bot's log, or the one bot's page.
    Console* log = &console;
    TextPaneTools::Install(this, {[this, log] {
                                      if (shownBot())
                                          m_filter->clearShown();
                                      else
                                          log->clear();
                                  },
                                  [] { return QStringLiteral("quorvil-console.txt"); }});

    connect(&console, &Console::lineWritten, this, [this] {
        if (!shownBot())
            linesWritten();
    });

    m_filter = new ConsoleFilter(console, this);
    connect(m_filter, &ConsoleFilter::linesWritten, this, &ConsoleView::linesWritten);
    m_filterBar = new QWidget(this);
    m_filterBar->setObjectName(QStringLiteral("consoleFilterBar"));
    m_filterBar->setAutoFillBackground(true);
    QPalette barPal = m_filterBar->palette();
    barPal.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    barPal.setColor(QPalette::WindowText, Qt::white);
    m_filterBar->setPalette(barPal);
    auto* row = new QHBoxLayout(m_filterBar);
    row->setContentsMargins(6, 2, 2, 2);
    m_filterLabel = new QLabel(m_filterBar);
    m_filterLabel->setTextFormat(Qt::PlainText); // a bot's name is remote text
    m_showAll = new QPushButton(QStringLiteral("Show All Bots"), m_filterBar);
    m_showAll->setFocusPolicy(Qt::NoFocus);
    connect(m_showAll, &QPushButton::clicked, this, &ConsoleView::showAllBots);
    row->addWidget(m_filterLabel, 1);
    row->addWidget(m_showAll);
    m_filterBar->hide();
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
    placeFilterBar();
    m_follow = follow;
    if (m_follow)
        scrollToEnd();
}

int ConsoleView::shownBot() const {
    return m_filter ? m_filter->bot() : 0;
}

void ConsoleView::showOnlyBot(int botId, const QString& name) {
    if (botId == shownBot() && botId == 0)
        return;
    m_filter->setBot(botId);
    setDocument(botId ? m_filter->document() : m_console.document());
    m_filterLabel->setText(botId ? QStringLiteral("Only %1's lines are shown.").arg(name)
                                 : QString());
    m_filterBar->setVisible(botId != 0);
    placeFilterBar();
    linesWritten();
}

void ConsoleView::placeFilterBar() {
    const int height = m_filterBar->isHidden() ? 0 : m_filterBar->sizeHint().height();
    setViewportMargins(0, height, 0, 0);
    const QRect inner = contentsRect();
    m_filterBar->setGeometry(inner.left(), inner.top(), inner.width(), height);
}

void ConsoleView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && shownBot()) {
        showAllBots();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}
