// The application object: title, event loop, message dispatch and the terminate flag.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class QObject;

namespace platform {

class TApplication {
 public:
  // Makes an interrupt, a terminate or a hang-up signal end the application as closing its
  // window does: a search or a wait in progress stops at once, the window is destroyed and
  // its port closed.
  void Initialize();
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);
  // Runs the event loop until the application ends.
  int Run();
  // Dispatches all pending events (and due timers) and returns.
  void ProcessMessages();
  // Dispatches events for up to `ms` milliseconds, blocking between them (never spinning);
  // returns early once the application has been asked to end.
  void DispatchFor(uint32_t ms);
  bool Terminated() const;
  // Asks the application to end: the event loop and any DispatchFor finish.
  void Terminate();
  // Back to the state at start, for a new window in the same process.
  void Reset();

  // A wait inside a detection run or a poll step: for up to `ms` milliseconds, or until
  // EndHolding, the window goes on painting itself and answering the window manager
  // (expose, ping, the close button), while every handler that a click, a key or a timer tick
  // would run is held until the step is over (see RunHandler). False, dispatching nothing,
  // where that cannot be or is not needed: no windowing application object, the application
  // ending, or already inside such a wait.
  bool DispatchHolding(uint32_t ms);
  // Whether DispatchHolding would dispatch now.
  bool CanDispatchHolding() const;
  // Ends the DispatchHolding under way (what it waited for has come).
  void EndHolding();

 private:
  std::string title_;
  bool terminated_ = false;
};

extern TApplication Application;

// Whether handlers are held now: inside DispatchHolding.
bool HandlersHeld();

// Runs the handler `handler` of `owner` now. While handlers are held: later, in the order they
// came, from an event loop outside every handler (never inside a step or an operation that has
// not returned), and only if by then `owner` still exists, `allowed` (where given) still says
// yes and the application is not ending; otherwise never. One that `allowed` refuses at any
// event loop it reaches before then is dropped there.
void RunHandler(QObject* owner, std::function<void()> handler, std::function<bool()> allowed = {});

// Whether a handler of `owner` is held now.
bool HandlerHeld(const QObject* owner);

}  // namespace platform
