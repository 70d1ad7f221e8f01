/*
 * Answers the frames of a logging-on client with fixed or scripted replies. LogonServers opens
 * both peers and hooks a handler into each; a handler picks the reply by the frame's id byte and,
 * where a test may vary it, takes the values from the public script. The script is read when a
 * reply is built, so a change counts from the next frame on. Filler bytes are mostly a different
 * letter for each reply, which lets a test recognise where a value came from.
 */
#pragma once

// A BNLS server and a Battle.net server on one loopback address that play a
// whole logon, each answer built from a small script a test can change. They
// need no program: a test of the connection layer alone plays against them too.
#include <support/FakePeer.h>

namespace LogonWire {

inline QByteArray repeat(char c, int n) {
    return QByteArray(n, c);
}

// Battle.net frame -> its body.
inline QByteArray body(const QByteArray& frame) {
    // The header is four bytes: 0xFF, the id and a two-byte length. That is why answerBnet reads
    // the id from f[1].
    return frame.mid(4);
}
// BNLS frame -> its body.
inline QByteArray bnlsBody(const QByteArray& frame) {
    // The header is three bytes: a two-byte length and then the id, so answerBnls reads f[2].
    return frame.mid(3);
}

inline const QByteArray kFormula = "A=1 B=2 C=3 4 A=A+S B=B-C C=C^A A=A^B";
// Each token repeats one byte, so it looks the same in either byte order.
inline constexpr quint32 kServerToken = 0x5E5E5E5E;
inline constexpr quint32 kClientToken = 0xC1C1C1C1;

// The server's SID_AUTH_INFO reply with a version file name of any length.
inline QByteArray authInfoBody(const QByteArray& fileName = "ver-IX86-1.mpq",
                               quint32 logonType = 0) {
    // Three dwords and eight filler bytes come first, so the file name starts at offset 20 of the
    // body.
    return Wire::dword(logonType) + Wire::dword(kServerToken) + Wire::dword(0x99) +
           QByteArray(8, '\x07') + Wire::nt(fileName) + Wire::nt(kFormula);
}

} // namespace LogonWire

struct LogonScript {
    quint32 authCheck = 0;
    QByteArray authCheckExtra = Wire::nt("");
    int logon2 = 0;       // SID_LOGONRESPONSE2 status; -1: no answer
    int accountLogon = 0; // SID_AUTH_ACCOUNTLOGON status
    int proof = 0;        // SID_AUTH_ACCOUNTLOGONPROOF status
    int accountCreate = 0;
    int createAccount = 0; // SID_CREATEACCOUNT status
    QByteArray realmAddress = QByteArray("\x7F\x00\x00\x41", 4);
    QByteArray exeInfo = "exe info text";
    int logonType = -1; // SID_AUTH_INFO's; -1: 2 for Warcraft III, 0 for the rest, as servers do
    bool enterChat = false;       // answer SID_ENTERCHAT, so a logon reaches chat
    int bnlsDropAtAuthorize = -1; // the BNLS connection that is closed instead of authorised
};

class LogonServers {
  public:
    // The ports are fixed, so two instances at once need different addresses. The handlers capture
    // this, so the object must stay where it was built.
    explicit LogonServers(const QString& address)
        : bnls(FakePeer::Kind::Bnls, address, 9367), bnet(FakePeer::Kind::Bnet, address, 6112) {
        bnls.onFrame = [this](FakePeer& peer, int conn, const QByteArray& f) {
            answerBnls(peer, conn, f);
        };
        bnet.onFrame = [this](FakePeer& peer, int conn, const QByteArray& f) {
            answerBnet(peer, conn, f);
        };
    }

    // False if either port could not be opened; a logon needs both peers.
    bool listening() const { return bnls.listening() && bnet.listening(); }

    FakePeer bnls;
    FakePeer bnet;
    LogonScript script;

  private:
    void answerBnls(FakePeer& peer, int conn, const QByteArray& f) {
        using namespace LogonWire;
        const QByteArray b = bnlsBody(f);
        switch (quint8(f[2])) {
        case 0x0E:
            peer.sendBnls(0x0E, Wire::dword(0x1F), conn);
            break;
        case 0x0F:
            // The 0x0E exchange has been answered by now, so the client loses the connection
            // halfway through its authorisation.
            if (conn == script.bnlsDropAtAuthorize) {
                peer.closeConnection(conn);
                break;
            }
            peer.sendBnls(0x0F, Wire::dword(1), conn);
            break;
        case 0x10:
            // The first four bytes of the request are handed back in front of the version value.
            peer.sendBnls(0x10, b.left(4) + Wire::dword(0xD3), conn);
            break;
        case 0x09:
            peer.sendBnls(0x09,
                          Wire::dword(1) + Wire::dword(0x01020304) + Wire::dword(0x55667788) +
                              Wire::nt(script.exeInfo),
                          conn);
            break;
        case 0x01:
            peer.sendBnls(0x01, Wire::dword(1) + Wire::dword(kClientToken) + repeat('K', 36), conn);
            break;
        case 0x0C:
            // Answers for two keys whatever was asked: the mask 3 has bits 0 and 1 set, one for
            // each. The second key has its own token and letter, so swapped keys show.
            peer.sendBnls(0x0C,
                          Wire::dword(0) + char(2) + char(2) + Wire::dword(3) +
                              Wire::dword(kClientToken) + repeat('K', 36) +
                              Wire::dword(0xC2C2C2C2) + repeat('L', 36),
                          conn);
            break;
        case 0x0B: {
            // Plain hashes (account creation, realm) come back as 'P', double ones as 'H'.
            const char c = Wire::dwordAt(b, 4) == 2 ? 'H' : 'P';
            peer.sendBnls(0x0B, repeat(c, 20), conn);
            break;
        }
        case 0x02:
            peer.sendBnls(0x02, repeat('a', 32), conn);
            break;
        case 0x03:
            peer.sendBnls(0x03, repeat('m', 20), conn);
            break;
        case 0x04:
            peer.sendBnls(0x04, repeat('c', 64), conn);
            break;
        // Other ids get no answer, and the connection stays open.
        default:
            break;
        }
    }

    void answerBnet(FakePeer& peer, int conn, const QByteArray& f) {
        using namespace LogonWire;
        switch (quint8(f[1])) {
        case 0x50: {
            // The product sits at offset 12 of the frame, after the header and two dwords, with
            // its letters reversed: "3RAW" is WAR3 and gives type 2, while "RATS" gives 0.
            const quint32 type = script.logonType >= 0    ? quint32(script.logonType)
                                 : f.mid(12, 4) == "3RAW" ? 2u
                                                          : 0u;
            // The ping goes out before the logon reply; the client's echo of it falls to the
            // default case and is ignored.
            peer.sendBnet(0x25, Wire::dword(0xBEEF), conn);
            peer.sendBnet(0x50, authInfoBody("ver-IX86-1.mpq", type), conn);
            break;
        }
        case 0x51:
            peer.sendBnet(0x51, Wire::dword(script.authCheck) + script.authCheckExtra, conn);
            break;
        case 0x3A:
            if (script.logon2 >= 0)
                peer.sendBnet(0x3A, Wire::dword(quint32(script.logon2)) + Wire::nt(""), conn);
            break;
        case 0x53:
            peer.sendBnet(
                0x53, Wire::dword(quint32(script.accountLogon)) + repeat('s', 32) + repeat('B', 32),
                conn);
            break;
        case 0x54:
            peer.sendBnet(0x54, Wire::dword(quint32(script.proof)) + repeat('p', 20) + Wire::nt(""),
                          conn);
            break;
        case 0x52:
            peer.sendBnet(0x52, Wire::dword(quint32(script.accountCreate)), conn);
            break;
        case 0x2A:
            peer.sendBnet(0x2A, Wire::dword(quint32(script.createAccount)), conn);
            break;
        case 0x0A:
            if (script.enterChat) {
                // The name runs from offset 4 to the first zero byte: for "Bob" the zero is at 7,
                // and 7 - 4 takes three bytes.
                const QByteArray name = f.mid(4, f.indexOf('\0', 4) - 4);
                peer.sendBnet(0x0A, Wire::nt(name) + Wire::nt("") + Wire::nt(name), conn);
            }
            break;
        case 0x34:
            peer.sendBnet(0x34,
                          Wire::dword(0) + Wire::dword(1) + Wire::dword(1) + Wire::nt("USEast") +
                              Wire::nt("realm"),
                          conn);
            break;
        case 0x3E:
            // 0xE017 is 0x17E0, or 6112, with its bytes swapped: the port is in network order,
            // like the address before it.
            peer.sendBnet(0x3E,
                          repeat('S', 16) + script.realmAddress + Wire::word(0) +
                              Wire::word(0xE017) + repeat('C', 48) + Wire::nt("acct"),
                          conn);
            break;
        default:
            break;
        }
    }
};
