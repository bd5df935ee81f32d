// Timers with switch-on semantics and a manual mode for tests.
#include "platform/TickTimer.h"

#include <utility>

namespace zirna {

// Runs a handler from a QTimer while keeping the switched-on state apart from the timer itself.
// start and stop record the state even in manual mode, so setManual(false) can tell whether to
// start the timer again, with a full interval ahead.
TickTimer::TickTimer(std::function<void()> onTick) {
  m_timer.setTimerType(Qt::CoarseTimer);
  QObject::connect(&m_timer, &QTimer::timeout, [handler = std::move(onTick)] { handler(); });
}

void TickTimer::start(int intervalMs) {
  setInterval(intervalMs);
  start();
}

void TickTimer::start() {
  m_on = true;
  if (!m_manual) m_timer.start(m_interval);
}

void TickTimer::stop() {
  m_on = false;
  m_timer.stop();
}

void TickTimer::setInterval(int intervalMs) {
  m_interval = intervalMs;
  m_timer.setInterval(intervalMs);
}

void TickTimer::setManual(bool manual) {
  m_manual = manual;
  if (manual) {
    m_timer.stop();
    return;
  }
  if (m_on) m_timer.start(m_interval);
}

}  // namespace zirna
