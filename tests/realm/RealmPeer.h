#pragma once

// Raw loopback clients for talking to the local realm the way the bot host does: packets are
// built and read by hand at the host's fixed offsets, so these tests check the wire, not the
// realm's own helpers.

#include "LocalRealm.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace realmtest {

constexpr int kWaitMs = 5000;

// Runs the event loop until `done` holds or the time is up. Unlike QTest::qWaitFor it does not
// sleep between rounds but waits for the next event, so a conversation of many round trips
// stays quick.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = kWaitMs) {
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    QTimer wakeUp; // so that a condition no event announces is looked at now and then
    wakeUp.setSingleShot(true);
    wakeUp.setTimerType(Qt::PreciseTimer);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        wakeUp.start(int(qBound(qint64(1), deadline.remainingTime(), qint64(20))));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

inline quint32 dwordAt(const QByteArray& data, int offset) {
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | (offset + i < data.size() ? quint8(data[offset + i]) : 0);
    return value;
}

inline quint8 byteAt(const QByteArray& data, int offset) {
    return offset < data.size() ? quint8(data[offset]) : 0;
}

inline quint16 wordAt(const QByteArray& data, int offset) {
    return quint16(dwordAt(data.left(offset + 2), offset) & 0xFFFF);
}

inline QByteArray stringAt(const QByteArray& data, int offset, int* next = nullptr) {
    if (offset >= data.size()) {
        if (next)
            *next = int(data.size());
        return {};
    }
    qsizetype zero = data.indexOf('\0', offset);
    if (zero < 0)
        zero = data.size();
    if (next)
        *next = int(zero) + 1;
    return data.mid(offset, zero - offset);
}

// Every zero-terminated string from offset to the end.
inline QList<QByteArray> stringsFrom(const QByteArray& data, int offset) {
    QList<QByteArray> strings;
    while (offset < data.size())
        strings.append(stringAt(data, offset, &offset));
    return strings;
}

// A CRC-32 of our own, so the authorize proof is not computed by the code under test.
inline quint32 crc32(const QByteArray& data) {
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

inline quint32 bnlsProof(const QByteArray& password, quint32 serverCode) {
    return crc32(password + QByteArray::number(serverCode, 16).toUpper().rightJustified(8, '0'));
}

// Builds a message body field by field.
class Body {
  public:
    Body& dword(quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes_.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Body& byte(quint8 v) {
        bytes_.append(char(v));
        return *this;
    }
    Body& raw(const QByteArray& data) {
        bytes_.append(data);
        return *this;
    }
    Body& str(const QByteArray& text) {
        bytes_.append(text).append('\0');
        return *this;
    }
    QByteArray bnet(quint8 id) const {
        const int length = int(bytes_.size()) + 4;
        return QByteArray(1, char(0xFF)) + char(id) + char(length & 0xFF) + char(length >> 8) +
               bytes_;
    }
    QByteArray bnls(quint8 id) const {
        const int length = int(bytes_.size()) + 3;
        return QByteArray(1, char(length & 0xFF)) + char(length >> 8) + char(id) + bytes_;
    }

  private:
    QByteArray bytes_;
};

// One connection to the realm that cuts what arrives into whole messages. A Battle.net peer
// answers SID_PING by itself, as the host does, and counts the pings.
class Peer {
  public:
    enum class Kind { Bnls, Bnet };

    explicit Peer(Kind kind) : kind_(kind) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { take(); });
    }

    // False when the connection was refused or did not come about in time.
    bool connectTo(const QHostAddress& address, quint16 port) {
        bool failed = false;
        const QMetaObject::Connection watch = QObject::connect(
            &socket_, &QTcpSocket::errorOccurred, &socket_, [&failed] { failed = true; });
        socket_.connectToHost(address, port);
        waitUntil([&] { return failed || socket_.state() == QAbstractSocket::ConnectedState; });
        QObject::disconnect(watch);
        return socket_.state() == QAbstractSocket::ConnectedState;
    }

    void send(const QByteArray& bytes) { socket_.write(bytes); }

    // The next whole message, or an empty one when none came in time.
    QByteArray next() {
        if (!waitUntil([this] { return !queue_.isEmpty() || closed(); }))
            return {};
        return queue_.isEmpty() ? QByteArray() : queue_.takeFirst();
    }

    // The next message with this id; the ones before it are passed over.
    QByteArray nextOf(quint8 id) {
        for (QByteArray message = next(); !message.isEmpty(); message = next()) {
            if (idOf(message) == id)
                return message;
        }
        return {};
    }

    // The next chat event with this event id; other packets and events are passed over.
    QByteArray nextEvent(quint32 eventId) {
        for (QByteArray packet = nextOf(0x0F); !packet.isEmpty(); packet = nextOf(0x0F)) {
            if (dwordAt(packet, 4) == eventId)
                return packet;
        }
        return {};
    }

    bool waitClosed() {
        return waitUntil([this] { return closed(); });
    }
    bool closed() const { return socket_.state() == QAbstractSocket::UnconnectedState; }
    int pingsAnswered() const { return pings_; }
    QTcpSocket& socket() { return socket_; }

    quint8 idOf(const QByteArray& message) const {
        return kind_ == Kind::Bnls ? byteAt(message, 2) : byteAt(message, 1);
    }

  private:
    void take() {
        inbox_ += socket_.readAll();
        const int header = kind_ == Kind::Bnls ? 3 : 4;
        while (inbox_.size() >= header) {
            const int length = wordAt(inbox_, kind_ == Kind::Bnls ? 0 : 2);
            if (length < header || inbox_.size() < length)
                return;
            const QByteArray message = inbox_.left(length);
            inbox_.remove(0, length);
            if (kind_ == Kind::Bnet && idOf(message) == 0x25) {
                ++pings_;
                socket_.write(message);
                continue;
            }
            queue_.append(message);
        }
    }

    Kind kind_;
    QTcpSocket socket_;
    QByteArray inbox_;
    QList<QByteArray> queue_;
    int pings_ = 0;
};

// What a realm under test gets unless a test says otherwise.
inline LocalRealmOptions realmOptions(const char* address) {
    LocalRealmOptions options;
    options.address = QHostAddress(QString::fromLatin1(address));
    options.bnlsPassword = "qwerty";
    options.quiet = true;
    options.pingIntervalMs = 0;
    return options;
}

struct ProductCase {
    QByteArray code;
    quint32 bnlsId;
    bool twoKeys;
    bool nls;
};

inline ProductCase productCase(const QByteArray& code) {
    if (code == "RATS")
        return {code, 1, false, false};
    if (code == "PXES")
        return {code, 2, false, false};
    if (code == "NB2W")
        return {code, 3, false, false};
    if (code == "VD2D")
        return {code, 4, false, false};
    if (code == "PX2D")
        return {code, 5, true, false};
    if (code == "3RAW")
        return {code, 7, false, true};
    return {code, 8, false, false}; // PX3W: older password proof
}

// A bot that logs on the way the host does, through the realm's BNLS side, keeping what each
// step returned so a test can look at it.
class HostBot {
  public:
    HostBot(const LocalRealm& realm, QByteArray product, QByteArray account,
            QByteArray password = "pass")
        : realm_(realm), product_(productCase(product)), account_(std::move(account)),
          password_(std::move(password)) {}

    Peer bnls{Peer::Kind::Bnls};
    Peer bnet{Peer::Kind::Bnet};

    QByteArray authInfoReply;
    quint32 serverToken = 0;
    quint32 clientToken = 0;
    quint16 checkResult = 0xFFFF;
    QByteArray enterChatReply;

    // BNLS authorize and version byte, then the Battle.net connection and SID_AUTH_INFO.
    bool connectAndChallenge() {
        if (!bnls.connectTo(realm_.address(), realm_.bnlsPort()))
            return false;
        bnls.send(Body().str("tovak").bnls(0x0E));
        const quint32 code = dwordAt(bnls.nextOf(0x0E), 3);
        bnls.send(Body().dword(bnlsProof(realm_.options().bnlsPassword, code)).bnls(0x0F));
        bnls.nextOf(0x0F);
        bnls.send(Body().dword(product_.bnlsId).bnls(0x10));
        const quint32 versionByte = dwordAt(bnls.nextOf(0x10), 7);

        if (!bnet.connectTo(realm_.address(), realm_.bnetPort()))
            return false;
        bnet.send(QByteArray(1, '\x01'));
        bnet.send(authInfo(product_.code, versionByte));
        authInfoReply = bnet.nextOf(0x50);
        serverToken = dwordAt(authInfoReply, 8);
        return !authInfoReply.isEmpty();
    }

    static QByteArray authInfo(const QByteArray& product, quint32 versionByte) {
        return Body()
            .dword(0)
            .raw("68XI")
            .raw(product)
            .dword(versionByte)
            .dword(0)
            .dword(0)
            .dword(0x480)
            .dword(0x1033)
            .dword(0x1033)
            .str("USA")
            .str("United States")
            .bnet(0x50);
    }

    // The version check and the key hashes from BNLS, then SID_AUTH_CHECK.
    quint16 versionAndKeyCheck() {
        const QByteArray fileName = authInfoReply.mid(24, 14);
        const quint32 fileNumber =
            quint32(qMax(0, QByteArray(1, char(byteAt(fileName, 9))).toInt()));
        const QByteArray formula = authInfoReply.mid(39);
        bnls.send(Body().dword(product_.bnlsId).dword(fileNumber).raw(formula).byte(0).bnls(0x09));
        const QByteArray check = bnls.nextOf(0x09);
        const quint32 exeVersion = dwordAt(check, 7);
        const quint32 exeHash = dwordAt(check, 11);
        const QByteArray exeInfo = check.mid(15, check.size() - 16);

        QByteArray keys;
        if (product_.twoKeys) {
            bnls.send(Body()
                          .dword(0)
                          .byte(2)
                          .dword(1)
                          .dword(serverToken)
                          .str("AAAABBBBCCCCDDDD")
                          .str("EEEEFFFFGGGGHHHH")
                          .bnls(0x0C));
            const QByteArray reply = bnls.nextOf(0x0C);
            clientToken = dwordAt(reply, 13);
            keys = reply.mid(17, 36) + reply.mid(57, 36);
        } else {
            bnls.send(Body().dword(serverToken).str(cdKey()).bnls(0x01));
            const QByteArray reply = bnls.nextOf(0x01);
            clientToken = dwordAt(reply, 7);
            keys = reply.mid(11);
        }
        bnet.send(Body()
                      .dword(clientToken)
                      .dword(exeVersion)
                      .dword(exeHash)
                      .dword(product_.twoKeys ? 2 : 1)
                      .dword(0)
                      .raw(keys)
                      .str(exeInfo)
                      .str(account_)
                      .bnet(0x51));
        checkResult = wordAt(bnet.nextOf(0x51), 4);
        return checkResult;
    }

    // The account logon; returns the status the host reads (byte at 4, or word at 4 for the
    // proof), or -1 when the NLS exchange stopped at SID_AUTH_ACCOUNTLOGON.
    int accountLogon() {
        if (!product_.nls) {
            bnet.send(Body().raw("tenb").bnet(0x14));
            bnet.send(Body().bnet(0x2D));
            bnls.send(Body()
                          .dword(quint32(password_.size()))
                          .dword(2)
                          .raw(password_)
                          .dword(clientToken)
                          .dword(serverToken)
                          .bnls(0x0B));
            const QByteArray hash = bnls.nextOf(0x0B).mid(3);
            bnet.send(
                Body().dword(clientToken).dword(serverToken).raw(hash).str(account_).bnet(0x3A));
            return byteAt(bnet.nextOf(0x3A), 4);
        }
        bnls.send(Body().str(account_).str(password_).bnls(0x02));
        const QByteArray clientKey = bnls.nextOf(0x02).mid(3);
        bnet.send(Body().raw(clientKey).str(account_).bnet(0x53));
        const QByteArray challenge = bnet.nextOf(0x53);
        if (byteAt(challenge, 4) == 1)
            return -1;
        bnls.send(Body().raw(challenge.mid(8, 64)).bnls(0x03));
        const QByteArray proof = bnls.nextOf(0x03).mid(3);
        bnet.send(Body().raw(proof).bnet(0x54));
        return wordAt(bnet.nextOf(0x54), 4);
    }

    // Creates the account the way the host does after a refused logon; returns the status.
    quint32 createAccount() {
        if (!product_.nls) {
            bnls.send(Body().dword(quint32(password_.size())).dword(0).raw(password_).bnls(0x0B));
            const QByteArray hash = bnls.nextOf(0x0B).mid(3);
            bnet.send(Body().raw(hash).str(account_).bnet(0x2A));
            return dwordAt(bnet.nextOf(0x2A), 4);
        }
        bnls.send(Body().str(account_).str(password_).bnls(0x04));
        const QByteArray values = bnls.nextOf(0x04).mid(3);
        bnet.send(Body().raw(values).str(account_).bnet(0x52));
        return wordAt(bnet.nextOf(0x52), 4);
    }

    // SID_ENTERCHAT, SID_GETCHANNELLIST and the first SID_JOINCHANNEL, as the host sends them.
    QList<QByteArray> enterChat() {
        bnet.send(Body().str(account_).str({}).bnet(0x0A));
        bnet.send(Body().raw(product_.code).bnet(0x0B));
        bnet.send(Body().dword(1).str("L").bnet(0x0C));
        enterChatReply = bnet.nextOf(0x0A);
        return stringsFrom(enterChatReply, 4);
    }

    // All of it, ending in the first channel; false when a step did not pass.
    bool logOnToChat() {
        if (!connectAndChallenge() || versionAndKeyCheck() != 0)
            return false;
        const int status = accountLogon();
        if (status != 0 && status != 0x0E)
            return false;
        return enterChat().size() >= 3;
    }

    void say(const QByteArray& text) { bnet.send(Body().str(text).bnet(0x0E)); }
    QByteArray uniqueName() const { return stringAt(enterChatReply, 4); }

  private:
    QByteArray cdKey() const {
        return product_.code == "3RAW" || product_.code == "PX3W"   ? "ABCDEFGHJKLMNPRTVWXYZ23456"
               : product_.code == "RATS" || product_.code == "PXES" ? QByteArray("1234567890123")
                                                                    : "AAAABBBBCCCCDDDD";
    }

    const LocalRealm& realm_;
    ProductCase product_;
    QByteArray account_;
    QByteArray password_;
};

} // namespace realmtest
