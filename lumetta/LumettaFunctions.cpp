#include "LumettaFunctions.h"

#include "ChatForm.h"

#include <platform/Component.h>
#include <plugins/PluginContract.h>
#include <protocol/ProductTable.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace Lumetta::modFunctions {

namespace {

struct State {
    std::array<std::unique_ptr<ChatForm>, kMaxBotId + 1> forms{};
    std::array<qint16, kMaxBotId + 1> loaded{};
    // Replaced forms that have a window: it lives on, open or not. One that
    // never had a window cannot be reached or seen any more, so it goes, with
    // its pane and its user list.
    std::vector<std::unique_ptr<ChatForm>> replaced;
    QPointer<QObject> hostApi;
};

// Windows last as long as the process. The state is never destroyed, so no
// widget outlives the application object only to be deleted after it.
State& state() {
    static State* s = new State;
    return *s;
}

void CallHost(HostApiContract::Member member, QByteArray text, qint16 botId) {
    QObject* api = HostApi();
    if (!api)
        return;
    qvcom::CallByNameWith(api, HostApiContract::kSignatures[member], text, botId);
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

QObject* HostApi() {
    return state().hostApi.data();
}

void SetHostApi(QObject* api) {
    state().hostApi = api;
}

void WriteConsole(const QByteArray& message, qint16 botId) {
    CallHost(HostApiContract::WriteConsole, message, botId);
}

void SendText(const QByteArray& text, qint16 botId) {
    CallHost(HostApiContract::SendText, text, botId);
}

QByteArray GetSetting(const QByteArray& name, qint16 botId) {
    QObject* api = HostApi();
    QByteArray value;
    if (api)
        qvcom::CallByNameInto(api, HostApiContract::kSignatures[HostApiContract::GetSetting], value,
                              name, botId);
    return value;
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

qint16 GetUserIcon(QByteArrayView statstring, int flags) {
    switch (flags) {
    case 1:
        return 1;
    case 2:
        return 6;
    case 4:
        return 9;
    case 0x20:
        return 10;
    case 0x200000:
        return 22;
    default:
        break;
    }
    // Every code is four bytes: a shorter statstring names no product. Each
    // join and listed user asks, so the codes are compared as they stand.
    if (statstring.size() < 4)
        return 0;
    for (const ProductInfo& p : Products::kTable) {
        if (std::memcmp(statstring.data(), p.code, 4) == 0)
            return qint16(p.chatIcon);
    }
    return 0;
}

qint16 GetPingIcon(int ping) {
    if (ping < 0)
        return 15;
    if (ping < 200)
        return 16;
    if (ping <= 300)
        return 17;
    if (ping <= 400)
        return 18;
    if (ping <= 600)
        return 19;
    if (ping <= 1200)
        return 20;
    return 21;
}

} // namespace Lumetta::modFunctions
