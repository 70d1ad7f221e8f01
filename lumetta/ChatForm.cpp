#include "ChatForm.h"

#include "frmMain.h"

#include <platform/BgrColor.h>

#include <QFont>
#include <QTextCharFormat>

namespace Lumetta {

using platform::FromBgr;

ChatForm::ChatForm() : m_end(&m_doc) {
    // A chat log has nothing to undo; keeping undo steps would grow without end.
    m_doc.setUndoRedoEnabled(false);
    m_doc.setDefaultFont(frmMain::PaneFont());
}

ChatForm::~ChatForm() = default;

void ChatForm::removeFirstLine() {
    if (m_doc.blockCount() < 2)
        return;
    // Only the first block is touched: the cost does not grow with the pane.
    QTextCursor first(&m_doc);
    first.movePosition(QTextCursor::Start);
    first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    first.removeSelectedText();
}

void ChatForm::append(const QString& text, quint32 colour) {
    if (text.isEmpty())
        return;
    QString plain = text;
    // A CR LF pair ends one line; a cursor would make two blocks of it.
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    plain.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextCharFormat format;
    format.setForeground(FromBgr(colour));
    m_end.movePosition(QTextCursor::End);
    m_end.clearSelection();
    m_end.insertText(plain, format);
    if (m_window)
        m_window->scrollToEnd();
}

void ChatForm::setTitle(const QString& title) {
    m_title = title;
    if (m_window)
        m_window->showTitle(title);
}

frmMain* ChatForm::window() {
    if (!m_window)
        m_window = std::make_unique<frmMain>(*this);
    return m_window.get();
}

void ChatForm::show() {
    frmMain* w = window();
    w->show();
    w->raise();
    w->activateWindow();
    w->scrollToEnd();
}

} // namespace Lumetta
