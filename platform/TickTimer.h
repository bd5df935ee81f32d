// Timers switched on and off by the client's handlers, with a manual mode in which the real
// timer never runs and ticks come only from calls of the handler (tests drive them so).
#pragma once

#include <QTimer>
#include <functional>

namespace zirna {

class TickTimer final {
 public:
  explicit TickTimer(std::function<void()> onTick);

  // Switches the timer on with the given interval in milliseconds.
  void start(int intervalMs);
  // Switches the timer on with the interval it has.
  void start();
  void stop();
  void setInterval(int intervalMs);
  int interval() const { return m_interval; }
  // Whether the timer is switched on, also in manual mode.
  bool isOn() const { return m_on; }

  // In manual mode switching on only records the state; the handler is called from outside.
  void setManual(bool manual);
  bool manual() const { return m_manual; }

 private:
  QTimer m_timer;
  int m_interval = 100;
  bool m_on = false;
  bool m_manual = false;
};

}  // namespace zirna
