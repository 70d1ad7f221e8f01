#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class Core;

// Config.ini and Users.ini in the program folder, one section per bot row.
namespace modINI {

inline const QString kConfig = QStringLiteral("Config.ini");
inline const QString kUsers = QStringLiteral("Users.ini");

// Missing file, section or key: empty. Values come back cut to 254 characters.
QByteArray ReadINI(Core& core, const QByteArray& section, const QByteArray& key,
                   const QString& file);
void WriteINI(Core& core, const QByteArray& section, const QByteArray& key,
              const QByteArray& value, const QString& file);
void DeleteKey(Core& core, const QByteArray& section, const QByteArray& key, const QString& file);
void DeleteSection(Core& core, const QByteArray& section, const QString& file);
// Copies every entry of one section over another, whole.
void CopySection(Core& core, const QByteArray& from, const QByteArray& to, const QString& file);

// Counts bot sections the way start-up always has: one more than the lines
// after the first that begin with "[". False when Config.ini is missing.
bool CountBots(Core& core, qint16* count);
// The lines of a file, each followed by CR LF; false (after a message box) when missing.
bool ReadTextFile(Core& core, const QString& name, QByteArray* text);
void CreateIfMissing(const QString& path);

// A bot loaded with a proxy whose settings do not hold together loses it.
void CheckSOCKS(Core& core, int botId);
void DisableSOCKS(Core& core, int botId);

} // namespace modINI
