#include "LocalHashing.h"

#include "registry/Registry.h"

namespace LocalHashing {

void SetHashFiles(Registry& registry, const QByteArray& product) {
    HashFilesFor(registry.programFolder, product, &registry.HashFiles);
}

void SetVersionByte(BotRecord& b) {
    b.VersionByte = LocalVersionByte(b.Product, b.VersionByte);
}

} // namespace LocalHashing
