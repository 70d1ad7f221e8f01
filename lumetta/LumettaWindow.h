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
// the send box, at fixed places. It shows its ChatForm and writes the toggles
// back into it; closing it only hides it.
class frmMain : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(qint16 BotID READ GetBotID)
  public:
    explicit frmMain(ChatForm& form);
    ~frmMain() override;

    qint16 GetBotID() const;
    void scrollToEnd();
    void showTitle(const QString& title);
    // The caret where typing is expected when the window opens.
    void focusSendBox();

    static QFont PaneFont();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void sendLine();
    void buildSettingsMenu();
    void buildChannelList(QWidget* client, const QFont& font, qreal scale);

    ChatForm& m_form;
    QTextEdit* rtbChat = nullptr;
    QLabel* txtChannelInfo = nullptr;
    QTreeView* lstChannel = nullptr;
    QComboBox* txtSendBNET = nullptr;
    QAction* mnuFlags = nullptr;
    QAction* mnuJL = nullptr;
    bool m_scrollPending = false;
};

} // namespace Lumetta
