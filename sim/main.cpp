// tovra2-sim: simulated Tovra-2 encoders, each on a virtual serial port of its own.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/options.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "system/version.h"

namespace {
std::atomic<bool> g_stop{false};
// Only sets the atomic flag; the main loop polls it and does all the cleanup.
void OnSignal(int) {
  g_stop = true;
}
}  // namespace

int main(int argc, char** argv) {
  const auto parsed = sim::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    // Option errors exit with 2, failures to start with 1, and a normal end with 0.
    std::fprintf(stderr, "tovra2-sim: %s\n", error->c_str());
    return 2;
  }
  const sim::SimOptions& o = std::get<sim::SimOptions>(parsed);
  if (o.help) {
    std::fputs(sim::SimUsage().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("tovra2-sim %s\n", platform::VersionText(platform::OwnFileVersion()).c_str());
    return 0;
  }

  // Each encoder's log, host and link; its host stops before its log closes.
  struct Encoder {
    sim::SimOptions options;
    std::ofstream log;
    std::mutex logMutex;
    std::unique_ptr<sim::PtyHost> host;
    std::string link;
  };
  // Each Encoder sits behind a unique_ptr, so the log and mutex that the log callback refers to
  // keep their addresses as the vector grows.
  std::vector<std::unique_ptr<Encoder>> encoders;
  // While the terminals are still their own: once closed, their numbers may be others'.
  const auto stop = [&] {
    for (const auto& e : encoders) {
      // An encoder without a link yet, as after a failure during registration, is only stopped.
      if (!e->link.empty()) sim::UnregisterVirtualPort(e->link, e->host->SlavePath());
      e->host->Stop();
    }
  };

  for (int i = 0; i < o.count; ++i) {
    auto e = std::make_unique<Encoder>();
    e->options = sim::EncoderOptions(o, i);
    if (!e->options.log.empty()) {
      // Any earlier log at that path is truncated.
      e->log.open(e->options.log, std::ios::out | std::ios::trunc);
      if (!e->log) {
        std::fprintf(stderr, "tovra2-sim: cannot write the log %s\n", e->options.log.c_str());
        stop();
        return 1;
      }
    }
    e->host = std::make_unique<sim::PtyHost>(e->options.encoder, o.baud);
    e->host->SetWireTime(true);
    e->host->SetNoiseAtOtherRates(o.noiseAtOtherRates);
    if (e->log.is_open())
      e->host->SetLog([&log = e->log, &mutex = e->logMutex](const std::string& line) {
        // Lines are written under the encoder's mutex and flushed at once, so the log can be read
        // while the simulator runs.
        std::lock_guard<std::mutex> lock(mutex);
        log << line << '\n' << std::flush;
      });
    std::string error;
    if (!e->host->Start(&error)) {
      std::fprintf(stderr, "tovra2-sim: %s\n", error.c_str());
      stop();
      return 1;
    }
    encoders.push_back(std::move(e));
  }
  // Set before the links are made: whatever ends it, the links go with it.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);  // its terminal closed
  for (const auto& e : encoders) {
    std::string error;
    // An empty link marks a failure. Registration stops at the first one and unregisters the links
    // already made.
    e->link = sim::RegisterVirtualPort(e->options.name, e->host->SlavePath(), &error);
    if (e->link.empty()) {
      std::fprintf(stderr, "tovra2-sim: cannot register the port: %s\n", error.c_str());
      stop();
      return 1;
    }
  }
  for (const auto& e : encoders) {
    std::printf("tovra2-sim: port %s at %s (%s), %u baud\n", e->options.name.c_str(),
                e->link.c_str(), e->host->SlavePath().c_str(), o.baud);
    // The ports are announced only once all are registered, and each line is flushed so it appears
    // even when stdout is not a terminal.
    std::fflush(stdout);
  }

  // The time for unplugAfterSeconds counts from when the ports are announced.
  const auto start = std::chrono::steady_clock::now();
  while (!g_stop) {
    // The flag and the unplug time are checked every 50 ms, so stopping can lag by up to that
    // long.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // A negative unplugAfterSeconds never unplugs.
    if (o.unplugAfterSeconds >= 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::seconds(o.unplugAfterSeconds)) {
      std::printf("tovra2-sim: unplugged\n");
      break;
    }
  }
  // A signal and an unplug both end here, and each unregisters the links before the hosts stop.
  stop();
  return 0;
}
