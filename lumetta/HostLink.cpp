/*
 * Keeps one process-wide QPointer to the Host API object and turns each wrapper into a call by
 * signature on it. The pointer clears itself when the object is destroyed, so every call fetches
 * it afresh and tests it.
 */
#include "HostLink.h"

#include <platform/Component.h>
#include <plugins/PluginContract.h>

#include <QPointer>

namespace Lumetta::HostLink {

namespace {

// Never destroyed, like the windows that call through it.
QPointer<QObject>& hostApi() {
    static auto* api = new QPointer<QObject>;
    return *api;
}

void CallHost(HostApiContract::Member member, QByteArray text, qint16 botId) {
    QObject* api = HostApi();
    if (!api)
        return;
    qvcom::CallByNameWith(api, HostApiContract::kSignatures[member], text, botId);
}

} // namespace

QObject* HostApi() {
    return hostApi().data();
}

void SetHostApi(QObject* api) {
    // Takes no ownership; passing null detaches the object, and later calls then find nothing to
    // call.
    hostApi() = api;
}

void WriteConsole(const QByteArray& message, qint16 botId) {
    CallHost(HostApiContract::WriteConsole, message, botId);
}

void SendText(const QByteArray& text, qint16 botId) {
    CallHost(HostApiContract::SendText, text, botId);
}

QByteArray GetSetting(const QByteArray& name, qint16 botId) {
    QObject* api = HostApi();
    // Filled in by the call, so with no Host API it goes back empty, which a caller cannot tell
    // from an empty setting.
    QByteArray value;
    if (api)
        qvcom::CallByNameInto(api, HostApiContract::kSignatures[HostApiContract::GetSetting], value,
                              name, botId);
    return value;
}

void WriteSetting(const QByteArray& name, const QByteArray& value, qint16 botId) {
    if (QObject* api = HostApi())
        qvcom::CallByNameWith(api, HostApiContract::kSignatures[HostApiContract::WriteSetting],
                              name, value, botId);
}

} // namespace Lumetta::HostLink
