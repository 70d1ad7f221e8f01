#pragma once

#include <QTcpServer>

#include <functional>

namespace localrealm {

// A listening socket that hands each accepted connection on as its bare
// descriptor, for a service that serves its clients on Streams rather than as
// QTcpSockets. Without a taker the connection is closed.
class DescriptorServer : public QTcpServer {
  public:
    using QTcpServer::QTcpServer;
    std::function<void(qintptr fd)> onDescriptor;

  protected:
    void incomingConnection(qintptr fd) override;
};

} // namespace localrealm
