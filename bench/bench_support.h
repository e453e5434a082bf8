// What the benchmarks share: processor time, messages printed instead of shown, and a runtime
// folder of their own for the simulator's virtual port.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs.h"

// Processor time used so far, in ms: by the process (RUSAGE_SELF) or the calling thread
// (RUSAGE_THREAD).
inline double CpuMs(int who = RUSAGE_SELF) {
  rusage usage{};
  ::getrusage(who, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// Message boxes become printed lines, so that nothing waits for a click.
inline void PrintMessages() {
  platform::SetMessageDlgHandler([](const std::string& text, platform::TMsgDlgType) {
    std::printf("  message: %s\n", text.c_str());
    return platform::mrOk;
  });
}

// XDG_RUNTIME_DIR points at a fresh folder while this lives.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    char folder[] = "/tmp/tovra2-bench-XXXXXX";
    if (::mkdtemp(folder)) path_ = folder;
    if (!path_.empty()) ::setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~RuntimeFolder() {
    if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
  }
  RuntimeFolder(const RuntimeFolder&) = delete;
  RuntimeFolder& operator=(const RuntimeFolder&) = delete;
  bool Ok() const { return !path_.empty(); }

 private:
  std::string path_;
};

// How to hide the system's serial ports from a program (see Launch): unshare's option for a
// mount namespace of its own, as root or else inside a user namespace; empty where neither can
// be had, and the ports stay.
inline const std::string& HideSystemPortsWith() {
  static const std::string with = [] {
    for (const char* option : {"-m", "-rm"}) {
      const std::string probe = "unshare " + std::string(option) +
                                " sh -c 'mount -t tmpfs none /sys/class/tty' 2>/dev/null";
      if (std::system(probe.c_str()) == 0) return std::string(option);
    }
    return std::string();
  }();
  return with;
}

// Starts `program`; with `hidePorts` (where HideSystemPortsWith can), in a mount namespace of
// its own where /sys/class/tty is empty, so that the pseudo-terminals registered as virtual
// ports are the only ports it finds. The process id, or -1.
inline pid_t Launch(const std::string& program, bool hidePorts) {
  std::vector<std::string> args;
  if (hidePorts && !HideSystemPortsWith().empty())
    args = {"/usr/bin/unshare",
            HideSystemPortsWith(),
            "/bin/sh",
            "-c",
            "mount -t tmpfs none /sys/class/tty && exec \"$0\"",
            program};
  else
    args = {program};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Ends a launched program as the desktop does at log-out, and waits for it.
inline void End(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

// Waits up to `ms` for `done`.
inline bool WaitFor(const std::function<bool()>& done, int ms) {
  for (int i = 0; i < ms / 10 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return done();
}

// The first line a shell command prints.
inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out.substr(0, out.find('\n'));
}

// The X window of the program `pid` (its main window, by its caption), as xdotool finds it.
inline std::string MainWindowOf(pid_t pid) {
  return Shell("xdotool search --sync --pid " + std::to_string(pid) +
               " --name 'Tovra-2 Asnychronous' 2>/dev/null");
}
