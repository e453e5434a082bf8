/*
 * Turns the system's notices into changes in the port list. Serial devices come from udev's
 * monitor of the tty subsystem, or from inotify on /dev where udev cannot be reached; the virtual
 * ports' folder and the folder above it come from a second inotify descriptor. Each descriptor
 * gets a QSocketNotifier, and DevicesNoticed or FolderNoticed drains what is waiting. When a
 * notice concerns ports, Reread calls the list function, compares designations with the last list,
 * emits Gone and then Appeared, and keeps appeared_ for TakeAppeared. A source that cannot give
 * notices goes through Fallback, which adds a reason to problem_ and starts a single periodic
 * reread, on the QTimer or on the virtual clock; Check polls both descriptors without the event
 * loop.
 */
#include "system/port_watch.h"

#include <fcntl.h>
#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "system/clock.h"
#include "system/printable.h"

namespace platform {

namespace {

// Notices taken in at most per wake-up; more wait for the next one (the descriptor stays
// readable).
constexpr int kMostDevicesAtOnce = 64;
// Reads of the 4096-byte buffer per wake-up on an inotify descriptor, so at most 64 KiB of events
// is taken in before control returns to the loop.
constexpr int kMostFolderReadsAtOnce = 16;
// How often the folders are looked at again while they change under the watch being set up.
constexpr int kMostWatchAttempts = 8;

// Bits saying a watched folder is gone or its watch has ended (IN_IGNORED follows any watch the
// kernel drops), so the watches must be set again.
constexpr uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;
// The folder: links made, removed, renamed or changed, and the folder itself going.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The folder above an existing folder: its name going or given to another.
constexpr uint32_t kAboveMask = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// The nearest folder above a missing one: the next name on the way appearing.
constexpr uint32_t kAppearMask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// An error number in plain words, the same in every locale.
std::string Words(int error) {
  // Known numbers get fixed text; any other number gets strerrordesc_np's text, or the bare number
  // where that gives none.
  switch (error) {
    case EACCES:
      return "permission denied";
    case ENOSPC:
      return "the system's limit of watched folders is reached: fs.inotify.max_user_watches";
    case EMFILE:
      return "the system's limit of folder watchers is reached: fs.inotify.max_user_instances";
    case ENOMEM:
      return "out of memory";
    default: {
      const char* text = ::strerrordesc_np(error);
      return text ? std::string(text) : "error " + std::to_string(error);
    }
  }
}

// Whether a path is missing, or something in the way is not a folder (yet).
bool Missing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// The folder above `path` (absolute, no trailing slash): "/a/b" gives "/a", "/a" gives "/".
std::string Above(const std::string& path) {
  // A path with no slash at all also gives "/".
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The name in `above` on the way down to `path` below it.
std::string NextName(const std::string& above, const std::string& path) {
  // `above` must be a prefix of `path`: with "/" and "/tmp/x/ports" the rest is "tmp/x/ports",
  // giving "tmp"; with "/tmp" it is "x/ports", giving "x".
  const std::string rest = path.substr(above == "/" ? 1 : above.size() + 1);
  return rest.substr(0, rest.find('/'));
}

// Avoids a double slash under the root: "/" and "tmp" give "/tmp".
std::string Joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The folder of the user's virtual ports, whether it exists or not (VirtualPortsDir names the
// one below /tmp only once it may be used).
std::string VirtualPortsFolder() {
  // An empty XDG_RUNTIME_DIR counts as unset.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/tovra2/ports";
  return "/tmp/tovra2-" + std::to_string(::getuid()) + "/ports";
}

// Owns the context and monitor references it is given and drops each once on destruction; copying
// is forbidden so that no second drop happens.
class UdevSource : public DeviceNotices {
 public:
  UdevSource(udev* context, udev_monitor* monitor) : udev_(context), monitor_(monitor) {}
  ~UdevSource() override {
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
  }
  UdevSource(const UdevSource&) = delete;
  UdevSource& operator=(const UdevSource&) = delete;

  int Descriptor() const override { return udev_monitor_get_fd(monitor_); }
  // The descriptor is non-blocking (OpenUdev sets it), so a receive returns null once nothing
  // waits; errno is cleared first so that a stale ENOBUFS is not read as lost notices.
  bool Drain() override {
    bool any = false;
    for (int i = 0; i < kMostDevicesAtOnce; ++i) {
      errno = 0;
      udev_device* device = udev_monitor_receive_device(monitor_);
      if (!device) {
        // Notices lost to a full buffer: something may have changed.
        if (errno == ENOBUFS) any = true;
        break;
      }
      // The monitor lets only the tty subsystem's devices through.
      any = true;
      udev_device_unref(device);
    }
    return any;
  }

 private:
  udev* udev_;
  udev_monitor* monitor_;
};

// Creates the context, checks that the daemon is active, opens a netlink monitor for udev's events
// filtered to the tty subsystem, enables it and makes its descriptor non-blocking so Drain never
// waits. Any failure sets `why` and releases what was made.
std::unique_ptr<DeviceNotices> OpenUdev(std::string& why) {
  udev* context = udev_new();
  if (!context) {
    why = "udev cannot be reached";
    return nullptr;
  }
  // Without the udev daemon no notice ever comes (a container, a system without udev).
  udev_queue* queue = udev_queue_new(context);
  const bool running = queue && udev_queue_get_udev_is_active(queue);
  udev_queue_unref(queue);
  udev_monitor* monitor = running ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
  if (monitor && udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr) >= 0 &&
      udev_monitor_enable_receiving(monitor) >= 0) {
    const int fd = udev_monitor_get_fd(monitor);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
      return std::make_unique<UdevSource>(context, monitor);
  }
  // errno is saved before the unref calls can change it; the reason separates an absent daemon
  // from a monitor that could not be set up.
  const int error = errno;
  why = running ? "udev's notices cannot be received (" + Words(error) + ")"
                : "udev is not running here";
  udev_monitor_unref(monitor);
  udev_unref(context);
  return nullptr;
}

// Owns an inotify descriptor and closes it on destruction.
class FolderNotices : public DeviceNotices {
 public:
  explicit FolderNotices(int fd) : fd_(fd) {}
  ~FolderNotices() override { ::close(fd_); }
  FolderNotices(const FolderNotices&) = delete;
  FolderNotices& operator=(const FolderNotices&) = delete;

  int Descriptor() const override { return fd_; }
  // Each event is a header followed by `len` bytes of name; parsing stops at a record that would
  // run past the bytes read. Lost notices, an ended watch, or a name such as "ttyUSB0" or
  // "rfcomm0" count as serial ones, while "sda1" does not. An interrupted read is retried, and an
  // empty or failing read (EAGAIN) ends the drain.
  bool Drain() override {
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    for (int reads = 0; reads < kMostFolderReadsAtOnce; ++reads) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(n);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += sizeof(inotify_event) + event->len;
        if (at > static_cast<size_t>(n)) break;
        const std::string_view name(event->name, ::strnlen(event->name, event->len));
        if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) || name.substr(0, 3) == "tty" ||
            name.substr(0, 6) == "rfcomm")
          any = true;
      }
    }
    return any;
  }

 private:
  int fd_;
};

// IN_ONLYDIR makes the watch fail unless `folder` is a folder; errno is turned into words before
// the close can change it.
std::unique_ptr<DeviceNotices> OpenDeviceFolder(const std::string& folder, std::string& why) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd >= 0 && ::inotify_add_watch(fd, folder.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM |
                                         IN_ATTRIB | IN_ONLYDIR) >= 0)
    return std::make_unique<FolderNotices>(fd);
  why = Printable(folder, kShownPathChars) + " cannot be watched (" + Words(errno) + ")";
  if (fd >= 0) ::close(fd);
  return nullptr;
}

}  // namespace

// Public forms of the openers, dropping the reason.
std::unique_ptr<DeviceNotices> UdevNotices() {
  std::string why;
  return OpenUdev(why);
}

std::unique_ptr<DeviceNotices> DeviceFolderNotices(const std::string& folder) {
  std::string why;
  return OpenDeviceFolder(folder, why);
}

// udev first, then /dev; when both fail, devices is null and Start falls back with both reasons
// joined.
PortWatch::PortWatch(std::function<std::vector<PortInfo>()> list, QObject* parent)
    : QObject(parent), list_(std::move(list)) {
  std::string why, folderWhy;
  std::unique_ptr<DeviceNotices> devices = OpenUdev(why);
  if (!devices) devices = OpenDeviceFolder("/dev", folderWhy);
  Start(std::move(devices), VirtualPortsFolder(), why + " and " + folderWhy);
}

PortWatch::PortWatch(std::function<std::vector<PortInfo>()> list,
                     std::unique_ptr<DeviceNotices> devices, const std::string& virtualDir,
                     QObject* parent)
    : QObject(parent), list_(std::move(list)) {
  Start(std::move(devices), virtualDir, "no notices of serial devices are given");
}

// A pending fallback tick is cancelled only while the clock it was scheduled on is still the
// active one; the notifiers are deleted before the inotify descriptor is closed.
PortWatch::~PortWatch() {
  if (tick_ && ActiveVirtualClock() == clock_) clock_->Cancel(tick_);
  delete deviceNotifier_;
  delete folderNotifier_;
  if (inotify_ >= 0) ::close(inotify_);
}

void PortWatch::Start(std::unique_ptr<DeviceNotices> devices, const std::string& virtualDir,
                      const std::string& devicesWhy) {
  // The clock is taken once; Fallback and the destructor both use this one.
  clock_ = ActiveVirtualClock();
  connect(&fallback_, &QTimer::timeout, this, &PortWatch::Reread);
  devices_ = std::move(devices);
  // A source whose descriptor is negative is treated as no source.
  if (devices_ && devices_->Descriptor() >= 0) {
    deviceNotifier_ = new QSocketNotifier(devices_->Descriptor(), QSocketNotifier::Read, this);
    connect(deviceNotifier_, &QSocketNotifier::activated, this, &PortWatch::DevicesNoticed);
  } else {
    devices_.reset();
    Fallback(devicesWhy);
  }
  virtualDir_ = virtualDir;
  while (virtualDir_.size() > 1 && virtualDir_.back() == '/') virtualDir_.pop_back();
  if (!virtualDir_.empty()) {
    // Above and NextName need an absolute path, so a relative one is refused.
    if (virtualDir_[0] != '/') {
      CannotWatchFolder(Printable(virtualDir_, kShownPathChars) +
                        " cannot be watched (not a full path)");
    } else if ((inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) < 0) {
      CannotWatchFolder("folders cannot be watched (" + Words(errno) + ")");
    } else if (WatchFolder()) {
      folderNotifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
      connect(folderNotifier_, &QSocketNotifier::activated, this, &PortWatch::FolderNoticed);
    }
  }
  // Read once the watches are set, so that nothing slips in between.
  ports_ = list_();
}

// Disabling and deleteLater, not delete, because this may run inside the notifier's own slot; the
// watch numbers are reset since their descriptor is closed.
void PortWatch::CannotWatchFolder(const std::string& why) {
  // Perhaps from inside the folder's own notice.
  if (folderNotifier_) {
    folderNotifier_->setEnabled(false);
    folderNotifier_->deleteLater();
    folderNotifier_ = nullptr;
  }
  if (inotify_ >= 0) ::close(inotify_);
  inotify_ = folderWatch_ = aboveWatch_ = -1;
  Fallback(why);
}

// Reasons accumulate: two of them give "a; b, so the ports are listed again every 3 s" (3000 ms /
// 1000). Only the first call starts a timer or tick; later ones only update the text.
void PortWatch::Fallback(const std::string& why) {
  reasons_.push_back(why);
  problem_.clear();
  for (const std::string& reason : reasons_) problem_ += (problem_.empty() ? "" : "; ") + reason;
  problem_ += ", so the ports are listed again every " + std::to_string(kFallbackMs / 1000) + " s";
  if (fallback_.isActive() || tick_) return;
  if (clock_)
    tick_ = clock_->Schedule(kFallbackMs, [this] { FallbackTick(); });
  else
    fallback_.start(kFallbackMs);
}

void PortWatch::FallbackTick() {
  // The next period starts at this tick.
  tick_ = clock_->Schedule(kFallbackMs, [this] { FallbackTick(); });
  Reread();
}

// With ".../tovra2/ports" where tovra2 is missing, the folder's watch fails, the climb skips the
// missing tovra2 and stops at its existing parent, watched with kAppearMask, and aboveNext_
// becomes "tovra2". Where the folder exists, the folder above it is watched with kAboveMask and
// aboveNext_ is "ports".
bool PortWatch::WatchFolder() {
  const auto unwatch = [this] {
    if (folderWatch_ >= 0) ::inotify_rm_watch(inotify_, folderWatch_);
    // Both may be one watch, since inotify gives one number per inode, as when the folder is "/"
    // (its Above is "/" too).
    if (aboveWatch_ >= 0 && aboveWatch_ != folderWatch_) ::inotify_rm_watch(inotify_, aboveWatch_);
    folderWatch_ = aboveWatch_ = -1;
  };
  unwatch();
  for (int attempt = 1;; ++attempt) {
    folderWatch_ = ::inotify_add_watch(inotify_, virtualDir_.c_str(), kFolderMask);
    if (folderWatch_ < 0 && !Missing(errno)) {
      CannotWatchFolder(Printable(virtualDir_, kShownPathChars) + " cannot be watched (" +
                        Words(errno) + ")");
      return false;
    }
    std::string above = virtualDir_;
    do {
      above = Above(above);
      aboveWatch_ = ::inotify_add_watch(inotify_, above.c_str(),
                                        folderWatch_ >= 0 ? kAboveMask : kAppearMask);
      // A failure other than a missing path, or one at "/" itself, ends the folder watch.
      if (aboveWatch_ < 0 && (!Missing(errno) || above == "/")) {
        CannotWatchFolder(Printable(above, kShownPathChars) + " cannot be watched (" +
                          Words(errno) + ")");
        return false;
      }
    } while (aboveWatch_ < 0);
    aboveNext_ = NextName(above, virtualDir_);
    // A folder made on the way while the watches were set (its notice came before them): the
    // watches move down to it.
    struct stat st {};
    // A next folder made between the failed watch and the watch above had its creation notice
    // missed; stat finds it, and the watches are set again, at most 8 times, after which the last
    // set stands.
    const bool madeMeanwhile = folderWatch_ < 0 &&
                               ::stat(Joined(above, aboveNext_).c_str(), &st) == 0 &&
                               S_ISDIR(st.st_mode);
    if (!madeMeanwhile || attempt == kMostWatchAttempts) return true;
    unwatch();
  }
}

void PortWatch::DevicesNoticed() {
  if (devices_->Drain()) Reread();
}

// Folder events mean a reread, and a gone folder also means a rewatch. Events above cause a
// rewatch only when that folder is gone or the name is aboveNext_, and a queue overflow always
// does. EAGAIN ends the reads; an empty read or any other error ends the folder watch.
void PortWatch::FolderNoticed() {
  bool reread = false, rewatch = false;
  alignas(inotify_event) char buffer[4096];
  for (int reads = 0; reads < kMostFolderReadsAtOnce; ++reads) {
    const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) {
      CannotWatchFolder(Printable(virtualDir_, kShownPathChars) + " cannot be watched (" +
                        (n < 0 ? Words(errno) : "nothing came") + ")");
      Reread();
      return;
    }
    for (size_t at = 0; at + sizeof(inotify_event) <= static_cast<size_t>(n);) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += sizeof(inotify_event) + event->len;
      if (at > static_cast<size_t>(n)) break;
      if (event->mask & IN_Q_OVERFLOW) {
        rewatch = true;  // notices lost: everything is looked at again
      } else if (event->wd == folderWatch_) {
        reread = true;
        if (event->mask & kGoneMask) rewatch = true;
      } else if (event->wd == aboveWatch_) {
        const std::string name(event->name, ::strnlen(event->name, event->len));
        if ((event->mask & kGoneMask) || name == aboveNext_) rewatch = true;
      }
    }
  }
  // A failed rewatch has already switched to the fallback; the list is read once now anyway.
  if (rewatch && !WatchFolder()) {
    Reread();
    return;
  }
  // A rewatch also rereads, since a folder that has just appeared may already hold links.
  if (rewatch || reread) Reread();
}

// Designations are compared as sets, and `seen` reports a repeated designation once. appeared_
// loses those gone and gets those that came at its front: ["a"] with ["b","c"] coming gives
// ["b","c","a"].
void PortWatch::Reread() {
  std::vector<PortInfo> now = list_();
  std::set<std::string> before, after;
  for (const PortInfo& port : ports_) before.insert(port.designation);
  for (const PortInfo& port : now) after.insert(port.designation);
  // Each in its list's order, once.
  std::vector<std::string> gone, came;
  std::set<std::string> seen;
  for (const PortInfo& port : ports_)
    if (!after.count(port.designation) && seen.insert(port.designation).second)
      gone.push_back(port.designation);
  for (const PortInfo& port : now)
    if (!before.count(port.designation) && seen.insert(port.designation).second)
      came.push_back(port.designation);
  ports_ = std::move(now);
  // ports_ is still replaced, so a change of order alone emits nothing but is kept.
  if (gone.empty() && came.empty()) return;
  const std::set<std::string> goneSet(gone.begin(), gone.end());
  appeared_.erase(
      std::remove_if(appeared_.begin(), appeared_.end(),
                     [&goneSet](const std::string& name) { return goneSet.count(name); }),
      appeared_.end());
  appeared_.insert(appeared_.begin(), came.begin(), came.end());
  // A receiver may end the watch.
  const QPointer<PortWatch> alive(this);
  for (const std::string& name : gone) {
    emit Gone(QString::fromStdString(name));
    if (!alive) return;
  }
  for (const std::string& name : came) {
    emit Appeared(QString::fromStdString(name));
    if (!alive) return;
  }
}

// A zero timeout, so the poll never waits; a device notifier exists only while devices_ does.
bool PortWatch::Check() {
  const auto waiting = [](int descriptor) {
    pollfd ready{descriptor, POLLIN, 0};
    return ::poll(&ready, 1, 0) == 1;
  };
  if (deviceNotifier_ && waiting(devices_->Descriptor())) DevicesNoticed();
  if (folderNotifier_ && inotify_ >= 0 && waiting(inotify_)) FolderNoticed();
  return !appeared_.empty();
}

// Leaves appeared_ empty, so each designation is handed out once.
std::vector<std::string> PortWatch::TakeAppeared() {
  return std::exchange(appeared_, {});
}

// Each name takes the first port with that designation not yet moved, and names with no port are
// skipped: [A,B,C] with ["C","A"] gives [C,A,B].
void AppearedFirst(std::vector<PortInfo>& ports, const std::vector<std::string>& appeared) {
  std::vector<PortInfo> ordered;
  ordered.reserve(ports.size());
  std::vector<bool> moved(ports.size(), false);
  for (const std::string& name : appeared)
    for (size_t i = 0; i < ports.size(); ++i)
      if (!moved[i] && ports[i].designation == name) {
        moved[i] = true;
        ordered.push_back(ports[i]);
        break;
      }
  for (size_t i = 0; i < ports.size(); ++i)
    if (!moved[i]) ordered.push_back(std::move(ports[i]));
  ports = std::move(ordered);
}

}  // namespace platform
