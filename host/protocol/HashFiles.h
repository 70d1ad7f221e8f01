#pragma once

#include <QByteArray>
#include <QString>

// The game files a product hashes with, in the program folder.
struct HashFileSet {
    QString HashFile1;
    QString HashFile2;
    QString HashFile3;
    QString HashFolder;
};

namespace LocalHashing {

// The product's files (case ignored) under the program folder; false, and
// `out` untouched, for a code with no files.
bool HashFilesFor(const QString& programFolder, const QByteArray& product, HashFileSet* out);
bool FolderExists(const QString& path);
enum class HashCheck { Ok, NoFolder, MissingFiles };
// Whether the set's folder, under the program folder, and its three files are there.
HashCheck CheckHashFiles(const QString& programFolder, const HashFileSet& set);
bool FileExists(const QString& path);
// The local version byte of the product, case ignored; `current` for others.
int LocalVersionByte(const QByteArray& product, int current);

} // namespace LocalHashing
