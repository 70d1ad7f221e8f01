// The web page's guards, tried from outside as an attacker would: the real
// program without windows, spoken to over raw HTTP and real WebSockets.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <csignal>
#include <sys/prctl.h>

namespace {

// What the server sent back, as request() cuts it up: head is what comes before the first blank
// line, body what follows it, raw the whole. A status of 0 means that no status line was read, as
// after a refused connection.
struct Reply {
    int status = 0;
    QByteArray head, body, raw;
    // Gives the first header of that name, or an empty array. The name must be passed in lower
    // case, since just the received side is lowered. trimmed() also takes off the \r that
    // splitting at \n leaves.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// One request on a connection of its own; everything the server sent back.
Reply request(quint16 port, const QByteArray& text, bool tls = false) {
    std::unique_ptr<QTcpSocket> s;
    if (tls) {
        auto* ssl = new QSslSocket;
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        s.reset(ssl);
    } else {
        s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, port);
    }
    Reply r;
    QElapsedTimer t;
    t.start();
    bool sent = false;
    // Reads until the server closes the connection; if it stays open, this takes the full 10
    // seconds and still returns what came. The wait in the loop runs the event loop, which the
    // sockets need.
    while (t.elapsed() < 10000) {
        const bool ready = tls ? static_cast<QSslSocket*>(s.get())->isEncrypted()
                               : s->state() == QAbstractSocket::ConnectedState;
        if (ready && !sent) {
            s->write(text);
            sent = true;
        }
        r.raw += s->readAll();
        if (sent && s->state() == QAbstractSocket::UnconnectedState)
            break;
        // A refused connection ends here with nothing sent. The first 100 ms pass before an
        // unconnected socket counts as a failure.
        if (!sent && s->state() == QAbstractSocket::UnconnectedState && t.elapsed() > 100)
            break;
        QTest::qWait(5);
    }
    r.raw += s->readAll();
    const qsizetype end = r.raw.indexOf("\r\n\r\n");
    r.head = end < 0 ? r.raw : r.raw.left(end);
    r.body = end < 0 ? QByteArray() : r.raw.mid(end + 4);
    // HTTP/1.1 401 Unauthorized gives 401 as its second word. value() yields an empty array for a
    // missing index, so an empty answer ends as 0.
    const QList<QByteArray> first = r.head.split('\n').value(0).split(' ');
    r.status = first.value(1).toInt();
    return r;
}

// Builds the text of a request and sends nothing. Each line in headers must bring its own \r\n,
// and the path goes in as written, even /../Config.ini. A POST without a body still states a
// Content-Length of 0.
QByteArray get(quint16 port, const QByteArray& method, const QByteArray& path,
               const QByteArray& headers = {}, const QByteArray& body = {}) {
    QByteArray r = method + ' ' + path +
                   " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + headers;
    if (!body.isEmpty() || method == "POST")
        r += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

const QByteArray kUpgrade = "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: "
                            "13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

// The program in a folder of its own, its web page on `port`.
class Program {
  public:
    // Declared before proc and so destroyed after it: the folder goes once the program using it
    // has ended.
    QTemporaryDir dir;
    QProcess proc;
    QByteArray out;
    QString token;

    // Writes both settings files, starts the program on that folder and gathers its output until
    // the page is up or cannot start, or 10 seconds pass. True means just that the process
    // started: a page that refused to start gives true too, so callers look at out and token.
    bool start(const QByteArray& web) {
        QFile ini(dir.filePath(QStringLiteral("Quorvil.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write("[Program]\r\nBNLSPassword=bnlspw\r\nBNLSServer=127.0.0.1\r\n[Web]\r\n" + web);
        ini.close();
        QFile config(dir.filePath(QStringLiteral("Config.ini")));
        config.open(QIODevice::WriteOnly);
        // Nothing listens for these bots: they stay connecting, which is all the page needs.
        config.write("[1]\r\nUsername=guarded\r\nPassword=hunter2secret\r\nCDkey=4444555566667"
                     "\r\nCDkey2=9999888877776\r\nServer=127.0.0.9\r\nBNLS=127.0.0.9\r\n"
                     "Home=<script>alert(1)</script>\r\nProduct=RATS\r\nPlugin=\r\n");
        config.close();
        // Has the kernel kill the program if the test dies without running the destructor, so that
        // it does not stay behind holding the port.
        proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        proc.start(QStringLiteral(QUORVIL_BUILD_DIR "/quorvil"),
                   {QStringLiteral("--headless"), QStringLiteral("--folder"), dir.path()});
        if (!proc.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            QTest::qWait(30);
            out += proc.readAllStandardOutput();
            if (out.contains("The web page is at") || out.contains("cannot start"))
                break;
        }
        // Takes the run of non-blank characters after the colon. Without such a line the token
        // stays empty.
        const auto m = QRegularExpression(QStringLiteral("access token [^:]*: (\\S+)"))
                           .match(QString::fromUtf8(out));
        token = m.captured(1);
        return true;
    }
    // Asks the program to end and kills it after 6 seconds. This runs before the members go, so
    // the folder is still there meanwhile.
    ~Program() {
        proc.terminate();
        if (!proc.waitForFinished(6000))
            proc.kill();
    }
};

// Keeps the name=value pair and drops the attributes: quorvil_session=abc; HttpOnly becomes
// quorvil_session=abc. Without the header the result is empty, which the tests read as a refused
// login.
QByteArray cookieOf(const Reply& r) {
    const QByteArray set = r.header("set-cookie");
    return set.left(set.indexOf(';'));
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here it matters: the flood uses up
// the login attempts, so the tests that log in to the shared program come before it. The port is
// also written out in origins, URLs and settings, so a change of kPort has to reach those too.
class tst_websecurity : public QObject {
    Q_OBJECT
    static constexpr quint16 kPort = 18792;
    Program m_program;
    QByteArray m_cookie; // one session for the tests that need one

    // Posts the secret percent-encoded, so that its characters cannot be taken for form syntax,
    // and with the page's own origin. Returns the cookie, or an empty array if none was set;
    // reply, if given, receives the full answer. A call uses up a login attempt.
    QByteArray login(const QByteArray& secret, Reply* reply = nullptr) {
        const Reply r =
            request(kPort, get(kPort, "POST", "/login", "Origin: http://127.0.0.1:18792\r\n",
                               "secret=" + QUrl::toPercentEncoding(QString::fromLatin1(secret))));
        if (reply)
            *reply = r;
        return cookieOf(r);
    }

  private slots:
    void initTestCase() {
        // Room for the five logins the tests make before the flood exhausts the rest.
        QVERIFY(m_program.start("Port=18792\r\nLoginAttemptsPerMinute=6\r\n"));
        QVERIFY2(!m_program.token.isEmpty(), m_program.out.constData());
        // The journal gets the program's lines, not a library's warning about
        // how the page's server is wired.
        const QByteArray errors = m_program.proc.readAllStandardError();
        QVERIFY2(!errors.contains("qt.httpserver"), errors.constData());
        // The origin, secret and flood tests share this session, which saves them login attempts.
        // None of them may log it out.
        m_cookie = login(m_program.token.toLatin1());
        QVERIFY(!m_cookie.isEmpty());
        // Only the hash is kept, never the token itself.
        QFile ini(m_program.dir.filePath(QStringLiteral("Quorvil.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray stored = ini.readAll();
        QVERIFY(stored.contains("TokenSHA256="));
        QVERIFY(!stored.contains(m_program.token.toLatin1()));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(ini.permissions() & others, QFile::Permissions());
    }

    // text is the complete request, and loginPage says which answer is due: GETs for ordinary
    // paths get the login form, other methods and WebSocket handshakes an empty body.
    void withoutASessionEveryRequestGets401AndNothingElse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("loginPage");
        const QByteArray forged = "Cookie: quorvil_session=" + QByteArray(64, 'a') + "\r\n";
        QTest::newRow("the page") << get(kPort, "GET", "/") << true;
        QTest::newRow("its script") << get(kPort, "GET", "/app.js") << true;
        QTest::newRow("a path that is not there") << get(kPort, "GET", "/../Config.ini") << true;
        QTest::newRow("HEAD") << get(kPort, "HEAD", "/") << false;
        QTest::newRow("log out") << get(kPort, "POST", "/logout") << false;
        QTest::newRow("another method") << get(kPort, "DELETE", "/") << false;
        QTest::newRow("a forged cookie") << get(kPort, "GET", "/app.css", forged) << true;
        QTest::newRow("a WebSocket")
            << get(kPort, "GET", "/ws", kUpgrade + "Origin: http://127.0.0.1:18792\r\n") << false;
        QTest::newRow("a WebSocket, forged cookie")
            << get(kPort, "GET", "/ws", kUpgrade + forged + "Origin: http://127.0.0.1:18792\r\n")
            << false;
    }
    void withoutASessionEveryRequestGets401AndNothingElse() {
        QFETCH(QByteArray, text);
        QFETCH(bool, loginPage);
        const Reply r = request(kPort, text);
        QCOMPARE(r.status, 401);
        QVERIFY(r.header("set-cookie").isEmpty());
        QVERIFY(!r.raw.contains("guarded") && !r.raw.contains("Connect All") &&
                !r.raw.contains("Sec-WebSocket-Accept"));
        if (loginPage) {
            QVERIFY(r.body.contains("<form method=\"post\" action=\"/login\">"));
            QVERIFY(!r.body.contains("<script"));
        } else {
            QVERIFY2(r.body.isEmpty(), r.body.constData());
        }
    }

    void aWrongTokenIsRefusedAndTheRightOneGivesAStrictCookie() {
        Reply r;
        QVERIFY(login("not-the-token", &r).isEmpty());
        QCOMPARE(r.status, 401);
        // The token without its last character, which would pass if the comparison stopped at the
        // shorter length.
        QVERIFY(login(m_program.token.toLatin1().chopped(1), &r).isEmpty());
        QCOMPARE(r.status, 401);
        const QByteArray cookie = login(m_program.token.toLatin1(), &r);
        QCOMPARE(r.status, 303);
        const QByteArray set = r.header("set-cookie");
        // Secure must be missing here, as this page is served over plain HTTP;
        // anotherAddressOnlyWithTls expects it over TLS.
        QVERIFY2(set.contains("; HttpOnly") && set.contains("; SameSite=Strict") &&
                     set.contains("; Path=/") && !set.contains("Secure"),
                 set.constData());

        const Reply page = request(kPort, get(kPort, "GET", "/", "Cookie: " + cookie + "\r\n"));
        QCOMPARE(page.status, 200);
        const QByteArray csp = page.header("content-security-policy");
        QVERIFY2(csp.contains("script-src 'self'") && !csp.contains("unsafe"), csp.constData());
        QVERIFY(csp.contains("default-src 'none'"));
        // No inline script and no handler attribute; the script never parses HTML.
        QVERIFY(!QRegularExpression(QStringLiteral("<script(?![^>]*\\bsrc=)|\\son\\w+="))
                     .match(QString::fromUtf8(page.body))
                     .hasMatch());
        const Reply script =
            request(kPort, get(kPort, "GET", "/app.js", "Cookie: " + cookie + "\r\n"));
        QCOMPARE(script.status, 200);
        // A plain text search, so the words may not occur in the script's comments or strings
        // either.
        for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write",
                                 "eval(", "new Function"})
            QVERIFY2(!script.body.contains(sink), sink);
    }

    // The refused origins differ in host, port or scheme, or are missing, and get 403. The right
    // origin without a session gets 401, so the status tells which check refused. 101 is the
    // granted handshake.
    void theWebSocketChecksItsOriginAndTheSession_data() {
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<int>("status");
        QTest::newRow("the page's own") << QByteArray("http://127.0.0.1:18792") << true << 101;
        QTest::newRow("forged") << QByteArray("http://evil.example") << true << 403;
        QTest::newRow("another port") << QByteArray("http://127.0.0.1:18793") << true << 403;
        QTest::newRow("https for http") << QByteArray("https://127.0.0.1:18792") << true << 403;
        QTest::newRow("none") << QByteArray() << true << 403;
        QTest::newRow("own, without a session")
            << QByteArray("http://127.0.0.1:18792") << false << 401;
    }
    void theWebSocketChecksItsOriginAndTheSession() {
        QFETCH(QByteArray, origin);
        QFETCH(bool, withSession);
        QFETCH(int, status);
        const QByteArray cookie = withSession ? m_cookie : QByteArray();
        QByteArray headers = kUpgrade;
        if (!cookie.isEmpty())
            headers += "Cookie: " + cookie + "\r\n";
        if (!origin.isEmpty())
            headers += "Origin: " + origin + "\r\n";
        // request() would wait its full 10 seconds on a granted WebSocket, which stays open, so
        // this reads just to the end of the head.
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, kPort);
        QVERIFY(s->waitForConnected(5000));
        s->write(get(kPort, "GET", "/ws", headers));
        QByteArray got;
        QTRY_VERIFY_WITH_TIMEOUT((got += s->readAll()).contains("\r\n\r\n") ||
                                     s->state() == QAbstractSocket::UnconnectedState,
                                 5000);
        QCOMPARE(got.split(' ').value(1).toInt(), status);
    }

    // What a page is sent holds no password and no CD-key, and names as data.
    void thePageGetsNoSecret() {
        const QByteArray cookie = m_cookie;
        // The constructor's argument is the origin sent with the handshake, without which the
        // server answers 403.
        QWebSocket ws(QStringLiteral("http://127.0.0.1:18792"));
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:18792/ws")));
        req.setRawHeader("Cookie", cookie);
        QStringList messages;
        connect(&ws, &QWebSocket::textMessageReceived, this,
                [&messages](const QString& m) { messages << m; });
        ws.open(req);
        QTRY_VERIFY_WITH_TIMEOUT(!messages.isEmpty(), 5000);
        ws.sendTextMessage(QStringLiteral("{\"t\":\"open\",\"bot\":1}"));
        QTRY_VERIFY_WITH_TIMEOUT(messages.size() >= 2, 5000);
        const QString all = messages.join(u'\n');
        // Shows that bot data did arrive; without this the searches for secrets would also succeed
        // on messages that say nothing.
        QVERIFY(all.contains(QStringLiteral("guarded")));
        // The Home channel in Config.ini is a script tag. It may come as one whole JSON string,
        // quotes included, or not at all; a tag found just inside longer text fails.
        QVERIFY(all.contains(QStringLiteral("\"<script>alert(1)</script>\"")) ||
                !all.contains(QStringLiteral("<script>")));
        for (const char* secret : {"hunter2secret", "4444555566667", "9999888877776", "bnlspw"})
            QVERIFY2(!all.contains(QLatin1String(secret)), secret);
    }

    void aReplayedCookieAfterLogoutIsRefused() {
        // A login of its own, since logging out m_cookie would break the flood test that comes
        // later.
        const QByteArray cookie = login(m_program.token.toLatin1());
        QVERIFY(!cookie.isEmpty());
        QWebSocket ws(QStringLiteral("http://127.0.0.1:18792"));
        QNetworkRequest req(QUrl(QStringLiteral("ws://127.0.0.1:18792/ws")));
        req.setRawHeader("Cookie", cookie);
        ws.open(req);
        QTRY_COMPARE_WITH_TIMEOUT(ws.state(), QAbstractSocket::ConnectedState, 5000);

        const Reply out =
            request(kPort, get(kPort, "POST", "/logout",
                               "Cookie: " + cookie + "\r\nOrigin: http://127.0.0.1:18792\r\n"));
        QCOMPARE(out.status, 303);
        // The page's open socket ends with the session.
        QTRY_COMPARE_WITH_TIMEOUT(ws.state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(request(kPort, get(kPort, "GET", "/", "Cookie: " + cookie + "\r\n")).status, 401);
        // The origin is right, so the 401 comes from the ended session; a refused origin would
        // give 403.
        QCOMPARE(request(kPort, get(kPort, "GET", "/ws",
                                    kUpgrade + "Cookie: " + cookie +
                                        "\r\nOrigin: http://127.0.0.1:18792\r\n"))
                     .status,
                 401);
    }

    // A flood: hundreds of requests at once are all answered and the
    // program stays up; login attempts beyond the limit get 429, the right
    // token too, while a session that exists goes on working.
    void aFloodOfRequestsIsAnsweredAndLoginsAreLimited() {
        const QByteArray cookie = m_cookie;
        QList<QTcpSocket*> flood;
        for (int i = 0; i < 300; ++i) {
            auto* s = new QTcpSocket(this);
            s->connectToHost(QHostAddress::LocalHost, kPort);
            flood << s;
        }
        QTest::qWait(200);
        for (QTcpSocket* s : std::as_const(flood))
            s->write(get(kPort, "GET", "/"));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(flood.begin(), flood.end(),
                                             [](QTcpSocket* s) {
                                                 return s->state() ==
                                                        QAbstractSocket::UnconnectedState;
                                             }),
                                 20000);
        int answered = 0;
        for (QTcpSocket* s : std::as_const(flood)) {
            const QByteArray got = s->readAll();
            // A connection may end without an answer, but an answer that came must be the 401. At
            // least 200 of the 300 have to be answered.
            QVERIFY2(got.isEmpty() || got.startsWith("HTTP/1.1 401"), got.left(40).constData());
            answered += !got.isEmpty();
            s->deleteLater();
        }
        QVERIFY(answered >= 200);
        QCOMPARE(m_program.proc.state(), QProcess::Running);

        // Counts the refusals among eight guesses. If this test runs alone, initTestCase has made
        // one login, so nine attempts meet a limit of six and three are refused, the least
        // accepted below. After the other tests more of the limit is already used.
        int limited = 0;
        Reply r;
        for (int i = 0; i < 8; ++i) {
            login("guess" + QByteArray::number(i), &r);
            if (r.status == 429) {
                ++limited;
                QVERIFY(r.header("retry-after").toInt() >= 1);
            }
        }
        QVERIFY(limited >= 3);
        QVERIFY(login(m_program.token.toLatin1(), &r).isEmpty());
        QCOMPARE(r.status, 429);
        QCOMPARE(request(kPort, get(kPort, "GET", "/", "Cookie: " + cookie + "\r\n")).status, 200);
    }

    // Beyond this machine only with TLS; with it, the cookie is Secure.
    void anotherAddressOnlyWithTls() {
        Program plain;
        QVERIFY(plain.start("Address=0.0.0.0\r\nPort=18793\r\n"));
        QVERIFY2(plain.out.contains("The web page cannot start") &&
                     plain.out.contains("only with TLS"),
                 plain.out.constData());
        QCOMPARE(request(18793, get(18793, "GET", "/")).status, 0);

        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            QSKIP("openssl is needed to make a certificate");
        // Made well before it is started, because openssl first writes into its folder the
        // cert.pem and key.pem that the settings name.
        Program tls;
        QProcess make;
        make.setWorkingDirectory(tls.dir.path());
        make.start(openssl,
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-keyout"), QStringLiteral("key.pem"), QStringLiteral("-out"),
                    QStringLiteral("cert.pem")});
        QVERIFY(make.waitForFinished(30000) && make.exitCode() == 0);
        QVERIFY(
            tls.start("Address=0.0.0.0\r\nPort=18794\r\nCertificate=cert.pem\r\nKey=key.pem\r\n"));
        QVERIFY2(tls.out.contains("The web page is at https://"), tls.out.constData());
        QCOMPARE(request(18794, get(18794, "GET", "/"), true).status, 401);
        // The origin has to be https here. This is another program with its own token, so the
        // attempts used up by the flood do not count against it.
        const Reply r = request(18794,
                                get(18794, "POST", "/login", "Origin: https://127.0.0.1:18794\r\n",
                                    "secret=" + QUrl::toPercentEncoding(tls.token)),
                                true);
        QCOMPARE(r.status, 303);
        QVERIFY2(r.header("set-cookie").contains("; Secure"), r.head.constData());
        // Plain HTTP on the TLS port gets nothing.
        QVERIFY(!request(18794, get(18794, "GET", "/")).raw.startsWith("HTTP/1.1 2"));
    }
};

// Provides a main() with a QCoreApplication, whose event loop the sockets and processes need and
// which works without a display.
QTEST_GUILESS_MAIN(tst_websecurity)
#include "tst_websecurity.moc"
