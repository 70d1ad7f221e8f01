#pragma once

#include "UserList.h"

#include <QByteArray>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace Lumetta {

class frmMain;

// One bot's chat window as data: the pane's text, the user list, the channel
// title and the two toggles. The widgets that show it are made on the first
// show only, so a thousand bots whose windows nobody opens cost little, and
// events for a hidden window still land here.
class ChatForm {
  public:
    ChatForm();
    ~ChatForm();
    ChatForm(const ChatForm&) = delete;
    ChatForm& operator=(const ChatForm&) = delete;

    void SetBotID(qint16 id) { m_botId = id; }
    qint16 GetBotID() const { return m_botId; }

    QTextDocument* document() { return &m_doc; }
    UserList* users() { return &m_users; }

    // Pane length, counting each line break as one character.
    int paneLength() const { return m_doc.characterCount() - 1; }
    // Drops everything up to and including the first line break; nothing when
    // the pane holds none.
    void removeFirstLine();
    // Appends at the very end, whatever is selected in the window meanwhile.
    void append(const QString& text, quint32 colour);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    bool showFlags() const { return m_showFlags; }
    bool showJoinLeave() const { return m_showJoinLeave; }
    void setShowFlags(bool on) { m_showFlags = on; }
    void setShowJoinLeave(bool on) { m_showJoinLeave = on; }

    // The window, made on first use.
    frmMain* window();
    bool hasWindow() const { return m_window != nullptr; }
    void show();

  private:
    qint16 m_botId = 0;
    QTextDocument m_doc;
    QTextCursor m_end; // the pane's own insertion point, never the user's selection
    UserList m_users;
    QString m_title;
    bool m_showFlags = true;
    bool m_showJoinLeave = true;
    std::unique_ptr<frmMain> m_window;
};

} // namespace Lumetta
