#pragma once

// What passes between the host and a plugin: member names, their order and
// their argument types. Shared word for word by the host and by every plugin
// library, so the two can only disagree at compile time.
//
// A plugin named X is a component library X.dll (or X.qvp) in Plugins/,
// linked against libqvcomponent.so, that exports two C functions:
//   long DllRegisterServer()                      calls qvcom::RegisterServer(
//                                                 "X.CX", "CX", <an address in the library>)
//   QObject* QvCreateObject(const char* className) returns new CX for "CX"
// Its class CX is a QObject with:
//   Q_PROPERTY(QObject* Host READ Host WRITE setHost)  the Host API object
//   Q_INVOKABLE bool <member>(<arguments>)            each member below it wants
// `qint16& BotID` is the host's own variable, passed by reference and never
// changed. Text is bytes exactly as Battle.net sent them. A member returns
// false to report that it failed, or throws; either way the host writes one
// line for that plugin and member and carries on. Host API members are called
// with qvcom::CallByName and HostApiContract::kSignatures below; the SDK's
// QuorvilPlugin.h does all of this for a plugin author.
//
// Each list below is the one place its facts are written; the enums, the
// signatures, the names and the chat-event routes are made from them.

#include "../protocol/ChatEvents.h"

// The argument layouts: a name for each list of arguments a member takes,
// with that list's parameter types as a member's signature spells them.
//   Bot                      BotID
//   BotUserMessage           BotID, username, message
//   BotUserFlagsMessagePing  BotID, username, flags, message, Ping
//   BotUserFlags             BotID, username, flags
//   BotUserFlagsMessage      BotID, username, flags, message
//   BotTextFlags             BotID, ChannelName, flags
//   BotText                  BotID, message (or UnknownString)
//   Profile                  BotID, age, sex, location, description: each a
//                            variant, BotID holding the id and the rest text
#define QUORVIL_PLUGIN_LAYOUTS(X)                                                                  \
    X(Bot, "(qint16&)")                                                                            \
    X(BotUserMessage, "(qint16&,QByteArray,QByteArray)")                                           \
    X(BotUserFlagsMessagePing, "(qint16&,QByteArray,int,QByteArray,int)")                          \
    X(BotUserFlags, "(qint16&,QByteArray,int)")                                                    \
    X(BotUserFlagsMessage, "(qint16&,QByteArray,int,QByteArray)")                                  \
    X(BotTextFlags, "(qint16&,QByteArray,int)")                                                    \
    X(BotText, "(qint16&,QByteArray)")                                                             \
    X(Profile, "(QVariant&,QVariant&,QVariant&,QVariant&,QVariant&)")

// The plugin's members in the contract's order, each with its layout.
#define QUORVIL_PLUGIN_MEMBERS(X)                                                                  \
    X(ShowDialog, Bot)                                                                             \
    X(LoadForm, Bot)                                                                               \
    X(OnMeTalk, BotUserMessage)                                                                    \
    X(OnUser, BotUserFlagsMessagePing)                                                             \
    X(OnJoin, BotUserFlagsMessagePing)                                                             \
    X(OnLeave, BotUserFlags)                                                                       \
    X(OnWhisperFrom, BotUserFlagsMessage)                                                          \
    X(OnTalk, BotUserFlagsMessagePing)                                                             \
    X(OnChannel, BotTextFlags)                                                                     \
    X(OnFlags, BotUserFlagsMessagePing)                                                            \
    X(OnWhisperTo, BotUserFlagsMessagePing)                                                        \
    X(OnInfo, BotText)                                                                             \
    X(OnError, BotText)                                                                            \
    X(OnEmote, BotUserFlagsMessage)                                                                \
    X(OnUnknown, BotText)                                                                          \
    X(OnProfile, Profile)

// The member each of Battle.net's chat events reaches (protocol/ChatEvents.h
// has their ids). Every other id reaches OnUnknown.
#define QUORVIL_CHAT_EVENTS(X)                                                                     \
    X(ShowUser, OnUser)                                                                            \
    X(Join, OnJoin)                                                                                \
    X(Leave, OnLeave)                                                                              \
    X(WhisperFrom, OnWhisperFrom)                                                                  \
    X(Talk, OnTalk)                                                                                \
    X(Broadcast, OnInfo)                                                                           \
    X(Channel, OnChannel)                                                                          \
    X(UserFlags, OnFlags)                                                                          \
    X(WhisperTo, OnWhisperTo)                                                                      \
    X(Info, OnInfo)                                                                                \
    X(Error, OnError)                                                                              \
    X(Emote, OnEmote)

namespace PluginContract {

inline constexpr const char kHostProperty[] = "Host";

enum Layout {
#define QUORVIL_X(name, params) name,
    QUORVIL_PLUGIN_LAYOUTS(QUORVIL_X)
#undef QUORVIL_X
        LayoutCount
};

enum Member {
#define QUORVIL_X(name, layout) name,
    QUORVIL_PLUGIN_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
        MemberCount
};

// The parameter types of each layout, as in a signature: "(qint16&,QByteArray)".
inline constexpr const char* kLayoutParams[LayoutCount] = {
#define QUORVIL_X(name, params) params,
    QUORVIL_PLUGIN_LAYOUTS(QUORVIL_X)
#undef QUORVIL_X
};

inline constexpr Layout kLayouts[MemberCount] = {
#define QUORVIL_X(name, layout) layout,
    QUORVIL_PLUGIN_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
};

// Each layout's types spelt out once above, so a member's full signature is
// its name followed by them: "OnTalk(qint16&,QByteArray,int,QByteArray,int)".
namespace detail {
#define QUORVIL_X(name, params) inline constexpr char name##Params[] = params;
QUORVIL_PLUGIN_LAYOUTS(QUORVIL_X)
#undef QUORVIL_X

template <unsigned N, unsigned P> struct Joined {
    char text[N + P - 1] = {};
    constexpr Joined(const char (&name)[N], const char (&params)[P]) {
        for (unsigned i = 0; i + 1 < N; ++i)
            text[i] = name[i];
        for (unsigned i = 0; i < P; ++i)
            text[N - 1 + i] = params[i];
    }
};

#define QUORVIL_X(name, layout) inline constexpr Joined name##Signature{#name, layout##Params};
QUORVIL_PLUGIN_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
} // namespace detail

inline constexpr const char* kSignatures[MemberCount] = {
#define QUORVIL_X(name, layout) detail::name##Signature.text,
    QUORVIL_PLUGIN_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
};

inline constexpr const char* kMemberNames[MemberCount] = {
#define QUORVIL_X(name, layout) #name,
    QUORVIL_PLUGIN_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
};

inline const char* MemberName(Member m) {
    return kMemberNames[m];
}

// A member beyond the list, which a plugin may have or not: the host calls it
// when the bot's Battle.net connection ends, with a line that says why
// ("Disconnected: the server closed the connection."), and never reports its
// absence.
inline constexpr const char kOnConnectionEnded[] = "OnConnectionEnded(qint16&,QByteArray)";

struct ChatRoute {
    int id;
    Member member;
};

inline constexpr ChatRoute kChatRoutes[] = {
#define QUORVIL_X(name, member) {chatevent::name, member},
    QUORVIL_CHAT_EVENTS(QUORVIL_X)
#undef QUORVIL_X
};

} // namespace PluginContract

// The Host API object every plugin receives. All arguments are passed by
// reference and left unchanged; BotID, the last one, names the bot.
//   member, parameter types (GetUserInfo and GetSetting return QByteArray)
#define QUORVIL_HOST_API_MEMBERS(X)                                                                \
    X(SendText, "(QByteArray,qint16&)")                                                            \
    X(GetProfile, "(QByteArray,qint16&)")                                                          \
    X(GETW3CStats, "(QByteArray,QByteArray,qint16&)")                                              \
    X(GetUserInfo, "(QByteArray,qint16&)")                                                         \
    X(SetUserInfo, "(QByteArray,QByteArray,qint16&)")                                              \
    X(WriteConsole, "(QByteArray,qint16&)")                                                        \
    X(GetSetting, "(QByteArray,qint16&)")                                                          \
    X(WriteSetting, "(QByteArray,QByteArray,qint16&)")

namespace HostApiContract {

enum Member {
#define QUORVIL_X(name, params) name,
    QUORVIL_HOST_API_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
        MemberCount
};

inline constexpr const char* kSignatures[MemberCount] = {
#define QUORVIL_X(name, params) #name params,
    QUORVIL_HOST_API_MEMBERS(QUORVIL_X)
#undef QUORVIL_X
};

} // namespace HostApiContract
