// The serial ports as they come and go, from the system's own notices instead of listing them
// again and again: udev's for serial devices (the tty subsystem; where udev does not run,
// inotify's on /dev), inotify's for the folder of virtual ports. Both are delivered in the event
// loop (QSocketNotifier); the list is read again only when something changed. Where no notice can
// come (udev cannot be reached, the folder cannot be watched), the list is read again every
// kFallbackMs instead, and that is said once.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "system/comm.h"

class QSocketNotifier;

namespace platform {

class VirtualClock;

// A source of notices about devices: a descriptor that becomes readable when something
// happened, and Drain to read what is waiting (whether anything was about a serial device).
class DeviceNotices {
 public:
  virtual ~DeviceNotices() = default;
  virtual int Descriptor() const = 0;
  virtual bool Drain() = 0;
};
// udev's monitor of the tty subsystem; nothing where udev cannot be reached.
std::unique_ptr<DeviceNotices> UdevNotices();
// Where udev does not run (a container, a small system): inotify on the device folder, where the
// kernel makes and removes the devices' nodes itself; a notice is about a serial device when it
// names a terminal's node (tty*, rfcomm*). Nothing where the folder cannot be watched.
std::unique_ptr<DeviceNotices> DeviceFolderNotices(const std::string& folder = "/dev");

class PortWatch : public QObject {
  Q_OBJECT

 public:
  // How often the list is read again where no notice can come (on the virtual clock, where one
  // is installed).
  static constexpr int kFallbackMs = 3000;

  // Watches the machine's serial devices (UdevNotices, else DeviceFolderNotices) and the virtual
  // ports' folder (VirtualPortsDir), and lists the ports with `list` (the port list the faces
  // search: ListSerialPorts).
  explicit PortWatch(std::function<std::vector<PortInfo>()> list = ListSerialPorts,
                     QObject* parent = nullptr);
  // The same with the sources given (for tests): `devices` may be null (no notices: the
  // fallback), `virtualDir` empty (no folder to watch).
  PortWatch(std::function<std::vector<PortInfo>()> list, std::unique_ptr<DeviceNotices> devices,
            const std::string& virtualDir, QObject* parent = nullptr);
  ~PortWatch() override;

  // The ports as last read, in the list's order.
  const std::vector<PortInfo>& Ports() const { return ports_; }
  // The designations of the ports that appeared since the last call, the latest first; a port
  // gone again meanwhile is not among them.
  std::vector<std::string> TakeAppeared();
  // Reads the notices waiting now without the event loop (from inside a search, which holds
  // it), and the list again where they say so; whether a port has appeared since the last
  // TakeAppeared.
  bool Check();
  // Whether both sources give notices (else the fallback reads the list every kFallbackMs),
  // and, where not, why, in plain words (said once on standard error by the faces).
  bool Notified() const { return problem_.empty(); }
  const std::string& Problem() const { return problem_; }
  // Reads the list again now, as a notice would (the faces' own full re-read).
  void Reread();

 signals:
  void Appeared(const QString& designation);
  void Gone(const QString& designation);

 private:
  void Start(std::unique_ptr<DeviceNotices> devices, const std::string& virtualDir,
             const std::string& devicesWhy);
  void DevicesNoticed();
  void FolderNoticed();
  // Watches the folder, or (where it does not exist) the nearest folder above it that does, and
  // the one above the folder for its name coming and going. False where it cannot.
  bool WatchFolder();
  // Ends the folder's watch: the list is read every kFallbackMs from now on.
  void CannotWatchFolder(const std::string& why);
  // Reads the list every kFallbackMs from now on, `why` added to the problem.
  void Fallback(const std::string& why);
  void FallbackTick();

  std::function<std::vector<PortInfo>()> list_;
  std::unique_ptr<DeviceNotices> devices_;
  QSocketNotifier* deviceNotifier_ = nullptr;
  int inotify_ = -1;
  QSocketNotifier* folderNotifier_ = nullptr;
  std::string virtualDir_;
  int folderWatch_ = -1;
  int aboveWatch_ = -1;
  std::string aboveNext_;  // the name in the folder above that leads to the watched folder
  QTimer fallback_;
  // Under a virtual clock (tests) the fallback ticks on it instead.
  VirtualClock* clock_ = nullptr;
  uint64_t tick_ = 0;
  std::vector<std::string> reasons_;
  std::vector<PortInfo> ports_;
  std::vector<std::string> appeared_;
  std::string problem_;
};

// `ports` with those named in `appeared` (the latest first) moved to the front, in that order;
// the others keep theirs. What a search does with a port that has just appeared: tries it first.
void AppearedFirst(std::vector<PortInfo>& ports, const std::vector<std::string>& appeared);

}  // namespace platform
