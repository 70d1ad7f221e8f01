#include "HashFiles.h"

#include "Products.h"

#include <QFileInfo>

namespace LocalHashing {

bool HashFilesFor(const QString& programFolder, const QByteArray& product, HashFileSet* out) {
    const ProductInfo* info = Products::findIgnoringCase(product);
    if (!info || !info->hashFolder)
        return false;
    const QString base =
        programFolder + QLatin1Char('/') + QLatin1String(info->hashFolder) + QLatin1Char('/');
    out->HashFolder = QLatin1String(info->hashFolder);
    out->HashFile1 = base + QLatin1String(info->hashFiles[0]);
    out->HashFile2 = base + QLatin1String(info->hashFiles[1]);
    out->HashFile3 = base + QLatin1String(info->hashFiles[2]);
    return true;
}

bool FolderExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && fi.isDir();
}

bool FileExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

HashCheck CheckHashFiles(const QString& programFolder, const HashFileSet& set) {
    if (!FolderExists(programFolder + QLatin1Char('/') + set.HashFolder))
        return HashCheck::NoFolder;
    for (const QString& f : {set.HashFile1, set.HashFile2, set.HashFile3})
        if (!FileExists(f))
            return HashCheck::MissingFiles;
    return HashCheck::Ok;
}

int LocalVersionByte(const QByteArray& product, int current) {
    const ProductInfo* info = Products::findIgnoringCase(product);
    return info && info->localVersionByte ? info->localVersionByte : current;
}

} // namespace LocalHashing
