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

namespace PluginContract {

inline constexpr const char kHostProperty[] = "Host";

enum Member {
    ShowDialog,
    LoadForm,
    OnMeTalk,
    OnUser,
    OnJoin,
    OnLeave,
    OnWhisperFrom,
    OnTalk,
    OnChannel,
    OnFlags,
    OnWhisperTo,
    OnInfo,
    OnError,
    OnEmote,
    OnUnknown,
    OnProfile,
    MemberCount
};

inline constexpr const char* kSignatures[MemberCount] = {
    "ShowDialog(qint16&)",
    "LoadForm(qint16&)",
    "OnMeTalk(qint16&,QByteArray,QByteArray)",
    "OnUser(qint16&,QByteArray,int,QByteArray,int)",
    "OnJoin(qint16&,QByteArray,int,QByteArray,int)",
    "OnLeave(qint16&,QByteArray,int)",
    "OnWhisperFrom(qint16&,QByteArray,int,QByteArray)",
    "OnTalk(qint16&,QByteArray,int,QByteArray,int)",
    "OnChannel(qint16&,QByteArray,int)",
    "OnFlags(qint16&,QByteArray,int,QByteArray,int)",
    "OnWhisperTo(qint16&,QByteArray,int,QByteArray,int)",
    "OnInfo(qint16&,QByteArray)",
    "OnError(qint16&,QByteArray)",
    "OnEmote(qint16&,QByteArray,int,QByteArray)",
    "OnUnknown(qint16&,QByteArray)",
    // age, sex, location, description, each a variant holding text; BotID a variant holding the id
    "OnProfile(QVariant&,QVariant&,QVariant&,QVariant&,QVariant&)",
};

inline const char* MemberName(Member m) {
    static const char* names[MemberCount] = {
        "ShowDialog",    "LoadForm", "OnMeTalk",  "OnUser",   "OnJoin",      "OnLeave",
        "OnWhisperFrom", "OnTalk",   "OnChannel", "OnFlags",  "OnWhisperTo", "OnInfo",
        "OnError",       "OnEmote",  "OnUnknown", "OnProfile"};
    return names[m];
}

} // namespace PluginContract

// The Host API object every plugin receives. All arguments are passed by
// reference and left unchanged; BotID, the last one, names the bot.
namespace HostApiContract {

enum Member {
    SendText,
    GetProfile,
    GETW3CStats,
    GetUserInfo,
    SetUserInfo,
    WriteConsole,
    GetSetting,
    WriteSetting,
    MemberCount
};

inline constexpr const char* kSignatures[MemberCount] = {
    "SendText(QByteArray,qint16&)",
    "GetProfile(QByteArray,qint16&)",
    "GETW3CStats(QByteArray,QByteArray,qint16&)",
    "GetUserInfo(QByteArray,qint16&)", // returns QByteArray
    "SetUserInfo(QByteArray,QByteArray,qint16&)",
    "WriteConsole(QByteArray,qint16&)",
    "GetSetting(QByteArray,qint16&)", // returns QByteArray
    "WriteSetting(QByteArray,QByteArray,qint16&)",
};

} // namespace HostApiContract
