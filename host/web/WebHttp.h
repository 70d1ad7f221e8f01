#pragma once

#include "WebService.h"

#include <QAbstractHttpServer>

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
    // A reply with the page's security headers.
    void respond(QTcpSocket* socket, const QByteArray& status, const QByteArray& headers,
                 const QByteArray& body);
    void login(const QHttpServerRequest& request, const WebService::Head& head,
               const QByteArray& sessionId, QTcpSocket* socket);
    void logout(const WebService::Head& head, const QByteArray& sessionId, QTcpSocket* socket);
    void serveFile(const QByteArray& path, bool headOnly, QTcpSocket* socket);

    WebService& m_service;
};
