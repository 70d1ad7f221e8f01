#include "LocalRoad.h"

#include "registry/Core.h"

namespace LocalHashing {

void SetHashFiles(Core& core, const QByteArray& product) {
    HashFilesFor(core.programFolder, product, &core.HashFiles);
}

void SetVersionByte(Core& core, int botId) {
    BotRecord& b = core.bot(botId);
    b.VersionByte = LocalVersionByte(b.Product, b.VersionByte);
}

} // namespace LocalHashing
