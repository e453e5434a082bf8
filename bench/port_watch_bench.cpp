// Figures, not pass/fail: the processor time a port watch uses while it waits with nothing
// happening, SECONDS a cell (getrusage of this process): on notices alone (a device source that
// stays quiet, a folder of virtual ports watched), on this machine's own sources (udev and the
// user's folder, or the slow re-read where they give no notices), and beside them the list read
// five times a second, as a search waiting for a port did before.
//
// Usage: port_watch_bench [SECONDS]   (20)
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "system/comm.h"
#include "system/port_list.h"
#include "system/port_watch.h"

using namespace platform;

namespace {

double CpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// A source of device notices that never has any.
class QuietDevices : public DeviceNotices {
 public:
  QuietDevices() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~QuietDevices() override { ::close(fd_); }
  int Descriptor() const override { return fd_; }
  bool Drain() override {
    eventfd_t value = 0;
    return ::eventfd_read(fd_, &value) == 0;
  }

 private:
  int fd_;
};

// The processor time used while the event loop waits `seconds` with `setup` alive, and how often
// the list was read meanwhile.
void Cell(const char* name, int seconds, const std::function<std::shared_ptr<void>(int&)>& setup) {
  int reads = 0;
  const std::shared_ptr<void> alive = setup(reads);
  const int readsBefore = reads;
  const double before = CpuMs();
  QEventLoop loop;
  QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
  const double used = CpuMs() - before;
  std::printf("  %-44s %8.1f ms  %7.3f %% of a core  %4d list reads\n", name, used,
              used / (seconds * 10.0), reads - readsBefore);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  char made[] = "/tmp/tovra2-bench-XXXXXX";
  if (!::mkdtemp(made)) return 1;
  const std::string folder = std::string(made) + "/ports";
  ::mkdir(folder.c_str(), 0700);

  std::printf("A port watch waiting %d s with nothing happening (processor time of this process)\n",
              seconds);
  std::string problem;
  Cell("on notices alone", seconds, [&](int& reads) {
    return std::make_shared<PortWatch>(
        [&reads, folder] {
          ++reads;
          return VirtualPorts(folder);
        },
        std::make_unique<QuietDevices>(), folder);
  });
  Cell("on this machine's sources", seconds, [&](int& reads) {
    auto watch = std::make_shared<PortWatch>([&reads] {
      ++reads;
      return ListSerialPorts();
    });
    problem = watch->Problem();
    return watch;
  });
  Cell("the list read every 200 ms (the way before)", seconds, [](int& reads) {
    auto timer = std::make_shared<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [&reads] {
      ++reads;
      ListSerialPorts();
    });
    timer->start(200);
    return timer;
  });
  const bool udev = UdevNotices() != nullptr;
  std::printf("  this machine's sources: %s\n",
              !problem.empty() ? problem.c_str()
              : udev           ? "udev's notices and the folder's"
                               : "/dev's notices (udev is not running here) and the folder's");
  std::system(("rm -rf '" + std::string(made) + "'").c_str());
  return 0;
}
