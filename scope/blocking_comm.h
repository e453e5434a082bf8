// The serial ports for a thread of their own: the system's ports, their waits blocking on the
// line. The system's backend waits by dispatching the window's events (so that a window polling
// on its own thread goes on painting); a worker thread beside a window must not do that.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/comm.h"

namespace scope {

class BlockingComm : public platform::CommBackend {
 public:
  // Every call but the wait goes to `ports` (not owned).
  explicit BlockingComm(platform::CommBackend& ports) : ports_(ports) {}

  std::vector<platform::PortInfo> ListPorts() override { return ports_.ListPorts(); }
  platform::THandle Open(const std::string& path) override { return ports_.Open(path); }
  platform::PortProblem LastOpenProblem() const override { return ports_.LastOpenProblem(); }
  bool GetState(platform::THandle h, platform::DCB& dcb) override {
    return ports_.GetState(h, dcb);
  }
  bool SetState(platform::THandle h, const platform::DCB& dcb) override {
    return ports_.SetState(h, dcb);
  }
  bool Purge(platform::THandle h, uint32_t flags) override { return ports_.Purge(h, flags); }
  bool WriteByte(platform::THandle h, uint8_t byte) override { return ports_.WriteByte(h, byte); }
  uint32_t Waiting(platform::THandle h) override { return ports_.Waiting(h); }
  uint32_t Read(platform::THandle h, char* buffer, uint32_t n) override {
    return ports_.Read(h, buffer, n);
  }
  // Looks at the line every millisecond until `want` bytes (at least one) are waiting or `ms`
  // have passed; true when bytes wait. Dispatches nothing.
  bool WaitForData(platform::THandle h, uint32_t ms, uint32_t want) override;
  bool Close(platform::THandle h) override { return ports_.Close(h); }

 private:
  platform::CommBackend& ports_;
};

}  // namespace scope
