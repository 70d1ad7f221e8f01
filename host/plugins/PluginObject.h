#pragma once

#include "PluginClock.h"
#include "PluginContract.h"

#include <platform/Component.h>

#include <QByteArray>
#include <QObject>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>

namespace PluginContract {

// How an argument of the host's is spelt among a layout's parameter types;
// the host passes BotID and the profile's variants as references to its own.
template <typename T> inline constexpr std::string_view kSpelling{};
template <> inline constexpr std::string_view kSpelling<qint16> = "qint16&";
template <> inline constexpr std::string_view kSpelling<QByteArray> = "QByteArray";
template <> inline constexpr std::string_view kSpelling<int> = "int";
template <> inline constexpr std::string_view kSpelling<QVariant> = "QVariant&";

// True when arguments of these types are what `params` ("(qint16&,int)") takes.
template <typename... Args> constexpr bool Takes(std::string_view params) {
    std::string_view rest = params;
    if (rest.empty() || rest.front() != '(')
        return false;
    rest.remove_prefix(1);
    bool first = true;
    bool ok = true;
    auto take = [&](std::string_view spelt) {
        if (!first) {
            ok = ok && rest.starts_with(',');
            rest.remove_prefix(ok ? 1 : 0);
        }
        first = false;
        ok = ok && !spelt.empty() && rest.starts_with(spelt);
        rest.remove_prefix(ok ? spelt.size() : 0);
    };
    (take(kSpelling<std::remove_const_t<Args>>), ...);
    return ok && rest == ")";
}

} // namespace PluginContract

// A bot's plugin object with its contract members resolved once, when the
// object is made, so an event costs one indexed call and no name lookup.
// A member that is missing, fails or throws is reported once per plugin and
// member, through the reporter, and never takes the host down.
class PluginObject {
  public:
    // `thrown` is what the member threw, empty when it returned failure or is missing.
    using Reporter = std::function<void(const QByteArray& plugin, const char* member, bool missing,
                                        const QString& thrown)>;

    // A member that held the window's thread for kSlowCallNs or longer.
    using SlowReporter =
        std::function<void(const QByteArray& plugin, const char* member, qint64 heldNs)>;
    static constexpr qint64 kSlowCallNs = 1000LL * 1000 * 1000;

    PluginObject(QObject* object, QByteArray pluginName, Reporter reporter);
    ~PluginObject();
    PluginObject(const PluginObject&) = delete;
    PluginObject& operator=(const PluginObject&) = delete;

    QObject* object() const { return m_object.get(); }
    const QByteArray& name() const { return m_name; }

    // Every call that holds the thread kSlowCallNs or longer is reported
    // here, each one once: nothing else of the program ran meanwhile.
    void setSlowReporter(SlowReporter report) { m_slow = std::move(report); }

    bool setHost(QObject* api);
    bool has(PluginContract::Member m) const { return m_members[m].valid(); }

    // Calls member M with the host's own variables as its arguments; a call
    // whose argument types are not the member's does not compile.
    template <PluginContract::Member M, typename... Args> bool call(Args&... args) {
        static_assert(PluginContract::Takes<Args...>(
                          PluginContract::kLayoutParams[PluginContract::kLayouts[M]]),
                      "arguments do not match the member's signature");
        const qvcom::Member& member = m_members[M];
        QString thrown;
        PluginClock::Call timing;
        const bool ok =
            member.valid() && qvcom::InvokeWith(m_object.get(), member, &thrown, args...);
        timed(PluginContract::MemberName(M), timing.leave());
        return ok || failed(M, thrown);
    }

    bool ShowDialog(qint16& botId);
    bool LoadForm(qint16& botId);
    bool OnMeTalk(qint16& botId, const QByteArray& username, const QByteArray& message);
    bool OnProfile(qint16 botId, const QByteArray& age, const QByteArray& sex,
                   const QByteArray& location, const QByteArray& description);

  private:
    // Reports a failed call once per member; always false.
    bool failed(PluginContract::Member m, const QString& thrown);
    void timed(const char* member, qint64 heldNs) {
        if (heldNs >= kSlowCallNs && m_slow)
            m_slow(m_name, member, heldNs);
    }

    struct Deleter {
        void operator()(QObject* o) const;
    };
    std::unique_ptr<QObject, Deleter> m_object;
    QByteArray m_name;
    Reporter m_report;
    SlowReporter m_slow;
    std::array<qvcom::Member, PluginContract::MemberCount> m_members{};
    std::array<bool, PluginContract::MemberCount> m_reported{};
    bool m_hostReported = false;
};
