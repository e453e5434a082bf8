/*
 * Runs one simulated encoder behind a pseudo-terminal. Start opens the pair in raw mode and starts
 * a thread in Run, which polls the master side. Run hands request bytes to the engine only when
 * the line's rate and framing match listenBaud and 8N1, and writes the replies back at the line's
 * pace. The engine, injected bytes, seen rates and last reply time are shared with the caller's
 * thread under mutex_, and stop_ ends the loop; Stop joins the thread before closing either
 * descriptor.
 */
#include "sim/pty_host.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "sim/pty_rate.h"

namespace sim {

namespace {
uint32_t NowMs() {
  // Cut to 32 bits; differences taken by unsigned subtraction stay right across the wrap.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
}  // namespace

PtyHost::PtyHost(EncoderConfig config, uint32_t listenBaud)
    : engine_(std::move(config)), listenBaud_(listenBaud) {}

PtyHost::~PtyHost() {
  Stop();
}

bool PtyHost::Start(std::string* error) {
  char name[256] = {};
  if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    if (error) *error = std::string("openpty: ") + std::strerror(errno);
    return false;
  }
  // Raw at once: a cooked line would echo the tool's requests and mangle binary replies.
  struct termios tio {};
  ::tcgetattr(slave_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_, TCSANOW, &tio);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  slavePath_ = name;
  stop_ = false;
  // A Start after Stop keeps the first start time, so logged times and Elapsed run on.
  if (!started_) startMs_ = NowMs();
  started_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyHost::Stop() {
  // Run checks stop_ after each poll of at most 20 ms, and Send checks it before each write, so
  // the join returns soon.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  // The slave stays open until here, so the master never sees a hang-up while the tool is away.
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
  // Set to -1 so that the destructor's second Stop closes nothing twice.
  slave_ = master_ = -1;
}

void PtyHost::Configure(const std::function<void(EncoderConfig&)>& change) {
  std::lock_guard<std::mutex> lock(mutex_);
  change(engine_.Config());
}

uint32_t PtyHost::Elapsed() const {
  return NowMs() - startMs_;
}

void PtyHost::Inject(const ByteString& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  injected_ += bytes;
}

std::chrono::steady_clock::time_point PtyHost::LastReplyWritten() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastReplyWritten_;
}

std::vector<ReceivedFrame> PtyHost::Frames() {
  std::lock_guard<std::mutex> lock(mutex_);
  return {engine_.Frames().begin(), engine_.Frames().end()};
}

std::vector<uint32_t> PtyHost::RatesSeen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ratesSeen_;
}

void PtyHost::Log(uint32_t baud, const char* direction, const ByteString& bytes,
                  const std::string& note) {
  // Run calls this with mutex_ held, so the log_ callback must not call methods that take mutex_;
  // empty byte strings write no line.
  if (!log_ || bytes.empty()) return;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string line =
      std::to_string(NowMs() - startMs_) + " " + std::to_string(baud) + " " + direction;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    line += ' ';
    line += kHex[b >> 4];
    line += kHex[b & 0x0F];
  }
  log_(line + note);
}

void PtyHost::Send(const ByteString& bytes, uint32_t baud, bool isReply) {
  // At the line's pace, 10 bits a byte: each byte leaves when the line has carried it, counted
  // from the first, so that a late wake-up does not add up over a reply.
  const auto perByte = std::chrono::nanoseconds(baud > 0 ? 10'000'000'000LL / baud : 0);
  const auto start = std::chrono::steady_clock::now();
  size_t sent = 0;
  while (sent < bytes.size() && !stop_) {
    const size_t chunk = wireTime_ ? 1 : bytes.size() - sent;
    if (wireTime_ && perByte.count() > 0)
      std::this_thread::sleep_until(start + perByte * static_cast<int64_t>(sent + 1));
    const ssize_t n = ::write(master_, bytes.data() + sent, chunk);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (errno == EAGAIN) {
      pollfd out{master_, POLLOUT, 0};
      ::poll(&out, 1, 20);
    } else {
      break;
    }
  }
  // Only a whole, non-empty reply sets the time, so a reply cut short by Stop or an empty one
  // leaves it as it was.
  if (isReply && sent == bytes.size() && sent > 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    lastReplyWritten_ = std::chrono::steady_clock::now();
  }
}

void PtyHost::Run() {
  // Wake-ups on time: the line's pace is a few microseconds a byte.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  uint32_t floodState = 0x9E3779B9u;
  while (!stop_) {
    if (flood_) {
      // Bytes without pause: as many as the line takes, whatever it is asked.
      unsigned char discard[256];
      // Drains every pending request so none piles up, then writes 256 bytes.
      while (::read(master_, discard, sizeof discard) > 0) {
      }
      char burst[256];
      for (char& c : burst) {
        floodState = floodState * 1664525u + 1013904223u;
        c = static_cast<char>(floodState >> 24);
      }
      if (::write(master_, burst, sizeof burst) <= 0) {
        pollfd out{master_, POLLOUT, 0};
        ::poll(&out, 1, 20);
      }
      continue;
    }
    ByteString noise;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapped out under the lock, so Inject never waits while the bytes are being sent.
      noise.swap(injected_);
    }
    if (!noise.empty()) Send(noise, 0, false);
    pollfd pfd{master_, POLLIN, 0};
    if (::poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) continue;
    unsigned char buffer[256];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) continue;
    PtyLine line;
    // The line settings are read after the bytes; when ReadPtyLine returns false, the bytes are
    // handled as heard at another rate.
    const bool known = ReadPtyLine(master_, line);
    ByteString reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (known && (ratesSeen_.empty() || ratesSeen_.back() != line.baud)) {
        // Only a change of rate is recorded, and the oldest entry is dropped beyond kKeptRates:
        // 9600, 9600, 115200 keeps 9600 and 115200.
        if (ratesSeen_.size() >= kKeptRates) ratesSeen_.erase(ratesSeen_.begin());
        ratesSeen_.push_back(line.baud);
      }
      if (!known || line.baud != listenBaud_ || !line.eightNone1) {
        Log(line.baud, "rx", ByteString(reinterpret_cast<char*>(buffer), static_cast<size_t>(got)));
        if (noiseAtOtherRates_) reply.assign(static_cast<size_t>(got), '\xFF');
      } else {
        for (ssize_t i = 0; i < got; ++i) {
          // Bytes go to the engine one at a time; a rise in FramesTaken means this byte completed
          // a frame, which is logged whole.
          const uint64_t taken = engine_.FramesTaken();
          const ByteString answer = engine_.Receive(buffer[i], NowMs() - startMs_);
          if (engine_.FramesTaken() > taken) {
            const ReceivedFrame& f = engine_.LastFrame();
            Log(line.baud, "rx", f.bytes,
                f.bytes.size() > 1 ? " (over " + std::to_string(f.at - f.firstAt) + " ms)" : "");
          }
          Log(line.baud, "tx", answer);
          reply += answer;
        }
      }
    }
    Send(reply, line.baud, true);
  }
}

}  // namespace sim
