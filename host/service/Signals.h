#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as Qt signals on the event loop's thread. The
// handler itself only writes the signal's number into a socket pair (all a
// signal handler may safely do); the event loop reads it and says which came.
class Signals : public QObject {
    Q_OBJECT
  public:
    explicit Signals(QObject* parent = nullptr);
    ~Signals() override;
    bool installed() const { return m_notifier != nullptr; }

  signals:
    void terminate(int signalNumber); // SIGTERM or SIGINT
    void hangup();                    // SIGHUP

  private:
    void readPending();
    QSocketNotifier* m_notifier = nullptr;
};
