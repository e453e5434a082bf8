/*
 * Keeps the port watch's list behind a named-port filter, and lets the caller wait on the calling
 * thread's Qt event loop until a port appears, a time passes or an eventfd is written. The
 * constructor ties the watch's Appeared signal to news_, which News and Wait return and
 * TakeAppeared clears. EndWaits writes the eventfd, and nothing reads it back, so every later wait
 * returns at once.
 */
#include "core/link/watched_ports.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "core/link/search.h"

using platform::PortInfo;
using platform::PortWatch;

WatchedPorts::WatchedPorts(std::string port, std::unique_ptr<PortWatch> watch)
    : port_(std::move(port)),
      watch_(watch ? std::move(watch) : std::make_unique<PortWatch>()),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  QObject::connect(watch_.get(), &PortWatch::Appeared, watch_.get(), [this] { news_ = true; });
}

WatchedPorts::~WatchedPorts() {
  if (wake_ >= 0) ::close(wake_);
}

std::vector<PortInfo> WatchedPorts::Ports() const {
  return PortsToSearch(port_, watch_->Ports());
}

bool WatchedPorts::Outside() const {
  if (port_.empty()) return false;
  const std::vector<PortInfo>& listed = watch_->Ports();
  return std::none_of(listed.begin(), listed.end(), [this](const PortInfo& p) {
    return p.designation == port_ || p.path == port_;
  });
}

std::vector<PortInfo> WatchedPorts::Present() const {
  std::vector<PortInfo> ports = Ports();
  // A named port outside the lists whose path does not exist yet leaves nothing to search.
  if (Outside() && ::access(ports.front().path.c_str(), F_OK) != 0) ports.clear();
  return ports;
}

std::vector<std::string> WatchedPorts::TakeAppeared() {
  news_ = false;
  return watch_->TakeAppeared();
}

bool WatchedPorts::News() {
  // Running the pending events delivers any queued Appeared signal, which sets news_ before it is
  // read.
  if (!news_) QCoreApplication::processEvents();
  return news_;
}

bool WatchedPorts::Ended() const {
  pollfd woken{wake_, POLLIN, 0};
  return wake_ < 0 || ::poll(&woken, 1, 0) == 1;
}

void WatchedPorts::EndWaits() {
  const uint64_t one = 1;
  // A count that cannot be added to is readable already.
  [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
}

bool WatchedPorts::Wait(std::optional<uint32_t> ms) {
  if (News() || Ended()) return news_;
  // A path outside the lists never raises Appeared, so the wait is cut to the watch's fallback
  // period and the caller looks again.
  if (Outside()) ms = std::min<uint32_t>(ms.value_or(UINT32_MAX), PortWatch::kFallbackMs);
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(watch_.get(), &PortWatch::Appeared, &loop, &QEventLoop::quit);
  QSocketNotifier woken(wake_, QSocketNotifier::Read);
  QObject::connect(&woken, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
  // QTimer takes an int, so longer waits are clamped to INT_MAX ms; with no ms no timer runs, and
  // only a port or EndWaits ends the wait.
  if (ms) timer.start(static_cast<int>(std::min<uint32_t>(*ms, INT_MAX)));
  loop.exec();
  return news_;
}
