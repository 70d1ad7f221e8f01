#pragma once

#include <QEvent>

class QWidget;

namespace Lumetta {

// Which chat windows the window system says are wholly covered by other
// windows. A thousand bots' windows open at once mostly lie under one
// another; one that cannot be seen need not be laid out or painted until it
// can. Only the X11 platform tells (through its visibility events); anywhere
// else every shown window counts as seen.
namespace WindowSight {

// Sent to a watched window when the server first says how much of it shows,
// and whenever it becomes wholly covered, or seen again.
class Changed : public QEvent {
  public:
    explicit Changed(bool covered) : QEvent(Type()), m_covered(covered) {}
    bool covered() const { return m_covered; }
    static QEvent::Type Type();

  private:
    bool m_covered;
};

// From now on (until it is shown again, or forgotten) `window` hears
// whether it is covered; true when it is to be taken as covered until then
// (the server will tell once it is on screen).
bool Watch(QWidget* window);
void Forget(QWidget* window);

} // namespace WindowSight
} // namespace Lumetta
