#pragma once

#include <QTextEdit>

class Console;
class ConsoleFilter;
class QLabel;
class QPushButton;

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

    // One bot's own lines only (kept for it however many lines other bots
    // write), under a bar that names the bot and lets every line back; 0
    // shows every bot's lines again, as does Escape in the view.
    void showOnlyBot(int botId, const QString& name);
    void showAllBots() { showOnlyBot(0, {}); }
    int shownBot() const;
    QPushButton* showAllButton() const { return m_showAll; }
    QLabel* filterLabel() const { return m_filterLabel; }

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void linesWritten();
    void scrollToEnd();

    void placeFilterBar();

    Console& m_console;
    ConsoleFilter* m_filter = nullptr;
    QWidget* m_filterBar = nullptr;
    QLabel* m_filterLabel = nullptr;
    QPushButton* m_showAll = nullptr;
    bool m_follow = true;
    bool m_scrolling = false; // our own scroll, not the user's
};
