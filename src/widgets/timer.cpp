/*
 * Drives a handler from one of two tick sources: the active virtual clock, or a QTimer the object
 * creates for itself on first need. A setter that changes a value calls Update, which cancels any
 * pending tick and starts a full period only while Running holds. Virtual ticks schedule the next
 * one before firing. Both sources end in Fire, which skips a tick while handlers are held.
 */
#include "widgets/timer.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <utility>

#include "system/application.h"
#include "system/clock.h"
#include "widgets/control_p.h"

namespace platform {

TTimer::TTimer(QObject* owner) : QObject(owner) {}

TTimer::~TTimer() {
  Stop();
}

void TTimer::SetEnabled(bool enabled) {
  // Same value: Update is not called, so the period under way keeps running.
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Update();
}

void TTimer::SetInterval(uint32_t ms) {
  if (ms == interval_) return;
  interval_ = ms;
  Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
  onTimer_ = std::move(handler);
  // No equality test here: setting any handler, even the same one, restarts the period.
  Update();
}

bool TTimer::Running() const {
  return enabled_ && interval_ > 0 && onTimer_ != nullptr;
}

void TTimer::Stop() {
  if (qtimer_) qtimer_->stop();
  if (virtualId_) {
    if (VirtualClock* clock = ActiveVirtualClock()) clock->Cancel(virtualId_);
    virtualId_ = 0;
  }
}

void TTimer::Update() {
  Stop();
  // Stop comes first so that a disabled timer or a changed interval never leaves the old schedule
  // pending.
  if (!Running()) return;
  if (VirtualClock* clock = ActiveVirtualClock()) {
    virtualId_ = clock->Schedule(interval_, [this] { Tick(); });
    return;
  }
  if (!qtimer_) {
    qtimer_ = new QTimer(this);
    qtimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(qtimer_, &QTimer::timeout, [this] { Fire(); });
  }
  // QTimer::start takes an int, so intervals above its maximum are clamped to it.
  qtimer_->start(static_cast<int>(std::min<uint32_t>(interval_, std::numeric_limits<int>::max())));
}

void TTimer::Tick() {
  // Virtual clock: the next period starts at this tick, before the handler runs.
  VirtualClock* clock = ActiveVirtualClock();
  // With no clock, the id becomes 0, so a later Stop cancels nothing.
  virtualId_ = clock ? clock->Schedule(interval_, [this] { Tick(); }) : 0;
  Fire();
}

void TTimer::Fire() {
  // Ticks do not pile up: while handlers are held, one waits at most.
  if (HandlerHeld(this)) return;
  Deliver(this, [this] {
    // Running is tested again when the delivered call runs, since the timer may have been disabled
    // meanwhile.
    if (Running()) onTimer_(this);
  });
}

}  // namespace platform
