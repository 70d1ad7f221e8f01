#pragma once

#include <QFont>
#include <QMainWindow>
#include <QTimer>

class QAction;
class QComboBox;
class QLabel;
class QTextEdit;
class QTreeView;

namespace Lumetta {

class ChatForm;

// A bot's chat window: the chat pane, the channel title, the user list and
// the send box. It opens at the design's size and places; made larger, the
// pane and the list grow with it. It shows its ChatForm and writes the
// toggles back into it; its place and toggles are kept for the next start
// (Remembered); closing it only hides it.
class LumettaWindow : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(qint16 BotID READ GetBotID)
  public:
    explicit LumettaWindow(ChatForm& form);
    ~LumettaWindow() override;

    qint16 GetBotID() const;
    void scrollToEnd();
    void showTitle(const QString& title);
    // The caret where typing is expected when the window opens.
    void focusSendBox();
    // The caption names the bot: "Lumetta Plugin - alpha".
    void setBotName(const QString& name);
    static QString Caption(const QString& botName);

    static QFont PaneFont();

    // The bot is let go of: a place not kept yet is not kept any more.
    void dropPendingPlace();

    // Wholly covered by other windows, as far as the window system tells.
    bool obscured() const { return m_obscured; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void sendLine();
    void buildSettingsMenu();
    void buildPane(const QFont& font);
    void buildTitle(const QFont& font);
    void buildChannelList(QWidget* client, const QFont& font);
    bool normalState() const;
    void notePlace();
    void placeTimerFired();
    void savePlace();
    void placeControls();
    void setObscured(bool covered);
    void waitForSight();

    // Twips: the design's client area, and the least the window shrinks to.
    static constexpr int kDesignWidth = 11070, kDesignHeight = 6675;
    static constexpr int kMinWidth = 6000, kMinHeight = 2400;
    // How long a place must stand to be kept, and a shown window to settle.
    static constexpr int kPlaceSettleMs = 400;
    // How long a window just shown waits to hear whether it is covered.
    static constexpr int kSightWaitMs = 3000;

    ChatForm& m_form;
    qreal m_scale = 1.0;
    QWidget* m_client = nullptr;
    QTextEdit* rtbChat = nullptr;
    QLabel* txtChannelInfo = nullptr;
    QTreeView* lstChannel = nullptr;
    QComboBox* txtSendBNET = nullptr;
    QAction* mnuFlags = nullptr;
    QAction* mnuJL = nullptr;
    bool m_scrollPending = false;
    QByteArray m_place;      // where it is now, as GeometryText writes it
    QByteArray m_savedPlace; // what the bot's settings hold, or where it settled
    bool m_settled = false;  // shown a moment ago: moves are the window manager's
    bool m_obscured = false;
    bool m_sightHeard = false; // the window system said how much shows
    QTimer m_placeTimer;
};

} // namespace Lumetta
