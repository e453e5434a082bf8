// The real tovra2 against the simulated encoder making faults: noise, dropped, short, long and
// garbled replies, a wrong header, the position's error bit, the cable pulled and plugged in
// again. Runs on an X display: a "Cable disconnected!" warning is dismissed as the user would,
// with xdotool. Shared by the soak test, which asserts what the program does after each fault,
// and comeback_bench, which times it.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/pty_host.h"
#include "sim/registration.h"
#include "tests/proc_stats.h"

namespace fault_rig {

// The six poll requests.
inline bool IsPoll(const ByteString& frame) {
  return frame.size() == 1 && std::string("13dsta").find(frame[0]) != std::string::npos;
}

inline bool IsIdentification(const ByteString& frame) {
  return frame == "v";
}

inline constexpr int kFaultKinds = 8;

// How the program came back after a fault.
struct Comeback {
  uint32_t back = 0;  // when the first poll request came (ms, the host's clock); 0: none came
  // Identification requests the encoder heard before it: each one a search that asked the
  // sound encoder at its rate.
  int asked = 0;
};

class Rig {
 public:
  Rig() : host_(sim::EncoderConfig{}, 115200) { host_.SetWireTime(true); }

  ~Rig() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    Unplug();
    if (!runtime_.empty()) std::system(("rm -rf '" + runtime_ + "'").c_str());
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // A runtime folder of the rig's own (XDG_RUNTIME_DIR), the encoder started and registered.
  bool Setup(std::string& error) {
    char folder[] = "/tmp/tovra2-faults-XXXXXX";
    if (!::mkdtemp(folder)) return error = "mkdtemp", false;
    runtime_ = folder;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    if (!host_.Start(&error)) return false;
    return Plug(error);
  }

  // The encoder's pseudo-terminal registered as the virtual port sim0, as tovra2-sim does.
  bool Plug(std::string& error) {
    link_ = sim::RegisterVirtualPort("sim0", host_.SlavePath(), &error);
    return !link_.empty();
  }

  // The cable pulled: the link goes first, as tovra2-sim removes it before its terminal closes.
  void Unplug() {
    if (!link_.empty()) sim::UnregisterVirtualPort(link_, host_.SlavePath());
    link_.clear();
    host_.Stop();
  }

  // Starts `program`, its standard error to a file of the rig's.
  bool Launch(const std::string& program) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    stderrPath_ = runtime_ + "/tovra2.stderr";
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    const bool ok = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!ok) pid_ = -1;
    return ok;
  }

  bool Alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    exitStatus_ = status;
    pid_ = -1;
    return false;
  }

  // Asks the program to end as the desktop would and returns its exit status.
  int End() {
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 3000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    return status;
  }

  std::string StderrText() {
    std::ifstream file(stderrPath_);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

  // The time of the first frame after `since` that `matches`; waits up to `ms`. 0: none.
  uint32_t WaitForFrame(uint32_t since, const std::function<bool(const ByteString&)>& matches,
                        uint32_t ms) {
    const uint32_t until = host_.Elapsed() + ms;
    while (host_.Elapsed() < until && Alive()) {
      for (const sim::ReceivedFrame& f : host_.Frames())
        if (f.at > since && matches(f.bytes)) return f.at;
      SampleMemory();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

  // Watches the requests after `since` (the encoder sound from then on) until the first poll,
  // or until the encoder has been asked who it is twice without one: then a search found it
  // answering and did not take it. Waits up to `guardMs`, only to end a hang.
  Comeback WaitForComeback(uint32_t since, uint32_t guardMs) {
    const uint32_t until = host_.Elapsed() + guardMs;
    Comeback c;
    while (host_.Elapsed() < until && Alive()) {
      c.asked = 0;
      for (const sim::ReceivedFrame& f : host_.Frames()) {
        if (f.at <= since) continue;
        if (IsPoll(f.bytes)) {
          c.back = f.at;
          return c;
        }
        c.asked += IsIdentification(f.bytes);
      }
      if (c.asked >= 2) return c;
      SampleMemory();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return c;
  }

  // The user at the bench: a "Cable disconnected!" warning (a pull seen as a failed write) is
  // dismissed with Return once it is up.
  void DismissWarnings() {
    const uint32_t now = host_.Elapsed();
    if (now - lastLook_ < 300) return;
    lastLook_ = now;
    FILE* p = ::popen("xdotool search --onlyvisible --name '^Warning$' 2>/dev/null", "r");
    if (!p) return;
    char line[64];
    while (std::fgets(line, sizeof line, p)) {
      const std::string window = std::to_string(std::strtoul(line, nullptr, 10));
      std::system(("xdotool windowfocus --sync " + window + " key Return 2>/dev/null").c_str());
      dismissedAt_ = host_.Elapsed();
      if (dismissed_ == 0) firstDismissedAt_ = dismissedAt_;
      ++dismissed_;
    }
    ::pclose(p);
  }

  void SampleMemory() {
    DismissWarnings();
    const uint32_t now = host_.Elapsed();
    if (pid_ > 0 && now - lastSample_ >= 500) {
      lastSample_ = now;
      const long kb = proc::ResidentKb(pid_);
      if (kb > 0) resident_.push_back({now, kb});
    }
  }

  // Holds for `ms`, sampling memory and dismissing warnings meanwhile.
  void Hold(uint32_t ms) {
    const uint32_t until = host_.Elapsed() + ms;
    while (host_.Elapsed() < until && Alive()) {
      SampleMemory();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Makes fault `kind` (0 to kFaultKinds - 1), its lengths drawn from `rng`, and returns its
  // name; the encoder is sound again when it returns. Empty, with `error`, when the encoder
  // could not be plugged in again.
  std::string MakeFault(int kind, std::mt19937& rng, std::string& error) {
    auto between = [&](uint32_t low, uint32_t high) { return low + rng() % (high - low + 1); };
    switch (kind) {
      case 0: {
        ByteString noise(between(1, 64), '\0');
        for (char& c : noise) c = static_cast<char>(rng());
        host_.Inject(noise);
        Hold(50);
        return "noise bytes";
      }
      case 1:
        FaultFor(between(300, 1500), [](sim::EncoderConfig& c) { c.silent = true; });
        return "dropped replies";
      case 2: {
        const int by = static_cast<int>(between(1, 3));
        FaultFor(between(300, 1500), [by](sim::EncoderConfig& c) { c.shortBy = by; });
        return "short replies";
      }
      case 3: {
        const int extra = static_cast<int>(between(1, 40));
        FaultFor(between(500, 3000), [extra](sim::EncoderConfig& c) { c.extraBytes = extra; });
        return "long replies";
      }
      case 4:
        FaultFor(between(300, 1500), [](sim::EncoderConfig& c) { c.noise = true; });
        return "garbled replies";
      case 5:
        // Lost first, so that the searches meet the wrong header.
        FaultFor(300, [](sim::EncoderConfig& c) { c.silent = true; });
        FaultFor(between(1000, 4000), [](sim::EncoderConfig& c) { c.wrongHeader = true; });
        return "wrong header";
      case 6:
        FaultFor(between(500, 3000), [](sim::EncoderConfig& c) { c.positionError = true; });
        return "position error";
      default:
        Unplug();
        Hold(between(300, 2000));
        if (!host_.Start(&error) || !Plug(error)) return {};
        return "unplug and replug";
    }
  }

  sim::PtyHost& host() { return host_; }
  pid_t pid() const { return pid_; }
  struct Sample {
    uint32_t at;
    long kb;
  };
  const std::vector<Sample>& resident() const { return resident_; }
  uint32_t dismissedAt() const { return dismissedAt_; }
  int dismissed() const { return dismissed_; }
  uint32_t firstDismissedAt() const { return firstDismissedAt_; }

 private:
  // The encoder changed by `make` for `ms`, then its configuration put back as it was.
  void FaultFor(uint32_t ms, const std::function<void(sim::EncoderConfig&)>& make) {
    sim::EncoderConfig before;
    host_.Configure([&](sim::EncoderConfig& c) {
      before = c;
      make(c);
    });
    Hold(ms);
    host_.Configure([&](sim::EncoderConfig& c) { c = before; });
  }

  sim::PtyHost host_;
  std::string runtime_, stderrPath_, link_;
  pid_t pid_ = -1;
  int exitStatus_ = 0;
  uint32_t lastSample_ = 0;
  uint32_t lastLook_ = 0;
  uint32_t dismissedAt_ = 0, firstDismissedAt_ = 0;
  int dismissed_ = 0;
  std::vector<Sample> resident_;
};

}  // namespace fault_rig
