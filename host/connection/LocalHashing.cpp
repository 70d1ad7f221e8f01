#include "LocalHashing.h"

#include "BotConnections.h"
#include "registry/Registry.h"

namespace LocalHashing {

void SetHashFiles(BotConnections& net, const QByteArray& product) {
    HashFilesFor(net.registry.programFolder, product, &net.registry.HashFiles);
}

void SetVersionByte(BotConnections& net, int botId) {
    BotRecord& b = net.bot(botId);
    b.VersionByte = LocalVersionByte(b.Product, b.VersionByte);
}

} // namespace LocalHashing
