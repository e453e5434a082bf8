#pragma once

#include <QObject>
#include <cstdint>

#include "system/clock.h"
#include "widgets/control.h"

class QTimer;

namespace platform {

// A toolkit timer: ticks only while enabled with a non-zero interval and a handler; setting a
// property to the value it has changes nothing, a real change starts the period afresh; ticks
// come from the event loop and do not pile up.
class TTimer : public QObject {
 public:
  // Owned by `owner`, like any child object.
  explicit TTimer(QObject* owner);
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t ms);
  void SetOnTimer(TNotifyEvent handler);
  // Whether ticks would currently come.
  bool Running() const;

 private:
  void Update();
  void Stop();
  void Tick();
  // Runs the handler for a tick (or holds it, see RunHandler).
  void Fire();
  QTimer* qtimer_ = nullptr;
  VirtualClock::TimerId virtualId_ = 0;
  bool enabled_ = true;
  uint32_t interval_ = 1000;
  TNotifyEvent onTimer_;
};

}  // namespace platform
