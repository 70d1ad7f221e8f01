#pragma once

// What the connection tests share: bots on the local road, aimed at a fake
// Battle.net server of their own.
#include <support/FakePeer.h>
#include <support/TestProgram.h>

#include <connection/ConnectPath.h>

#include <QTest>

// Bots that log on by local hashing connect straight to Battle.net.
inline void giveHashFiles(TestProgram& p) {
    p.writeFile("STAR/starcraft.exe", "x");
    p.writeFile("STAR/storm.dll", "x");
    p.writeFile("STAR/battle.snp", "x");
}

// One bot on the local road aimed at `address`, connected to a fake server there.
struct Direct {
    TestProgram p;
    FakePeer server;
    explicit Direct(const QString& address, int bots = 1)
        : server(FakePeer::Kind::Bnet, address, 6112) {
        giveHashFiles(p);
        QList<QList<QPair<QByteArray, QByteArray>>> cfg;
        for (int i = 1; i <= bots; ++i)
            cfg.append({{"Username", "bot" + QByteArray::number(i)},
                        {"Server", address.toLatin1()},
                        {"Product", "RATS"}});
        p.writeFile("Config.ini", TestProgram::configFor(cfg));
        Core& core = p.start();
        for (int i = 1; i <= bots; ++i)
            core.bot(i).Hashing = true;
    }
    Core& core() { return p.core(); }
    void connectAll() {
        for (int i = 1; i <= core().BotCount(); ++i) {
            ConnectPath::ConnectBot(core().net, i, ConnectPath::Wording::Command);
            QVERIFY(server.waitForConnection(i));
        }
    }
};
