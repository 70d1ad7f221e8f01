#pragma once

#include <QAbstractHttpServer>

class WebService;

// The HTTP side of the page, behind the gate (WebService): one request per
// connection, answered and closed, so every request meets the gate.
class WebHttp : public QAbstractHttpServer {
    Q_OBJECT
  public:
    explicit WebHttp(WebService& service) : m_service(service) {}

  protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

  private:
    WebService& m_service;
};
