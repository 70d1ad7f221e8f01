#pragma once

#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

namespace localrealm {

class BnetChat;

// Names in the first channel that are not connections: they show up in every user list of
// that channel and say something now and then, so a demo channel looks alive. The choice of
// speaker and line follows a fixed seed, so two runs say the same things.
class SimulatedUsers : public QObject {
  public:
    SimulatedUsers(BnetChat& chat, int count, int talkIntervalMs, QObject* parent = nullptr);

    int count() const { return int(ids_.size()); }

  private:
    void talk();

    BnetChat& chat_;
    QList<int> ids_;
    QTimer timer_;
    QRandomGenerator random_{0x5157};
};

} // namespace localrealm
