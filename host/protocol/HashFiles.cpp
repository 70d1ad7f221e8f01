#include "HashFiles.h"

#include "registry/Core.h"

#include <QFileInfo>

namespace LocalHashing {

void SetHashFiles(Core& core, const QByteArray& product) {
    struct Set {
        const char* codes[2];
        const char* folder;
        const char* files[3];
    };
    static const Set sets[] = {
        {{"RATS", "PXES"}, "STAR", {"starcraft.exe", "storm.dll", "battle.snp"}},
        {{"NB2W", nullptr}, "W2BN", {"WarCraft II BNE.exe", "storm.dll", "battle.snp"}},
        {{"VD2D", nullptr}, "D2DV", {"Game.exe", "Bnclient.dll", "D2Client.dll"}},
        {{"PX2D", nullptr}, "D2XP", {"Game.exe", "Bnclient.dll", "D2Client.dll"}},
        {{"3RAW", nullptr}, "WAR3", {"war3.exe", "Storm.dll", "Game.dll"}},
        {{"PX3W", nullptr}, "W3XP", {"war3.exe", "Storm.dll", "Game.dll"}},
    };
    const QByteArray upper = product.toUpper();
    for (const Set& s : sets) {
        if (upper != s.codes[0] && (!s.codes[1] || upper != s.codes[1]))
            continue;
        const QString base = core.programFolder + QLatin1Char('/') + QLatin1String(s.folder) +
                             QLatin1Char('/');
        core.HashFiles.HashFolder = QLatin1String(s.folder);
        core.HashFiles.HashFile1 = base + QLatin1String(s.files[0]);
        core.HashFiles.HashFile2 = base + QLatin1String(s.files[1]);
        core.HashFiles.HashFile3 = base + QLatin1String(s.files[2]);
        return;
    }
}

bool FolderExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && fi.isDir();
}

bool FileExists(const QString& path) {
    const QFileInfo fi(path);
    return fi.exists() && !fi.isDir();
}

void SetVersionByte(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    const QByteArray upper = b.Product.toUpper();
    if (upper == "RATS" || upper == "PXES")
        b.VersionByte = 0xCF;
    else if (upper == "NB2W")
        b.VersionByte = 0x4F;
    else if (upper == "VD2D" || upper == "PX2D")
        b.VersionByte = 0x0B;
    else if (upper == "3RAW" || upper == "PX3W")
        b.VersionByte = 0x14;
}

} // namespace LocalHashing
