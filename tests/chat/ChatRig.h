#pragma once

#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/SocketEvents.h>
#include <connection/modBNET.h>
#include <console/Console.h>
#include <program/Core.h>

#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

// A program with Recorder bots and a fake Battle.net server on one loopback
// address, for the chat-phase tests.
struct ChatRig {
    using Keys = QList<QPair<QByteArray, QByteArray>>;

    TestProgram program;
    std::unique_ptr<FakePeer> server;
    Core* core = nullptr;
    QString address;

    explicit ChatRig(const QString& addr, const QList<Keys>& bots) : address(addr) {
        TestProgram::recorderCalls().clear();
        program.installRecorder();
        QList<Keys> withPlugin = bots;
        for (Keys& k : withPlugin)
            k.append(qMakePair(QByteArray("Plugin"), QByteArray("Recorder")));
        program.writeFile("Config.ini", TestProgram::configFor(withPlugin));
        core = &program.start();
        // These tests look at what the lines say, not at their pace.
        core->settings.ChatLineMs = 0;
        server = std::make_unique<FakePeer>(FakePeer::Kind::Bnet, addr, 6112);
    }

    // Connects the bot's Battle.net socket to the fake server; returns the
    // server's connection index, or -1.
    int connect(int botId) {
        const int before = server->connectionCount();
        SocketEvents::ConnectBnet(core->net, botId, address.toLatin1(), 6112);
        if (!server->waitForConnection(before + 1))
            return -1;
        // The logon's first packet shows the bot saw its own connect.
        if (!server->waitForFrame(0x50, before))
            return -1;
        return before;
    }

    // Frames the server has from a connection after the first `skip`.
    QList<QByteArray> framesAfter(int conn, int skip) const {
        return server->frames(conn).mid(skip);
    }

    QStringList calls() const { return TestProgram::recorderCalls(); }

    // Console lines without their stamps, each with its text colour.
    QList<QPair<QString, QColor>> lines() const {
        QList<QPair<QString, QColor>> out;
        QTextDocument* doc = core->console.document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            QString text;
            QColor colour;
            int n = 0;
            for (auto it = b.begin(); !it.atEnd(); ++it, ++n) {
                if (n == 0)
                    continue; // the stamp
                if (n == 1)
                    colour = it.fragment().charFormat().foreground().color();
                text += it.fragment().text();
            }
            if (n > 0)
                out.append({text, colour});
        }
        return out;
    }
};
