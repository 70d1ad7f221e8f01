#pragma once

#include <QString>

class Core;

// The game files a product hashes with, in the program folder.
struct HashFileSet {
    QString HashFile1;
    QString HashFile2;
    QString HashFile3;
    QString HashFolder;
};

namespace LocalHashing {

// Fills core's HashFiles for the product (case ignored); other codes leave it as it was.
void SetHashFiles(Core& core, const QByteArray& product);
bool FolderExists(const QString& path);
bool FileExists(const QString& path);
// The local version byte of the bot's product, case ignored; others unchanged.
void SetVersionByte(Core& core, int botId);

} // namespace LocalHashing
