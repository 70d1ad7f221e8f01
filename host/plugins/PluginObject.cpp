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
    const bool ok = qvcom::PutRef(m_object.get(), PluginContract::kHostProperty, api, &thrown);
    // A plugin without the property simply never talks; only a setter that
    // throws is worth a line.
    if (!thrown.isEmpty() && !m_hostReported) {
        m_hostReported = true;
        if (m_report)
            m_report(m_name, PluginContract::kHostProperty, false, thrown);
    }
    return ok;
}

bool PluginObject::call(PluginContract::Member m, void** argv) {
    const qvcom::Member& member = m_members[m];
    bool ok = false;
    QString thrown;
    if (member.valid()) {
        bool result = true;
        argv[0] = member.returnType == QMetaType::Bool ? &result : nullptr;
        ok = qvcom::Invoke(m_object.get(), member, argv, &thrown);
    }
    if (!ok && !m_reported[m]) {
        m_reported[m] = true;
        if (m_report)
            m_report(m_name, PluginContract::MemberName(m), !member.valid(), thrown);
    }
    return ok;
}

bool PluginObject::ShowDialog(qint16& botId) {
    void* argv[] = {nullptr, &botId};
    return call(PluginContract::ShowDialog, argv);
}

bool PluginObject::LoadForm(qint16& botId) {
    void* argv[] = {nullptr, &botId};
    return call(PluginContract::LoadForm, argv);
}

bool PluginObject::OnMeTalk(qint16& botId, const QByteArray& username, const QByteArray& message) {
    void* argv[] = {nullptr, &botId, const_cast<QByteArray*>(&username),
                    const_cast<QByteArray*>(&message)};
    return call(PluginContract::OnMeTalk, argv);
}

bool PluginObject::OnProfile(qint16 botId, const QByteArray& age, const QByteArray& sex,
                             const QByteArray& location, const QByteArray& description) {
    QVariant id(botId), a(age), s(sex), l(location), d(description);
    void* argv[] = {nullptr, &id, &a, &s, &l, &d};
    return call(PluginContract::OnProfile, argv);
}
