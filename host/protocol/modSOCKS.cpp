#include "modSOCKS.h"

#include <QList>

namespace modSOCKS {

QByteArray BuildRequest(const QByteArray& dotted, bool* ok) {
    QByteArray req("\x04\x01\x17\xE0", 4);
    const QList<QByteArray> parts = dotted.split('.');
    QByteArray address(4, '\0');
    *ok = parts.size() == 4;
    if (*ok)
        for (int i = 0; i < 4; ++i)
            address[i] = char(parts[i].toInt());
    req += address;
    req += '\0';
    return req;
}

QByteArray ShownReply(const QByteArray& reply) {
    if (reply.size() <= kShownReplyBytes)
        return reply;
    return reply.first(kShownReplyBytes) + " ... (" + QByteArray::number(reply.size()) + " bytes)";
}

} // namespace modSOCKS
