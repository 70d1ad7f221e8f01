/*
 * Gives a text pane a find bar, a context menu and keyboard shortcuts. Install ties the parts
 * together: the bar and the actions become children of the pane, so they live as long as it does,
 * and the actions open the bar, call the owner's callbacks or run Save. The bar hands its text to
 * FindIn, which keeps no state but the pane's own text cursor: a match is selected there, and the
 * next search starts from it. Each call of Install adds another bar and another set of actions, so
 * call it once for a pane.
 */
#include "TextPaneTools.h"

#include <QAction>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSaveFile>
#include <QScrollBar>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

namespace TextPaneTools {

namespace {

// The find bar: a small frame at the pane's top right corner, over the text.
class FindBar : public QFrame {
  public:
    // The bar lies in no layout of the pane, so it must position itself. It filters the events of
    // two objects: its own line edit, for the keys, and the pane, for resizes.
    explicit FindBar(QTextEdit* pane) : QFrame(pane), m_pane(pane) {
        setObjectName(QStringLiteral("findBar"));
        setFrameStyle(QFrame::Box | QFrame::Plain);
        setAutoFillBackground(true);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(4, 2, 2, 2);
        row->setSpacing(4);
        row->addWidget(new QLabel(QStringLiteral("Find:"), this));
        m_text = new QLineEdit(this);
        m_text->setObjectName(QStringLiteral("findText"));
        m_text->setMinimumWidth(160);
        m_text->installEventFilter(this);
        row->addWidget(m_text);
        m_status = new QLabel(this);
        row->addWidget(m_status);
        auto* close = new QToolButton(this);
        close->setText(QStringLiteral("\u2715"));
        close->setToolTip(QStringLiteral("Close (Escape)"));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, &FindBar::close);
        row->addWidget(close);
        // textEdited reports typing only, not setText, which is why open() clears the status
        // itself.
        connect(m_text, &QLineEdit::textEdited, this, [this] { m_status->clear(); });
        hide();
        pane->installEventFilter(this);
    }

    void open() {
        // A selection of one line is what the person most likely looks for.
        const QString selected = m_pane->textCursor().selectedText();
        // selectedText() marks a line break with U+2029 and not '\n', hence this test. With no
        // selection, or one of several lines, the text of the last search stays.
        if (!selected.isEmpty() && !selected.contains(QChar::ParagraphSeparator))
            m_text->setText(selected);
        m_status->clear();
        show();
        // Resizes are ignored while the bar is hidden, so its place has to be worked out anew at
        // each opening.
        place();
        raise();
        m_text->setFocus(Qt::ShortcutFocusReason);
        m_text->selectAll();
    }

    void close() {
        hide();
        m_pane->setFocus(Qt::OtherFocusReason);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_pane && event->type() == QEvent::Resize && isVisible())
            place();
        if (watched == m_text && event->type() == QEvent::ShortcutOverride) {
            // Enter and Escape are the bar's own, whatever the window does
            // with them elsewhere (the main window sends on Enter).
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead
                // of firing a shortcut; the branch below then acts on it.
                event->accept();
                return true;
            }
        }
        if (watched == m_text && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                next(key->modifiers() & Qt::ShiftModifier);
                return true;
            case Qt::Key_Escape:
                close();
                return true;
            default:
                break;
            }
        }
        return QFrame::eventFilter(watched, event);
    }

  private:
    void place() {
        adjustSize();
        const QRect area = m_pane->viewport()->geometry();
        // The viewport leaves out the scroll bar, so the bar never covers it on the right. right()
        // is the last pixel inside, hence the + 1: with left 1, right 600 and a bar 250 wide, x is
        // 347, which leaves 4 pixels free. In a pane narrower than the bar, qMax keeps the bar's
        // left end, with the text field, in view.
        move(qMax(area.left(), area.right() + 1 - width() - 4), area.top() + 4);
    }

    void next(bool backwards) {
        const QString text = m_text->text();
        if (text.isEmpty())
            return;
        m_status->setText(FindIn(m_pane, text, backwards) ? QString()
                                                          : QStringLiteral("not found"));
    }

    QTextEdit* m_pane;
    QLineEdit* m_text = nullptr;
    QLabel* m_status = nullptr;
};

// Writes the pane's plain text as UTF-8. An empty path means the dialog was cancelled.
void Save(QTextEdit* pane, const QString& proposed) {
    const QString path = QFileDialog::getSaveFileName(
        pane->window(), QStringLiteral("Save to File"), QDir::home().filePath(proposed),
        QStringLiteral("Text files (*.txt);;All files (*)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    QByteArray text = pane->toPlainText().toUtf8();
    // The last line gets its line end, but an empty pane gives an empty file and not one blank
    // line.
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    // QSaveFile writes to a temporary file and puts it in place of the old one only in commit().
    // The && chain reaches commit() only after each earlier step has succeeded, so a failed save
    // leaves an existing file as it was.
    const bool saved = file.open(QIODevice::WriteOnly | QIODevice::Text) &&
                       file.write(text) == text.size() && file.flush() &&
                       file.error() == QFileDevice::NoError && file.commit();
    if (!saved)
        QMessageBox::warning(pane->window(), QStringLiteral("Save to File"),
                             QStringLiteral("Could not save %1: %2")
                                 .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace

bool FindIn(QTextEdit* pane, const QString& text, bool backwards) {
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags =
        backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The search starts at the selection's end, or at its start when going backwards, so a
    // repeated call moves on from the last match.
    if (pane->find(text, flags))
        return true;
    // Round again from the other end, keeping the cursor where it was when
    // the text is nowhere.
    const QTextCursor was = pane->textCursor();
    QTextCursor from = was;
    from.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    pane->setTextCursor(from);
    if (pane->find(text, flags))
        return true;
    pane->setTextCursor(was);
    return false;
}

void Install(QTextEdit* pane, Options options) {
    auto* bar = new FindBar(pane);
    // The clear and save handlers both need the options after Install has returned, so they share
    // one copy. Either callback may be unset: Clear then does nothing, and Save proposes log.txt.
    auto shared = std::make_shared<Options>(std::move(options));

    auto* find = new QAction(QStringLiteral("&Find..."), pane);
    find->setShortcut(QKeySequence::Find);
    // Find works from anywhere in the window, but Save, further down, only while the pane itself
    // has the focus.
    find->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(find, &QAction::triggered, bar, &FindBar::open);
    pane->addAction(find);

    // Copy and Select All are not added to the pane as Find and Save are. Their shortcuts are
    // there for the menu to show; QTextEdit handles those keys itself.
    auto* copy = new QAction(QStringLiteral("&Copy"), pane);
    copy->setShortcut(QKeySequence::Copy);
    QObject::connect(copy, &QAction::triggered, pane, &QTextEdit::copy);
    auto* selectAll = new QAction(QStringLiteral("Select &All"), pane);
    selectAll->setShortcut(QKeySequence::SelectAll);
    QObject::connect(selectAll, &QAction::triggered, pane, &QTextEdit::selectAll);
    auto* clear = new QAction(QStringLiteral("C&lear"), pane);
    QObject::connect(clear, &QAction::triggered, pane, [shared] {
        if (shared->clear)
            shared->clear();
    });
    auto* save = new QAction(QStringLiteral("&Save to File..."), pane);
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(save, &QAction::triggered, pane, [pane, shared] {
        Save(pane, shared->saveName ? shared->saveName() : QStringLiteral("log.txt"));
    });
    pane->addAction(save);

    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(pane, &QWidget::customContextMenuRequested, pane,
                     [pane, find, copy, selectAll, clear, save](const QPoint& at) {
                         copy->setEnabled(pane->textCursor().hasSelection());
                         // The menu lives only for this one exec(), but the actions belong to the
                         // pane and outlast it. The requested point is in the viewport's
                         // coordinates, so the viewport must map it.
                         QMenu menu(pane);
                         menu.addAction(find);
                         menu.addSeparator();
                         menu.addAction(copy);
                         menu.addAction(selectAll);
                         menu.addSeparator();
                         menu.addAction(clear);
                         menu.addAction(save);
                         menu.exec(pane->viewport()->mapToGlobal(at));
                     });
}

} // namespace TextPaneTools
