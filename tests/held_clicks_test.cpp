// The real tovra2 on an X display (xvfb-run), an encoder behind silent ports: clicks made
// while the search holds the window never run late. "Start Self-Cal", then "Reset to Factory"
// clicked during the search: once the encoder is found the self-calibration runs, and when the
// window is closed during it the encoder never receives the factory reset.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/tovra_konstante.h"
#include "sim/pty_host.h"
#include "sim/registration.h"
#include "x_client.h"

namespace {

using namespace std::chrono_literals;

// Waits until `done` says yes, or `seconds` have passed (a guard against a hang, not a figure).
bool Until(const std::function<bool()>& done, int seconds) {
  for (int i = 0; i < seconds * 100; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

size_t Count(sim::PtyHost& host, const ByteString& frame) {
  size_t n = 0;
  for (const sim::ReceivedFrame& f : host.Frames()) n += f.bytes == frame;
  return n;
}

class HeldClicksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display: run under xvfb-run";
    ASSERT_NE(::mkdtemp(folder_), nullptr);
    ::setenv("XDG_RUNTIME_DIR", folder_, 1);
    sim::EncoderConfig silent;
    silent.silent = true;
    // Five: a search of 7 s before the encoder, time enough for the clicks on a busy machine.
    for (const char* name : {"a0", "a1", "a2", "a3", "a4"}) {
      silent_.push_back(std::make_unique<sim::PtyHost>(silent, 115200));
      ASSERT_TRUE(silent_.back()->Start());
      ASSERT_FALSE(sim::RegisterVirtualPort(name, silent_.back()->SlavePath()).empty());
    }
    sim::EncoderConfig config;
    config.calibrationMs = 120000;
    encoder_ = std::make_unique<sim::PtyHost>(config, 115200);
    ASSERT_TRUE(encoder_->Start());
    ASSERT_FALSE(sim::RegisterVirtualPort("sim0", encoder_->SlavePath()).empty());
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (auto& host : silent_) host->Stop();
    if (encoder_) encoder_->Stop();
    ::unsetenv("XDG_RUNTIME_DIR");
    std::system((std::string("rm -rf '") + folder_ + "'").c_str());
  }

  bool Launch() {
    char program[] = TOVRA2_BINARY;
    char* argv[] = {program, nullptr};
    return ::posix_spawn(&pid_, program, nullptr, nullptr, argv, environ) == 0;
  }
  // Whether the program has ended; its wait status in `status`.
  bool Ended(int& status) {
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }
  void Click(const std::string& window, int x, int y) {
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                 std::to_string(y) + " click 1 2>/dev/null")
                    .c_str());
  }

  char folder_[32] = "/tmp/tovra2-held-XXXXXX";
  std::vector<std::unique_ptr<sim::PtyHost>> silent_;
  std::unique_ptr<sim::PtyHost> encoder_;
  pid_t pid_ = -1;
};

TEST_F(HeldClicksTest, AFactoryResetClickedDuringTheSearchNeverReachesTheEncoder) {
  ASSERT_TRUE(Launch());
  std::string window =
      Output("timeout 30 xdotool search --sync --name 'Tovra-2 Asnychronous' 2>/dev/null");
  window = window.substr(0, window.find('\n'));
  ASSERT_FALSE(window.empty()) << "no window";

  // During the search of the silent ports, before the encoder has heard anything.
  ASSERT_TRUE(Until([&] { return !silent_[0]->RatesSeen().empty(); }, 30));
  Click(window, 515, 102);  // "Start Self-Cal"
  Click(window, 667, 102);  // "Reset to Factory"
  EXPECT_TRUE(encoder_->Frames().empty()) << "the clicks came after the search";

  // Found; the self-calibration runs and asks for its status.
  ASSERT_TRUE(Until([&] { return Count(*encoder_, RequestSelfCalStatus) >= 2; }, 60))
      << "the self-calibration did not start";
  EXPECT_EQ(Count(*encoder_, FrameSelfCalStart), 1u);

  // The window closed during it, as the window manager's close button does.
  XClient().Close(static_cast<uint32_t>(std::stoul(window)));
  int status = 0;
  ASSERT_TRUE(Until([&] { return Ended(status); }, 60)) << "the program did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Count(*encoder_, FrameFactoryReset), 0u) << "the held reset reached the encoder";
  EXPECT_EQ(Count(*encoder_, FrameSelfCalStart), 1u);
}

}  // namespace
