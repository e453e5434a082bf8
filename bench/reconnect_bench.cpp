// Figures, not pass/fail: how long `tovra2-cli read --reconnect` takes from the encoder being
// back to its next record, the encoder on one port (a simulated one, gone for 2 s and back under
// the same name), ROUNDS times; beside it what a generic serial tool does: open the port by its
// name again once a second, its first reply counted (and a new file begun, which is not timed).
//
// Usage: reconnect_bench BUILD_DIR [ROUNDS]   (5)
#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

namespace {

using Clock = std::chrono::steady_clock;

// The records a JSON-lines file holds, and whether a "found" event came before the last one.
size_t RecordsIn(const std::string& path) {
  std::ifstream in(path);
  size_t records = 0;
  for (std::string line; std::getline(in, line);)
    records += line.find("\"event\"") == std::string::npos && !line.empty();
  return records;
}

// An encoder on a pseudo-terminal, registered as `name` while it lives.
struct Plugged {
  explicit Plugged(const std::string& name) : host({}, 115200) {
    host.SetWireTime(true);
    if (host.Start()) link = sim::RegisterVirtualPort(name, host.SlavePath());
  }
  ~Plugged() {
    if (!link.empty()) sim::UnregisterVirtualPort(link, host.SlavePath());
  }
  sim::PtyHost host;
  std::string link;
};

// A generic tool's reconnection: every second, from when the port went away, it tries to open
// `path`; once it opens, a poll request at 115200 baud. When the first reply came.
std::optional<Clock::time_point> ReopenEachSecond(const std::string& path,
                                                  const std::atomic<bool>& stop) {
  while (!stop) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      termios t{};
      ::tcgetattr(fd, &t);
      ::cfmakeraw(&t);
      ::cfsetspeed(&t, B115200);
      ::tcsetattr(fd, TCSANOW, &t);
      ::tcflush(fd, TCIOFLUSH);
      if (::write(fd, "1", 1) == 1) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) == 1) {
          char reply[16];
          if (::read(fd, reply, sizeof reply) > 0) {
            ::close(fd);
            return Clock::now();
          }
        }
      }
      ::close(fd);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: reconnect_bench BUILD_DIR [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  RuntimeFolder runtime;
  if (!runtime.Ok()) return 1;
  const std::string file = runtime.Path() + "/log.jsonl";
  auto encoder = std::make_unique<Plugged>("sim0");
  std::vector<std::string> args = {std::string(argv[1]) + "/tovra2-cli",
                                   "read",
                                   "--port",
                                   "sim0",
                                   "--reconnect",
                                   "--format",
                                   "jsonl",
                                   "--output",
                                   file};
  std::vector<char*> argvCli;
  for (std::string& a : args) argvCli.push_back(a.data());
  argvCli.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t cli = -1;
  if (::posix_spawn(&cli, argvCli[0], &files, nullptr, argvCli.data(), environ) != 0) cli = -1;
  posix_spawn_file_actions_destroy(&files);
  if (cli < 0 || !WaitFor([&] { return RecordsIn(file) >= 3; }, 10000)) {
    std::fprintf(stderr, "tovra2-cli did not start reading\n");
    return 1;
  }
  std::vector<double> ours, generic;
  for (int round = 0; round < rounds; ++round) {
    const std::string path = encoder->link;
    encoder.reset();  // gone: the port and its name
    std::atomic<bool> stop = false;
    std::optional<Clock::time_point> answered;
    std::thread other([&] { answered = ReopenEachSecond(path, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000 + 137 * round));
    const size_t before = RecordsIn(file);
    encoder = std::make_unique<Plugged>("sim0");
    const Clock::time_point back = Clock::now();
    const bool recorded = WaitFor([&] { return RecordsIn(file) > before; }, 10000);
    ours.push_back(recorded ? std::chrono::duration<double, std::milli>(Clock::now() - back).count()
                            : -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // its second is over
    stop = true;
    other.join();
    generic.push_back(answered ? std::chrono::duration<double, std::milli>(*answered - back).count()
                               : -1);
  }
  End(cli);
  const auto worst = [](const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
  };
  std::printf(
      "| from the encoder back to the next record (%d rounds) | median | worst | command |\n"
      "|---|---|---|---|\n"
      "| tovra2-cli read --reconnect, one port, the same file | %.0f ms | %.0f ms | bench/run "
      "reconnect |\n"
      "| a generic tool: the port opened by name again once a second, a new file | %.0f ms | "
      "%.0f ms | bench/run reconnect |\n",
      rounds, Median(ours), worst(ours), Median(generic), worst(generic));
  return 0;
}
