#pragma once

#include <QTextEdit>

class Console;

// The console's view: read-only, white on black, over the console's own
// document. Every write leaves it with an empty selection at the end of the
// text and the newest line in sight; it keeps the newest line in sight while
// the user has not scrolled away from it, also when its size changes.
class ConsoleView : public QTextEdit {
    Q_OBJECT
  public:
    explicit ConsoleView(Console& console, QWidget* parent = nullptr);

    // Whether the view keeps the newest line in sight.
    bool followsEnd() const { return m_follow; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void linesWritten();
    void scrollToEnd();

    bool m_follow = true;
    bool m_scrolling = false; // our own scroll, not the user's
};
