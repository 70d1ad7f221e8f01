#include "ChatPanes.h"

#include "ChatForm.h"

#include <array>
#include <memory>
#include <vector>

namespace Lumetta::ChatPanes {

namespace {

struct State {
    std::array<std::unique_ptr<ChatForm>, kMaxBotId + 1> forms{};
    std::array<qint16, kMaxBotId + 1> loaded{};
    // Replaced forms that have a window: it lives on, open or not. One that
    // never had a window cannot be reached or seen any more, so it goes, with
    // its pane and its user list.
    std::vector<std::unique_ptr<ChatForm>> replaced;
};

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

ChatForm* NewForm(qint16 botId) {
    if (!ValidBotId(botId))
        return nullptr;
    std::unique_ptr<ChatForm>& form = state().forms[size_t(botId)];
    if (form && form->hasWindow())
        state().replaced.push_back(std::move(form));
    form = std::make_unique<ChatForm>();
    form->SetBotID(botId);
    return form.get();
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
