#pragma once

#include "ChatLog.h"
#include "Pieces.h"
#include "UserList.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTextCursor>

#include <deque>
#include <memory>

class QTextDocument;
class QWidget;

namespace Lumetta {

class LumettaWindow;

// One bot's chat window as data: the pane's text, the user list, the channel
// title and the two toggles. Until the window is first shown the pane is a
// compact ChatLog; the window's document is made from it then, and written
// directly while the window can be seen. The widgets are made on the first
// show only, so a thousand bots whose windows nobody opens cost little, and
// events for a hidden window still land here.
//
// A window nobody can see (hidden, minimised, or wholly covered by other
// windows) has its document held still: new lines wait in the ChatLog, and
// the oldest lines are only counted off the document, so a storm costs such
// a window no more than one never shown. The document catches up at once
// when the window can be seen again or is used; only the lines still in the
// pane by then are ever written into it.
//
// Changes to a window's pane and list are gathered while the event loop
// turns: the document and the list hold every change at once (length, text
// and rows are always those of writing one by one), but the window lays them
// out and paints them together when control returns to the event loop, not
// once per line or row.
class ChatForm {
  public:
    ChatForm();
    ~ChatForm();
    ChatForm(const ChatForm&) = delete;
    ChatForm& operator=(const ChatForm&) = delete;

    void SetBotID(qint16 id) { m_botId = id; }
    qint16 GetBotID() const { return m_botId; }
    // The plugin object the form was made for, and goes with.
    const void* owner() const { return m_owner; }
    void setOwner(const void* owner) { m_owner = owner; }

    // The pane as a document, made from the log on first use.
    QTextDocument* document();
    // The list as views see it; changes go through the members below.
    UserList* users() { return &m_users; }

    // The user list's changes (Rows are never merged).
    void addUser(QByteArrayView name, qint16 icon, qint16 lag);
    void addUserAtTop(QByteArrayView name, qint16 icon, qint16 lag);
    void removeUser(QByteArrayView name);
    void clearUsers();

    // Pane length, counting each line break as one character.
    qsizetype paneLength() const;
    // Drops everything up to and including the first line break; nothing when
    // the pane holds none.
    void removeFirstLine();
    // Empties the pane (the window's Clear); lines are written on after it.
    void clearPane();
    // "[hh:mm:ss] " of the local time, in white.
    void appendStamp();
    // Appends at the very end, whatever is selected in the window meanwhile.
    // A trailing CR LF ends the line; remote text inside never breaks it.
    void append(const Pieces& text, quint32 colour);

    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // The bot's name, for the window's caption.
    QString botName() const { return m_botName; }
    void setBotName(const QString& name);

    // The bot's road as the window tells it: in a channel, then its
    // connection ended (a line says so), then back in a channel (a line says
    // that too). Each returns whether its line is due.
    bool connectionEnded();
    // `home`: the channel is the bot's home channel, where it is back.
    bool enteredChannel(bool home);
    bool cutOff() const { return m_cutOff; }

    bool showFlags() const { return m_showFlags; }
    bool showJoinLeave() const { return m_showJoinLeave; }
    void setShowFlags(bool on) { m_showFlags = on; }
    void setShowJoinLeave(bool on) { m_showJoinLeave = on; }

    // The window, made on first use.
    LumettaWindow* window();
    bool hasWindow() const { return m_window != nullptr; }
    void show();

    // Lays out and paints what was written since the last time, if the window
    // is on screen. Called when control is back in the event loop.
    void flush();
    // The person scrolled the pane: it no longer follows its end until the
    // next line comes.
    void stopFollowing() { m_followEnd = false; }
    // The window is being used (a click, a key): the document is brought up
    // to date whether or not the window can be seen.
    void catchUp();
    // The window is on screen and not wholly covered.
    bool viewable() const;

  private:
    void openPane();
    void toEnd();
    // Holds the document still (see above), and writes what waited into it.
    void park();
    void unpark();
    void openList();
    void hold(QWidget* view);
    void schedule();

    qint16 m_botId = 0;
    const void* m_owner = nullptr;
    ChatLog m_log; // the pane until it becomes a document
    std::unique_ptr<QTextDocument> m_doc;
    QTextCursor m_end;       // the pane's own insertion point, never the user's selection
    QTextCursor m_start;     // takes the oldest line off
    bool m_paneOpen = false; // an edit block gathers the pane's changes
    // The pane shows its end, and keeps showing it while a long text is still
    // being laid out piece by piece.
    bool m_followEnd = false;
    bool m_scheduled = false;
    // While parked: the lengths of the document's lines still in the pane
    // (line break included), oldest first, after the m_dropLines taken off;
    // its unfinished last line, and whether that went too.
    bool m_parked = false;
    std::deque<qsizetype> m_docLines;
    int m_dropLines = 0;
    qsizetype m_docTail = 0;
    bool m_dropTail = false;
    qsizetype m_docKept = 0; // characters of the document still in the pane
    UserList m_users;
    QString m_title;
    QString m_botName;
    bool m_inChannel = false;
    bool m_cutOff = false; // the connection ended while in a channel
    bool m_showFlags = true;
    bool m_showJoinLeave = true;
    std::unique_ptr<LumettaWindow> m_window;
    bool m_placed = false; // shown once, placed by the program
    // The viewports of the pane and the list, held still while changes gather.
    QPointer<QWidget> m_paneView;
    QPointer<QWidget> m_listView;
};

} // namespace Lumetta
