#pragma once

#include "PluginContract.h"

#include <platform/Component.h>

#include <QByteArray>
#include <QObject>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>

// A bot's plugin object with its contract members resolved once, when the
// object is made, so an event costs one indexed call and no name lookup.
// A member that is missing, fails or throws is reported once per plugin and
// member, through the reporter, and never takes the host down.
class PluginObject {
  public:
    // `thrown` is what the member threw, empty when it returned failure or is missing.
    using Reporter = std::function<void(const QByteArray& plugin, const char* member, bool missing,
                                        const QString& thrown)>;

    PluginObject(QObject* object, QByteArray pluginName, Reporter reporter);
    ~PluginObject();
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    QObject* object() const { return m_object.get(); }
    const QByteArray& name() const { return m_name; }

    bool setHost(QObject* api);
    bool has(PluginContract::Member m) const { return m_members[m].valid(); }

    // argv[1..] as the member's arguments; argv[0] is filled in here.
    bool call(PluginContract::Member m, void** argv);

    bool ShowDialog(qint16& botId);
    bool LoadForm(qint16& botId);
    bool OnMeTalk(qint16& botId, const QByteArray& username, const QByteArray& message);
    bool OnProfile(qint16 botId, const QByteArray& age, const QByteArray& sex,
                   const QByteArray& location, const QByteArray& description);

  private:
    struct Deleter {
        void operator()(QObject* o) const;
    };
    std::unique_ptr<QObject, Deleter> m_object;
    QByteArray m_name;
    Reporter m_report;
    std::array<qvcom::Member, PluginContract::MemberCount> m_members{};
    std::array<bool, PluginContract::MemberCount> m_reported{};
    bool m_hostReported = false;
};
