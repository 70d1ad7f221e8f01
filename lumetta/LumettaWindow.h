#pragma once

#include <QFont>
#include <QMainWindow>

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
// toggles back into it; closing it only hides it.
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

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void sendLine();
    void buildSettingsMenu();
    void buildChannelList(QWidget* client, const QFont& font);
    void placeControls();

    // Twips: the design's client area, and the least the window shrinks to.
    static constexpr int kDesignWidth = 11070, kDesignHeight = 6675;
    static constexpr int kMinWidth = 6000, kMinHeight = 2400;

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
};

} // namespace Lumetta
