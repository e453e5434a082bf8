// The polling cycle at its barest, for the benchmark to compare: a plain C++ loop on the
// device, without the program's exchange: identification, then CYCLES cycles of the six
// requests, each reply read whole; INTERVAL_MS before each request (0).
// Usage: bare_poll PORT BAUD CYCLES [INTERVAL_MS]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Reads `n` bytes within 200 ms.
bool ReadWhole(int fd, size_t n) {
  char buffer[64];
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) return false;
    const ssize_t r = ::read(fd, buffer, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const int fd = ::open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  termios line{};
  ::tcgetattr(fd, &line);
  ::cfmakeraw(&line);
  const speed_t speed = std::string(argv[2]) == "921600" ? B921600 : B115200;
  ::cfsetspeed(&line, speed);
  ::tcsetattr(fd, TCSANOW, &line);
  const std::pair<char, size_t> requests[] = {{'1', 6}, {'3', 5}, {'d', 8},
                                              {'s', 9}, {'t', 7}, {'a', 8}};  // multiturn
  ::tcflush(fd, TCIFLUSH);
  if (::write(fd, "v", 1) != 1 || !ReadWhole(fd, 42)) return 1;
  const long cycles = std::atol(argv[3]);
  const long intervalUs = argc > 4 ? std::atol(argv[4]) * 1000 : 0;
  for (long c = 0; c < cycles; ++c)
    for (const auto& [request, length] : requests) {
      if (intervalUs > 0) ::usleep(static_cast<useconds_t>(intervalUs));
      ::tcflush(fd, TCIFLUSH);
      if (::write(fd, &request, 1) != 1 || !ReadWhole(fd, length)) return 1;
    }
  return 0;
}
