// The ports a face without a window searches (the command line, the scope), as a port watch
// tells them: the list read again only when a port came or went, a port that has just appeared
// searched first, and waiting for one to appear without listing the ports again and again.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/comm.h"
#include "system/port_watch.h"

class WatchedPorts {
 public:
  // Watches the ports from the calling thread, whose event loop serves the watch (News and
  // Wait run it). `port`: the port named (a listed port's name or path, a device path, a name
  // below /dev; see PortsToSearch), empty for every port. `watch`: none, the system's.
  explicit WatchedPorts(std::string port, std::unique_ptr<platform::PortWatch> watch = nullptr);
  ~WatchedPorts();
  WatchedPorts(const WatchedPorts&) = delete;
  WatchedPorts& operator=(const WatchedPorts&) = delete;

  // The ports to search, as PortsToSearch gives them, from the list as last read.
  std::vector<platform::PortInfo> Ports() const;
  // The same without a port named that is neither listed nor there (nothing to search yet).
  std::vector<platform::PortInfo> Present() const;
  // The ports that appeared since the last call, the latest first (see PortWatch::TakeAppeared).
  std::vector<std::string> TakeAppeared();
  // Whether a port has appeared since the last TakeAppeared; the notices waiting are read first.
  bool News();
  // Waits until a port appears, `ms` pass (none: no limit) or EndWaits is called; whether a port
  // has appeared. A port named outside the lists is looked for again every few seconds.
  bool Wait(std::optional<uint32_t> ms);
  // Ends the wait under way and every later one at once. From any thread, and, through
  // WakeDescriptor (write 8 bytes of a count to it), from a signal handler.
  void EndWaits();
  int WakeDescriptor() const { return wake_; }
  // Why ports are read again every few seconds instead of watched; empty when they are watched.
  const std::string& Problem() const { return watch_->Problem(); }
  platform::PortWatch& Watch() { return *watch_; }

 private:
  bool Ended() const;
  // Whether the port named is outside every list (a path of its own).
  bool Outside() const;

  std::string port_;
  std::unique_ptr<platform::PortWatch> watch_;
  int wake_ = -1;  // an eventfd: readable once EndWaits was called
  bool news_ = false;
};
