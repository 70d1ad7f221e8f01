/*
 * Carries a chat window's two toggles and its place to and from the bot's settings through
 * HostLink, each value as text under its own key and the bot's id.
 */
#include "Remembered.h"

#include "ChatForm.h"
#include "HostLink.h"

#include <uisupport/Placement.h>

namespace Lumetta::Remembered {

namespace {

// Anything but a kept "0" is on, as a window is made.
bool On(const char* key, qint16 botId) {
    // An empty value differs from "0" and so counts as on, as does "2"; " 0 " is trimmed first and
    // counts as off.
    return HostLink::GetSetting(key, botId).trimmed() != "0";
}

QByteArray Flag(bool on) {
    return on ? QByteArray("1") : QByteArray("0");
}

} // namespace

void LoadToggles(ChatForm& form) {
    const qint16 botId = form.GetBotID();
    form.setShowFlags(On(kShowFlags, botId));
    form.setShowJoinLeave(On(kShowJoinLeave, botId));
}

void SaveToggles(const ChatForm& form) {
    const qint16 botId = form.GetBotID();
    HostLink::WriteSetting(kShowFlags, Flag(form.showFlags()), botId);
    HostLink::WriteSetting(kShowJoinLeave, Flag(form.showJoinLeave()), botId);
}

bool RestorePlace(QWidget* window, qint16 botId) {
    const QByteArray kept = HostLink::GetSetting(kPlace, botId).trimmed();
    // The empty check comes first, so Placement is asked to parse only text that was kept.
    return !kept.isEmpty() && Placement::RestoreGeometryText(window, kept);
}

void SavePlace(const QByteArray& place, qint16 botId) {
    HostLink::WriteSetting(kPlace, place, botId);
}

} // namespace Lumetta::Remembered
