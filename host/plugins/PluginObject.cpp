#include "PluginObject.h"

void PluginObject::Deleter::operator()(QObject* o) const {
    // A member may still be running further up the stack (a modal box inside
    // it lets the user delete the bot): let the event loop free the object.
    o->deleteLater();
}

PluginObject::PluginObject(QObject* object, QByteArray pluginName, Reporter reporter)
    : m_object(object), m_name(std::move(pluginName)), m_report(std::move(reporter)) {
    const QMetaObject* mo = object->metaObject();
    for (int m = 0; m < PluginContract::MemberCount; ++m)
        m_members[m] = qvcom::Resolve(mo, PluginContract::kSignatures[m]);
}

PluginObject::~PluginObject() = default;

bool PluginObject::setHost(QObject* api) {
    QString thrown;
    PluginClock::Call timing;
    const bool ok = qvcom::PutRef(m_object.get(), PluginContract::kHostProperty, api, &thrown);
    timed(PluginContract::kHostProperty, timing.leave());
    // A plugin without the property simply never talks; only a setter that
    // throws is worth a line.
    if (!thrown.isEmpty() && !m_hostReported) {
        m_hostReported = true;
        if (m_report)
            m_report(m_name, PluginContract::kHostProperty, false, thrown);
    }
    return ok;
}

bool PluginObject::failed(PluginContract::Member m, const QString& thrown) {
    if (!m_reported[m]) {
        m_reported[m] = true;
        if (m_report)
            m_report(m_name, PluginContract::MemberName(m), !m_members[m].valid(), thrown);
    }
    return false;
}

bool PluginObject::ShowDialog(qint16& botId) {
    return call<PluginContract::ShowDialog>(botId);
}

bool PluginObject::LoadForm(qint16& botId) {
    return call<PluginContract::LoadForm>(botId);
}

bool PluginObject::OnMeTalk(qint16& botId, const QByteArray& username, const QByteArray& message) {
    return call<PluginContract::OnMeTalk>(botId, username, message);
}

bool PluginObject::OnProfile(qint16 botId, const QByteArray& age, const QByteArray& sex,
                             const QByteArray& location, const QByteArray& description) {
    QVariant id(botId), a(age), s(sex), l(location), d(description);
    return call<PluginContract::OnProfile>(id, a, s, l, d);
}
