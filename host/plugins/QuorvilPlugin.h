#pragma once

// What a plugin author builds on: a base class that holds the Host API
// object, offers every member of the contract as a virtual function that
// does nothing, and calls the Host API for the plugin. A plugin is one class
// that overrides the members it wants:
//
//   class CSeen : public QuorvilPlugin {
//       Q_OBJECT
//   public:
//       bool OnTalk(qint16& BotID, QByteArray username, int flags, QByteArray message,
//                   int Ping) override;
//   };
//
// `override` makes a misspelt member a compile error rather than a member the
// host never finds. quorvil_add_plugin() of the CMake package writes the
// library's entry points; without it, put QUORVIL_PLUGIN(Seen, CSeen) in one
// source file.
//
// The class has Q_OBJECT, so this header must go through moc in the
// plugin's own build: the CMake package's Quorvil::PluginSdk adds it to
// every target that links it, and AUTOMOC does the rest.

#include "PluginContract.h"

#include <platform/Component.h>

#include <QByteArray>
#include <QObject>
#include <QVariant>
#include <QtGlobal>

class QuorvilPlugin : public QObject {
    Q_OBJECT
    // The host assigns this once, right after making the object.
    Q_PROPERTY(QObject* Host READ Host WRITE setHost)

  public:
    using QObject::QObject;

    QObject* Host() const { return m_host; }
    void setHost(QObject* host) { m_host = host; }

    // The contract's members, called by the host by name (PluginContract.h
    // lists them with their signatures). Each does nothing here and reports
    // success; return false, or throw, to have the host report a failure.
    Q_INVOKABLE virtual bool ShowDialog(qint16& BotID) { return ignore(BotID); }
    Q_INVOKABLE virtual bool LoadForm(qint16& BotID) { return ignore(BotID); }
    Q_INVOKABLE virtual bool OnMeTalk(qint16& BotID, QByteArray username, QByteArray message) {
        return ignore(BotID, username, message);
    }
    Q_INVOKABLE virtual bool OnUser(qint16& BotID, QByteArray username, int flags,
                                    QByteArray message, int Ping) {
        return ignore(BotID, username, flags, message, Ping);
    }
    Q_INVOKABLE virtual bool OnJoin(qint16& BotID, QByteArray username, int flags,
                                    QByteArray message, int Ping) {
        return ignore(BotID, username, flags, message, Ping);
    }
    Q_INVOKABLE virtual bool OnLeave(qint16& BotID, QByteArray username, int flags) {
        return ignore(BotID, username, flags);
    }
    Q_INVOKABLE virtual bool OnWhisperFrom(qint16& BotID, QByteArray username, int flags,
                                           QByteArray message) {
        return ignore(BotID, username, flags, message);
    }
    Q_INVOKABLE virtual bool OnTalk(qint16& BotID, QByteArray username, int flags,
                                    QByteArray message, int Ping) {
        return ignore(BotID, username, flags, message, Ping);
    }
    Q_INVOKABLE virtual bool OnChannel(qint16& BotID, QByteArray ChannelName, int flags) {
        return ignore(BotID, ChannelName, flags);
    }
    Q_INVOKABLE virtual bool OnFlags(qint16& BotID, QByteArray username, int flags,
                                     QByteArray message, int Ping) {
        return ignore(BotID, username, flags, message, Ping);
    }
    Q_INVOKABLE virtual bool OnWhisperTo(qint16& BotID, QByteArray username, int flags,
                                         QByteArray message, int Ping) {
        return ignore(BotID, username, flags, message, Ping);
    }
    Q_INVOKABLE virtual bool OnInfo(qint16& BotID, QByteArray message) {
        return ignore(BotID, message);
    }
    Q_INVOKABLE virtual bool OnError(qint16& BotID, QByteArray message) {
        return ignore(BotID, message);
    }
    Q_INVOKABLE virtual bool OnEmote(qint16& BotID, QByteArray username, int flags,
                                     QByteArray message) {
        return ignore(BotID, username, flags, message);
    }
    Q_INVOKABLE virtual bool OnUnknown(qint16& BotID, QByteArray UnknownString) {
        return ignore(BotID, UnknownString);
    }
    // BotID holds the qint16 bot id; the four values hold text (QByteArray).
    Q_INVOKABLE virtual bool OnProfile(QVariant& BotID, QVariant& age, QVariant& sex,
                                       QVariant& location, QVariant& description) {
        return ignore(BotID, age, sex, location, description);
    }

    // The Host API. Every member names the bot it acts for by its last
    // argument; before the host has set Host they do nothing and read empty.

    // Talks in the bot's channel. A line that does not begin with "/" comes
    // back through OnMeTalk before this returns.
    void SendText(QByteArray text, qint16 BotID) {
        callHost(HostApiContract::SendText, text, BotID);
    }
    // Asks for a user's profile; the answer arrives later as OnProfile.
    void GetProfile(QByteArray Username, qint16 BotID) {
        callHost(HostApiContract::GetProfile, Username, BotID);
    }
    // Asks for a Warcraft III clan's statistics; both texts go out as given.
    void GETW3CStats(QByteArray clanname, QByteArray client, qint16 BotID) {
        callHost(HostApiContract::GETW3CStats, clanname, client, BotID);
    }
    // The line kept for a chat user in the bot's section of Users.ini.
    QByteArray GetUserInfo(QByteArray Username, qint16 BotID) {
        return readHost(HostApiContract::GetUserInfo, Username, BotID);
    }
    void SetUserInfo(QByteArray Username, QByteArray Info, qint16 BotID) {
        callHost(HostApiContract::SetUserInfo, Username, Info, BotID);
    }
    // A blue console line: "<bot>(plugin-<BotID>): <Message>".
    void WriteConsole(QByteArray Message, qint16 BotID) {
        callHost(HostApiContract::WriteConsole, Message, BotID);
    }
    // A key of the bot's section of Config.ini; empty when missing.
    QByteArray GetSetting(QByteArray Name, qint16 BotID) {
        return readHost(HostApiContract::GetSetting, Name, BotID);
    }
    void WriteSetting(QByteArray Name, QByteArray Value, qint16 BotID) {
        callHost(HostApiContract::WriteSetting, Name, Value, BotID);
    }

  private:
    template <typename... Args> static bool ignore(const Args&...) { return true; }

    template <typename... Args> bool callHost(HostApiContract::Member m, Args&... args) {
        return m_host && qvcom::CallByNameWith(m_host, HostApiContract::kSignatures[m], args...);
    }
    template <typename... Args> QByteArray readHost(HostApiContract::Member m, Args&... args) {
        QByteArray result;
        if (m_host)
            qvcom::CallByNameInto(m_host, HostApiContract::kSignatures[m], result, args...);
        return result;
    }

    QObject* m_host = nullptr;
};

// The library's two entry points for the plugin `Name` with class `Class`:
// registration under the program identifier "Name.CName" (the host makes
// that from the file name Name.dll) and the factory.
#define QUORVIL_PLUGIN(Name, Class)                                                                \
    extern "C" Q_DECL_EXPORT long DllRegisterServer() {                                            \
        qvcom::RegisterServer(#Name ".C" #Name, #Class,                                            \
                              reinterpret_cast<const void*>(&DllRegisterServer));                  \
        return 0;                                                                                  \
    }                                                                                              \
    extern "C" Q_DECL_EXPORT QObject* QvCreateObject(const char* className) {                      \
        return qstrcmp(className, #Class) == 0 ? new Class : nullptr;                              \
    }
