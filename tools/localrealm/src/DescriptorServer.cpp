/*
 * Gives each accepted descriptor to onDescriptor, or closes it when none is set.
 */
#include "DescriptorServer.h"

#include <unistd.h>

namespace localrealm {

void DescriptorServer::incomingConnection(qintptr fd) {
    if (onDescriptor)
        onDescriptor(fd);
    else
        ::close(int(fd));
}

} // namespace localrealm
