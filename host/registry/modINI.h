#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class Registry;

// Config.ini and Users.ini in the program folder, one section per bot row.
namespace modINI {

inline const QString kConfig = QStringLiteral("Config.ini");
inline const QString kUsers = QStringLiteral("Users.ini");
// Where a change to both files above is written first, so a crash cannot split it.
inline const QString kJournal = QStringLiteral("Settings.journal");

inline const QString kProgram = QStringLiteral("Quorvil.ini");

// Removes the temporary files that a save cut short by a crash left beside
// the settings files, with one line naming them.
void RemoveLeftovers(Registry& registry);

// Folds into Config.ini and Users.ini the writes that a run which was
// stopped left in their journals, with one line for each file.
void FoldJournals(Registry& registry);

// Every settings file that cannot be read, created or changed gets one red
// console line naming it and the reason, until it works again; then one
// green line says so.
void ReportFileFaults(Registry& registry);

// Missing file, section or key: empty. Values come back cut to 254 characters.
QByteArray ReadINI(Registry& registry, const QByteArray& section, const QByteArray& key,
                   const QString& file);
// The changes return false when the file was left as it was (the reason is on the console).
bool WriteINI(Registry& registry, const QByteArray& section, const QByteArray& key,
              const QByteArray& value, const QString& file);
bool DeleteKey(Registry& registry, const QByteArray& section, const QByteArray& key,
               const QString& file);
bool DeleteSection(Registry& registry, const QByteArray& section, const QString& file);
// Copies every entry of one section over another, whole.
bool CopySection(Registry& registry, const QByteArray& from, const QByteArray& to,
                 const QString& file);

// Counts the bot sections of Config.ini (those named by a number). False
// when Config.ini is missing or cannot be read.
bool CountBots(Registry& registry, qint16* count);
// Gives the bot sections of Config.ini, and those of Users.ini with them,
// the numbers 1 to n in the order of their numbers, so that every bot loads
// into the row its section names; one line says what moved.
void RenumberBotSections(Registry& registry);
// The lines of a file (ended by CR LF, LF or CR), each followed by CR LF;
// false after a message box when missing, or after a console line when it
// cannot be read.
bool ReadTextFile(Registry& registry, const QString& name, QByteArray* text);
// False when nothing could be created there or what is there is no readable file.
bool CreateIfMissing(Registry& registry, const QString& file);

// A bot loaded with a proxy whose settings do not hold together loses it.
void CheckSOCKS(Registry& registry, int botId);
void DisableSOCKS(Registry& registry, int botId);

} // namespace modINI
