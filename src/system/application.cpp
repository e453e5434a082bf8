#include "system/application.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "system/clock.h"

namespace platform {

TApplication Application;

namespace {
// Local loops of DispatchFor in progress, innermost last: Terminate ends them all.
std::vector<QEventLoop*> g_waits;

// Inside DispatchHolding: handlers that came meanwhile, to run once the step is over.
int g_holding = 0;
QEventLoop* g_holdingLoop = nullptr;
struct HeldHandler {
  QPointer<QObject> owner;
  std::function<void()> handler;
  std::function<bool()> allowed;  // none: always
  bool MayRun() const { return owner && (!allowed || allowed()); }
};
std::deque<HeldHandler> g_held;
bool g_releasePosted = false;
// Handlers running now, the outermost a step or an operation that may dispatch events itself.
int g_running = 0;

void PostRelease();

void Run(const std::function<void()>& handler) {
  ++g_running;
  handler();
  // A step or an operation over: what was held meanwhile may run now.
  if (--g_running == 0) PostRelease();
}

// Looks at the held handlers from an event loop. What may no longer run is dropped, as the
// toolkit drops a click on a control that was switched off or hidden meanwhile; the rest runs
// in the order it came, but only from an event loop outside every handler: never inside a
// holding wait, in an operation's pause or in a message box of a step still running.
void ReleaseHeld() {
  g_releasePosted = false;
  if (g_holding > 0) return;  // the end of that wait posts this again
  if (Application.Terminated()) {
    g_held.clear();
    return;
  }
  std::erase_if(g_held, [](const HeldHandler& h) { return !h.MayRun(); });
  while (!g_held.empty() && g_holding == 0 && g_running == 0 && !Application.Terminated()) {
    HeldHandler next = std::move(g_held.front());
    g_held.pop_front();
    if (!next.MayRun()) continue;
    // The rest is looked at again in the first event loop this one runs (an operation's pause,
    // where the operation has switched off the controls it must not be disturbed by).
    PostRelease();
    Run(next.handler);
  }
  if (Application.Terminated()) g_held.clear();
}

void PostRelease() {
  if (g_held.empty() || g_releasePosted) return;
  g_releasePosted = true;
  QMetaObject::invokeMethod(qApp, &ReleaseHeld, Qt::QueuedConnection);
}

// Set by the signal handler; the event loop then learns of it through the pipe.
std::atomic<bool> g_signalled{false};
int g_signalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  g_signalled = true;
  const int saved = errno;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], "x", 1);
  errno = saved;
}
}  // namespace

void TApplication::Initialize() {
  if (g_signalPipe[0] >= 0 || ::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [this] {
    char drain[16];
    while (::read(g_signalPipe[0], drain, sizeof drain) > 0) {
    }
    Terminate();
  });
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool TApplication::Terminated() const {
  return terminated_ || g_signalled;
}

void TApplication::Reset() {
  terminated_ = false;
  g_held.clear();
  g_signalled = false;
}

void TApplication::SetTitle(const std::string& title) {
  title_ = title;
  // The name the system shows for the program; window captions stay as the window sets them.
  QCoreApplication::setApplicationName(QString::fromStdString(title));
}

int TApplication::Run() {
  if (Terminated()) return 0;
  return QCoreApplication::exec();
}

void TApplication::ProcessMessages() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  if (VirtualClock* clock = ActiveVirtualClock()) clock->FireDue();
}

void TApplication::DispatchFor(uint32_t ms) {
  if (Terminated()) return;
  if (VirtualClock* clock = ActiveVirtualClock()) {
    // Time jumps from timer to timer; handlers may move it on themselves.
    const uint32_t end = clock->Now() + ms;
    do {
      const int64_t left = static_cast<int32_t>(end - clock->Now());
      if (left > 0) {
        const int64_t next = clock->NextDueIn();
        clock->Advance(static_cast<uint32_t>(next >= 0 && next < left ? next : left));
      }
      ProcessMessages();
    } while (!Terminated() && static_cast<int32_t>(end - clock->Now()) > 0);
    return;
  }
  if (SpinningWaits()) {
    const uint32_t start = GetTickCount();
    do ProcessMessages();
    while (!Terminated() && GetTickCount() - start < ms);
    return;
  }
  QEventLoop loop;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(static_cast<int>(ms));
  g_waits.push_back(&loop);
  loop.exec();
  g_waits.pop_back();
}

bool TApplication::CanDispatchHolding() const {
  // Without a window (the command line) there is nothing to keep painting; a thread other than
  // the window's (the scope's line) waits on the line alone.
  return qApp && QThread::currentThread() == qApp->thread() && qApp->inherits("QGuiApplication") &&
         g_holding == 0 && !Terminated();
}

bool TApplication::DispatchHolding(uint32_t ms) {
  if (!CanDispatchHolding()) return false;
  // One loop and one timer for every such wait: made once, as a poll's wait comes often.
  static QEventLoop* loop = nullptr;
  static QTimer* timer = nullptr;
  if (!loop) {
    loop = new QEventLoop(qApp);
    timer = new QTimer(loop);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, loop, &QEventLoop::quit);
    g_holdingLoop = loop;
  }
  timer->start(static_cast<int>(ms));
  // Every event is taken, the close button's too (the toolkit counts it as input, so leaving
  // input queued would leave it unanswered); the controls show a click or a key at once, but
  // the handlers they run wait.
  ++g_holding;
  loop->exec();
  --g_holding;
  timer->stop();
  PostRelease();
  return true;
}

void TApplication::EndHolding() {
  if (g_holding > 0 && g_holdingLoop) g_holdingLoop->quit();
}

bool HandlersHeld() {
  return g_holding > 0;
}

void RunHandler(QObject* owner, std::function<void()> handler, std::function<bool()> allowed) {
  if (g_holding == 0) {
    Run(handler);
    return;
  }
  g_held.push_back({owner, std::move(handler), std::move(allowed)});
}

bool HandlerHeld(const QObject* owner) {
  return std::any_of(g_held.begin(), g_held.end(),
                     [owner](const HeldHandler& h) { return h.owner == owner; });
}

void TApplication::Terminate() {
  terminated_ = true;
  // Nothing the user did before the close runs after it.
  g_held.clear();
  for (QEventLoop* loop : g_waits) loop->quit();
  QCoreApplication::quit();
}

}  // namespace platform
