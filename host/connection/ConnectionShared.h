#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <functional>

class Console;
class QObject;
class QTcpSocket;
class Registry;

// What every bot's connection in a run shares: the registry it reports to,
// where its sockets come from, how it resolves names, and one allowance of
// input handling per turn of the event loop.
class ConnectionShared {
  public:
    explicit ConnectionShared(Registry& registry);

    Registry& registry;
    Console& console;

    // Every socket comes from here, set to use no proxy; a test may hand out its own.
    std::function<QTcpSocket*(QObject* parent)> socketFactory;
    QTcpSocket* makeSocket(QObject* parent) const;

    // Resolves a host name without blocking; `done` gets the first IPv4
    // address as dotted text, or nothing. Empty: the system's resolver.
    std::function<void(const QString& host, QObject* context,
                       std::function<void(const QByteArray& dotted)> done)>
        lookupHost;

    // Every bot's input shares one allowance per turn of the event loop, so a
    // turn in which thousands of bots have input still ends soon and the
    // window's own events come next; the bots that waited go first in the
    // next turn. At least one bot's slice runs in every turn.
    qint64 turnAllowanceNs = qint64(16) * 1000 * 1000;
    bool turnSpent() const { return m_turnSlices > 0 && m_turn.nsecsElapsed() >= turnAllowanceNs; }
    // Counted from the turn's first slice: the wait for input is no work.
    void tookSlice() {
        if (m_turnSlices++ == 0)
            m_turn.start();
    }
    void newTurn() { m_turnSlices = 0; }

  private:
    QElapsedTimer m_turn; ///< since this turn's first slice
    int m_turnSlices = 0; ///< bots whose input was handled in this turn
};
