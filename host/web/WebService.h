#pragma once

#include "WebAuth.h"
#include "WebSettings.h"
#include "WebState.h"

#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QWebSocketServer>

#include <memory>

class Core;
class QTcpSocket;
class QWebSocket;
class WebHttp;

// The web page, served by the program itself: a login page, the page that
// shows every bot, the console and one bot's channel, and a WebSocket over
// which changes come in batches and commands go back. Every connection meets
// the gate first: without a session (the cookie a login gives) a request gets
// 401 and nothing else, whatever it asks for, a WebSocket included; with one,
// a WebSocket must also come from this page's own origin.
class WebService : public QObject {
    Q_OBJECT
  public:
    WebService(Core& core, WebSettings settings, QObject* parent = nullptr);
    ~WebService() override;

    // Listens when Quorvil.ini allows; null when the page is off or cannot
    // start (a console line says why). A new access token is printed on
    // standard output, once.
    static std::unique_ptr<WebService> StartIfEnabled(Core& core, bool headless);

    bool start(QString* why);
    quint16 port() const;
    QString url() const;
    // After Config.ini was read again: the pages get every row anew.
    void reloaded() { m_state.everythingChanged(); }

    // The gate's answer to one request head; used by the HTTP side too.
    struct Head {
        QByteArray method, target, path;
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray header(const QByteArray& name) const { return headers.value(name); }
    };
    static bool parseHead(const QByteArray& bytes, Head* head);

    static constexpr int HeadWaitMs = 10000; // for a request head, or a TLS handshake
    static constexpr int MaxSockets = 32;    // pages open at once

  private:
    friend class WebHttp;
    struct Client;

    std::unique_ptr<QTcpServer> tlsServer(QString* why) const;
    // The gate (WebGate.cpp).
    void accept(QTcpSocket* socket);
    void inspect(QTcpSocket* socket);
    void refuse(QTcpSocket* socket, const Head& head, bool upgrade);
    void hand(QTcpSocket* socket);
    // The WebSocket.
    void newSocket();
    void received(Client* client, const QString& message);
    void say(int bot, const QString& line);
    void command(const QString& what, int bot);
    void broadcast(const QJsonObject& message);
    void updateWatched();
    void endSessionSockets(const QByteArray& sessionKey);

    bool originOk(const Head& head) const;
    bool hostOk(const QByteArray& host) const;
    QByteArray sessionOf(const Head& head);
    QByteArray securityHeaders() const;

    Core& m_core;
    WebSettings m_settings;
    WebAuth m_auth;
    WebState m_state;
    std::unique_ptr<QTcpServer> m_front;
    class Handoff;
    Handoff* m_handoff = nullptr; // the HTTP side owns it once bound
    std::unique_ptr<WebHttp> m_http;
    QWebSocketServer m_sockets;
    QList<Client*> m_clients;
    // The session a WebSocket's handshake was let through with, by socket.
    QHash<QTcpSocket*, QByteArray> m_upgrading;
};
