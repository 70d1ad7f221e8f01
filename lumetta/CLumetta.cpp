/*
 * Shows a bot's chat events in its ChatForm: each handler builds a coloured line from pieces and
 * hands it to AddChatLine(), and events about users also change the form's user list. LoadForm()
 * or ShowDialog() makes the form and marks it loaded, and until then the user list is left alone.
 * The forms are found by BotID; the object itself keeps only the host pointer and the ids it made
 * forms for, which its destructor uses to drop them. The exported functions at the end register
 * the class and create it by name.
 */
#include "CLumetta.h"

#include "ChatForm.h"
#include "ChatPanes.h"
#include "HostLink.h"
#include "ListIcons.h"
#include "LumettaWindow.h"
#include "Remembered.h"
#include "ShownText.h"

#include <platform/Component.h>

#include <charconv>

namespace Lumetta {

using namespace ChatPanes;
using namespace HostLink;
using namespace ListIcons;

namespace {

constexpr QByteArrayView CRLF("\r\n");

// A number as the line shows it, written into the caller's buffer.
class Num {
  public:
    // std::to_chars() writes no closing zero, so the length is kept: Num(42) holds two digits and
    // a size of 2.
    explicit Num(int n)
        : m_size(std::to_chars(m_digits, m_digits + sizeof m_digits, n).ptr - m_digits) {}
    Num(const Num&) = delete;
    Num& operator=(const Num&) = delete;
    // The view points into this object. A Num made inside a call's arguments lives until that call
    // returns, so the view must not be kept longer.
    operator QByteArrayView() const { return QByteArrayView(m_digits, m_size); }

  private:
    // The longest int, -2147483648, takes 11 characters.
    char m_digits[12];
    qsizetype m_size;
};

// The bot's form, when BotID names one; events for any other id fail.
ChatForm* FormOf(qint16 botId) {
    return ChatForms(botId);
}

// The user list is kept only once the bot's form is loaded.
ChatForm* ListOf(qint16 botId) {
    return FormLoaded(botId) ? ChatForms(botId) : nullptr;
}

} // namespace

CLumetta::~CLumetta() {
    // The bot may be gone from the host already: nothing more is kept for it,
    // and its window, which nothing could show again, is freed.
    for (const qint16 botId : std::as_const(m_bots))
        DropForm(botId, this);
}

// Writing the Host property comes through here and also hands the pointer to SetHostApi(); writing
// the m_Host property sets the member alone.
void CLumetta::setHost(QObject* host) {
    m_Host = host;
    SetHostApi(host);
}

// Makes the form without showing it. It is marked loaded last, so the user list is not touched
// before the toggles are in place.
bool CLumetta::LoadForm(qint16& BotID) {
    ChatForm* form = NewForm(BotID, this);
    if (!form)
        return false;
    Remembered::LoadToggles(*form);
    // Each id is kept once, however often the form is loaded, so the destructor drops it once.
    if (!m_bots.contains(BotID))
        m_bots.append(BotID);
    SetFormLoaded(BotID);
    return true;
}

bool CLumetta::ShowDialog(qint16& BotID) {
    if (!ValidBotId(BotID))
        return false;
    // A form already loaded is shown again with its contents; only a new one gets the remembered
    // toggles.
    ChatForm* form = FormLoaded(BotID) ? ChatForms(BotID) : nullptr;
    const bool made = !form;
    if (made) {
        form = NewForm(BotID, this);
        Remembered::LoadToggles(*form);
        if (!m_bots.contains(BotID))
            m_bots.append(BotID);
    }
    // Asked each time: the bot may have been renamed in its setup since.
    form->setBotName(ShownLine(GetSetting("Username", BotID)));
    form->show();
    if (made)
        SetFormLoaded(BotID);
    return true;
}

bool CLumetta::OnMeTalk(qint16& BotID, const QByteArray& username, const QByteArray& message) {
    // Pieces come in groups, each followed by its colour: for "Bob" saying "hi", "<Bob> " is cyan
    // and "hi" with the line end is white.
    return AddChatLine(BotID, {"<", username, "> "}, Cyan, {message, CRLF}, White);
}

bool CLumetta::OnUser(qint16& BotID, const QByteArray& username, int flags,
                      const QByteArray& message, int Ping) {
    // When the line can't be added, the user list stays as it was and the host gets false.
    if (!AddChatLine(BotID, {username, " is in the channel with a ping of ", Num(Ping), CRLF},
                     Grey))
        return false;
    if (ChatForm* list = ListOf(BotID)) {
        // The test is for the exact value: flags of 2 go to the top, while 3 takes the ordinary
        // place.
        if (flags == 2)
            list->addUserAtTop(username, GetUserIcon(message, flags), GetPingIcon(Ping));
        else
            list->addUser(username, GetUserIcon(message, flags), GetPingIcon(Ping));
    }
    return true;
}

bool CLumetta::OnJoin(qint16& BotID, const QByteArray& username, int flags,
                      const QByteArray& message, int Ping) {
    ChatForm* form = FormOf(BotID);
    if (!form)
        return false;
    // The toggle hides only the line. The user list follows every join, or it would be wrong once
    // the toggle is switched on again.
    if (form->showJoinLeave())
        AddChatLine(BotID, {username, " has joined the channel.", CRLF}, Green);
    if (ChatForm* list = ListOf(BotID))
        list->addUser(username, GetUserIcon(message, flags), GetPingIcon(Ping));
    return true;
}

bool CLumetta::OnLeave(qint16& BotID, const QByteArray& username, int flags) {
    Q_UNUSED(flags);
    ChatForm* form = FormOf(BotID);
    if (!form)
        return false;
    if (form->showJoinLeave())
        AddChatLine(BotID, {username, " has left the channel.", CRLF}, Green);
    // As in OnJoin(), the name leaves the list whether or not the line is shown.
    if (ChatForm* list = ListOf(BotID))
        list->removeUser(username);
    return true;
}

bool CLumetta::OnWhisperFrom(qint16& BotID, const QByteArray& username, int flags,
                             const QByteArray& message) {
    Q_UNUSED(flags);
    return AddChatLine(BotID, {"<From ", username, "> "}, Yellow, {message, CRLF}, Grey);
}

bool CLumetta::OnTalk(qint16& BotID, const QByteArray& username, int flags,
                      const QByteArray& message, int Ping) {
    Q_UNUSED(Ping);
    // Only the name's colour depends on the flags, white for exactly 2 and yellow otherwise; the
    // message is white in both cases.
    return AddChatLine(BotID, {"<", username, "> "}, flags == 2 ? White : Yellow, {message, CRLF},
                       White);
}

bool CLumetta::OnChannel(qint16& BotID, const QByteArray& ChannelName, int flags) {
    Q_UNUSED(flags);
    if (!AddChatLine(BotID, {"Joined Channel: ", ChannelName, CRLF}, Yellow))
        return false;
    // Back where it belongs: its home channel, not the first one the server
    // puts a bot in on the way there.
    ChatForm* form = FormOf(BotID);
    // The home channel is looked up only after a cut-off, so on an ordinary channel change this
    // stays true.
    bool home = true;
    if (form->cutOff()) {
        const QByteArray wanted = GetSetting("Home", BotID).trimmed();
        // Without a Home setting any channel counts as home. Case and outer spaces don't matter: "
        // Op Lobby " matches "op lobby".
        home = wanted.isEmpty() || wanted.compare(ChannelName, Qt::CaseInsensitive) == 0;
    }
    // The form is told of every channel entered, and its answer decides whether the line about
    // being back appears.
    if (form->enteredChannel(home))
        AddChatLine(BotID, {"Back in ", ChannelName, " after the connection ended.", CRLF}, Green);
    if (FormLoaded(BotID)) {
        // The names belong to the channel just left; OnUser() and OnJoin() fill the list again for
        // the new one.
        form->clearUsers();
        form->setTitle(ShownLine(ChannelName));
    }
    return true;
}

bool CLumetta::OnFlags(qint16& BotID, const QByteArray& username, int flags,
                       const QByteArray& message, int Ping) {
    Q_UNUSED(Ping);
    ChatForm* form = FormOf(BotID);
    if (!form)
        return false;
    if (form->showFlags())
        AddChatLine(BotID, {"Flag Update: ", username, " => ", Num(flags), CRLF}, Blue);
    // Other flags change nothing in the list, and the event still counts as handled.
    if (flags != 2)
        return true;
    if (ChatForm* list = ListOf(BotID)) {
        // Removed first, so that the name moves to the top and does not stand there twice. The
        // ping icon is set to 0, since Ping isn't used here.
        list->removeUser(username);
        list->addUserAtTop(username, GetUserIcon(message, flags), 0);
    }
    return true;
}

bool CLumetta::OnWhisperTo(qint16& BotID, const QByteArray& username, int flags,
                           const QByteArray& message, int Ping) {
    Q_UNUSED(flags);
    Q_UNUSED(Ping);
    return AddChatLine(BotID, {"<To ", username, "> "}, Yellow, {message, CRLF}, Grey);
}

bool CLumetta::OnInfo(qint16& BotID, const QByteArray& message) {
    return AddChatLine(BotID, {"Info: ", message, CRLF}, Yellow);
}

bool CLumetta::OnError(qint16& BotID, const QByteArray& message) {
    return AddChatLine(BotID, {"Error: ", message, CRLF}, Red);
}

bool CLumetta::OnEmote(qint16& BotID, const QByteArray& username, int flags,
                       const QByteArray& message) {
    Q_UNUSED(flags);
    // A single group, so name and message share one colour, unlike talk.
    return AddChatLine(BotID, {"<", username, " ", message, ">", CRLF}, Yellow);
}

bool CLumetta::OnUnknown(qint16& BotID, const QByteArray& UnknownString) {
    return AddChatLine(BotID, {"Unknown: ", UnknownString, CRLF}, Blue);
}

bool CLumetta::OnConnectionEnded(qint16& BotID, const QByteArray& reason) {
    ChatForm* form = FormOf(BotID);
    if (!form)
        return false;
    // The form decides whether the reason is worth a line; the host gets true either way.
    if (form->connectionEnded())
        AddChatLine(BotID, {reason, CRLF}, Red);
    return true;
}

bool CLumetta::OnProfile(QVariant& BotID, QVariant& age, QVariant& sex, QVariant& location,
                         QVariant& description) {
    Q_UNUSED(BotID);
    Q_UNUSED(age);
    Q_UNUSED(sex);
    Q_UNUSED(location);
    Q_UNUSED(description);
    // Reports the event as handled though nothing is shown.
    return true;
}

} // namespace Lumetta

extern "C" Q_DECL_EXPORT long DllRegisterServer() {
    qvcom::RegisterServer("Lumetta.CLumetta", "CLumetta",
                          reinterpret_cast<const void*>(&DllRegisterServer));
    // Zero is success by the COM convention, and it is returned whatever the registration did.
    return 0;
}

extern "C" Q_DECL_EXPORT QObject* QvCreateObject(const char* className) {
    // The name is matched exactly, case included, and without the namespace; any other name gives
    // null. The new object has no parent, so the caller has to delete it.
    if (qstrcmp(className, "CLumetta") == 0)
        return new Lumetta::CLumetta;
    return nullptr;
}
