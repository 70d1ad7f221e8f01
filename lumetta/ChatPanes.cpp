#include "ChatPanes.h"

#include "ChatForm.h"
#include "LumettaWindow.h"

#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace Lumetta::ChatPanes {

namespace {

struct State {
    std::array<std::unique_ptr<ChatForm>, kMaxBotId + 1> forms{};
    std::array<qint16, kMaxBotId + 1> loaded{};
    // Replaced forms whose window was open: it stays open until it is
    // closed. Nothing can show it again after that, so then it goes.
    std::vector<std::unique_ptr<ChatForm>> replaced;
};

// Holds a form whose window is going until control is back in the event
// loop: the window may be in the middle of one of its own events.
class Leaving : public QObject {
  public:
    explicit Leaving(std::unique_ptr<ChatForm> form) : m_form(std::move(form)) {}

  private:
    std::unique_ptr<ChatForm> m_form;
};

// Frees a form no bot holds: its pane, its user list and its window.
void Discard(std::unique_ptr<ChatForm> form) {
    if (!form || !form->hasWindow())
        return; // freed here
    LumettaWindow* w = form->window();
    w->dropPendingPlace();
    w->hide();
    (new Leaving(std::move(form)))->deleteLater();
}

// Windows last as long as the process. The state is never destroyed, so no
// widget outlives the application object only to be deleted after it.
State& state() {
    static State* s = new State;
    return *s;
}

// A line's one or two coloured runs, in order.
void appendRuns(ChatForm& form, const Pieces& text, quint32 colour, const Pieces& text2,
                quint32 colour2) {
    form.append(text, colour);
    if (!text2.isEmpty())
        form.append(text2, colour2);
}

} // namespace

ChatForm* ChatForms(int botId) {
    return ValidBotId(botId) ? state().forms[size_t(botId)].get() : nullptr;
}

bool FormLoaded(int botId) {
    return ValidBotId(botId) && state().loaded[size_t(botId)] != 0;
}

ChatForm* NewForm(qint16 botId, const void* owner) {
    if (!ValidBotId(botId))
        return nullptr;
    std::unique_ptr<ChatForm>& form = state().forms[size_t(botId)];
    if (form && form->hasWindow() && form->window()->isVisible())
        state().replaced.push_back(std::move(form));
    else
        Discard(std::move(form));
    form = std::make_unique<ChatForm>();
    form->SetBotID(botId);
    form->setOwner(owner);
    return form.get();
}

void DropForm(int botId, const void* owner) {
    if (!ValidBotId(botId))
        return;
    std::unique_ptr<ChatForm>& form = state().forms[size_t(botId)];
    if (form && form->owner() == owner)
        Discard(std::move(form));
}

void FormHidden(ChatForm* form) {
    // Asked once the hide is over: the window may still be hiding, or going.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [form] {
            auto& replaced = state().replaced;
            const auto it = std::find_if(replaced.begin(), replaced.end(),
                                         [form](const auto& f) { return f.get() == form; });
            if (it == replaced.end() || (*it)->window()->isVisible())
                return;
            std::unique_ptr<ChatForm> gone = std::move(*it);
            replaced.erase(it);
            Discard(std::move(gone));
        },
        Qt::QueuedConnection);
}

void SetFormLoaded(int botId) {
    if (ValidBotId(botId))
        state().loaded[size_t(botId)] = -1;
}

bool AddChatLine(int botId, const QByteArray& text, quint32 colour, const QByteArray& text2,
                 quint32 colour2) {
    return AddChatLine(botId, Pieces(text), colour, Pieces(text2), colour2);
}

bool AddChatLine(int botId, const Pieces& text, quint32 colour, const Pieces& text2,
                 quint32 colour2) {
    ChatForm* form = ChatForms(botId);
    if (!form)
        return false;
    if (form->paneLength() > kPaneLimit)
        form->removeFirstLine();
    form->appendStamp();
    appendRuns(*form, text, colour, text2, colour2);
    return true;
}

bool ChatStamp(int botId) {
    ChatForm* form = ChatForms(botId);
    if (!form)
        return false;
    form->appendStamp();
    return true;
}

bool ChatAppend(int botId, const QByteArray& text, quint32 colour, const QByteArray& text2,
                quint32 colour2) {
    return ChatAppend(botId, Pieces(text), colour, Pieces(text2), colour2);
}

bool ChatAppend(int botId, const Pieces& text, quint32 colour, const Pieces& text2,
                quint32 colour2) {
    ChatForm* form = ChatForms(botId);
    if (!form)
        return false;
    appendRuns(*form, text, colour, text2, colour2);
    return true;
}

} // namespace Lumetta::ChatPanes
