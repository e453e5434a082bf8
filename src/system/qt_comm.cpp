#include "system/qt_comm.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "system/application.h"
#include "system/port_access.h"
#include "system/port_list.h"
#include "system/printable.h"

namespace platform {

namespace {
// A single byte leaves a working port within microseconds; a write that has not gone out by
// then is stuck (a dead adapter, a line held by flow control).
constexpr int kWriteTimeoutMs = 500;
constexpr qint64 kReadBufferBytes = 4096;

int Fd(const QSerialPort& serial) {
  return static_cast<int>(serial.handle());
}

// What was written goes out whole: a frame written just before (a configuration frame needs no
// reply) is given the time a working line needs to send it, and only what is still queued after
// that, on a stuck line, is discarded. A pseudo-terminal queues nothing: its far side has it.
bool DropUnsent(int fd) {
  QElapsedTimer waited;
  waited.start();
  int queued = 0;
  while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && waited.elapsed() < kWriteTimeoutMs)
    QThread::usleep(200);
  return queued == 0 || ::tcflush(fd, TCOFLUSH) == 0;
}

QSerialPort::Parity ToQt(uint8_t parity) {
  switch (parity) {
    case 1:
      return QSerialPort::OddParity;
    case 2:
      return QSerialPort::EvenParity;
    case 3:
      return QSerialPort::MarkParity;
    case 4:
      return QSerialPort::SpaceParity;
    default:
      return QSerialPort::NoParity;
  }
}

uint8_t FromQt(QSerialPort::Parity parity) {
  switch (parity) {
    case QSerialPort::OddParity:
      return 1;
    case QSerialPort::EvenParity:
      return 2;
    case QSerialPort::MarkParity:
      return 3;
    case QSerialPort::SpaceParity:
      return 4;
    default:
      return NOPARITY;
  }
}
}  // namespace

QtCommBackend::QtCommBackend() = default;
QtCommBackend::~QtCommBackend() = default;

namespace {
thread_local PortProblem lastOpenProblem_;
}  // namespace

PortProblem QtCommBackend::LastOpenProblem() const {
  return lastOpenProblem_;
}

QtCommBackend::Port* QtCommBackend::Find(THandle h) {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto it = ports_.find(h);
  return it == ports_.end() ? nullptr : &it->second;
}

void QtCommBackend::NoteError(Port& port) {
  const auto error = port.serial->error();
  if (error == QSerialPort::NoError) return;  // (clearing makes a new error text each time)
  if (error == QSerialPort::TimeoutError) {
    port.serial->clearError();
    return;
  }
  // Line errors are cleared and not reported; a read, write or resource error means the
  // device has gone away.
  if (error == QSerialPort::ReadError || error == QSerialPort::WriteError ||
      error == QSerialPort::ResourceError) {
    port.lost = true;
  }
  port.serial->clearError();
}

std::vector<PortInfo> QtCommBackend::ListPorts() {
  std::vector<PortInfo> ports;
  if (listSystemPorts_) {
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
      // A port is opened by its name, which must show as it is; a USB adapter's description is
      // the device's own text.
      const std::string name = info.portName().toStdString();
      if (!IsPrintable(name)) continue;
      ports.push_back({name, Printable(info.description().toStdString()),
                       info.systemLocation().toStdString(),
                       Printable(info.serialNumber().toStdString())});
    }
  }
  for (PortInfo& port : VirtualPorts(VirtualPortsDir())) {
    // An entry is opened by its designation: a link may not take a system port's name.
    const bool taken = std::any_of(ports.begin(), ports.end(), [&](const PortInfo& listed) {
      return listed.designation == port.designation;
    });
    if (!taken) ports.push_back(std::move(port));
  }
  return ports;
}

THandle QtCommBackend::Open(const std::string& path) {
  lastOpenProblem_ = {};
  // Only terminals: never open (and so never block on, arm or write to) anything else.
  const std::optional<TerminalNode> node = OpenableTerminal(path, &lastOpenProblem_);
  if (!node) return INVALID_HANDLE_VALUE;
  // The kernel writes its messages there, and someone may be logged in on it.
  std::ifstream consoles(consoleList_);
  const std::string active((std::istreambuf_iterator<char>(consoles)), {});
  if (IsActiveConsole(active, node->path)) {
    const std::string name = Printable(node->path.substr(5));
    lastOpenProblem_ = {"the system's console, left alone",
                        "to search it, take console=" + name + " off the kernel's command line"};
    return INVALID_HANDLE_VALUE;
  }
  // The library reads its lock file before it opens the port: only a regular file is safe.
  if (PortProblem foreign = ForeignLockFile(node->path); !foreign.reason.empty()) {
    lastOpenProblem_ = std::move(foreign);
    return INVALID_HANDLE_VALUE;
  }
  auto serial = std::make_unique<QSerialPort>();
  // The device itself, not the way to it: nothing can be swapped in between.
  serial->setPortName(QString::fromStdString(node->path));
  // A hundred times the longest reply: what a device pours out beyond that waits in the driver,
  // which keeps it bounded, instead of in this process.
  serial->setReadBufferSize(kReadBufferBytes);
  if (!serial->open(QIODevice::ReadWrite)) {
    lastOpenProblem_ = OpenFailure(node->path, serial->errorString().toStdString());
    return INVALID_HANDLE_VALUE;
  }
  struct stat opened {};
  if (::fstat(static_cast<int>(serial->handle()), &opened) != 0 || !S_ISCHR(opened.st_mode) ||
      opened.st_rdev != node->device) {
    serial->close();
    return INVALID_HANDLE_VALUE;
  }
  const std::lock_guard<std::mutex> lock(mutex_);
  const THandle h = next_++;
  if (next_ == INVALID_HANDLE_VALUE) next_ = 1;
  // Every byte goes through the descriptor: the library's own reader would only copy what comes
  // into a buffer of its own, meanwhile, in the window's event loop.
  for (QSocketNotifier* reader : serial->findChildren<QSocketNotifier*>())
    if (reader->type() == QSocketNotifier::Read) reader->setEnabled(false);
  auto readable = std::make_unique<QSocketNotifier>(serial->handle(), QSocketNotifier::Read);
  readable->setEnabled(false);
  QObject::connect(readable.get(), &QSocketNotifier::activated, [] { Application.EndHolding(); });
  ports_[h] = Port{std::move(serial), false, std::nullopt, std::move(readable)};
  return h;
}

bool QtCommBackend::GetState(THandle h, DCB& dcb) {
  Port* port = Find(h);
  if (!port) return false;
  dcb.BaudRate = static_cast<uint32_t>(port->serial->baudRate());
  dcb.ByteSize = static_cast<uint8_t>(port->serial->dataBits());
  dcb.Parity = FromQt(port->serial->parity());
  dcb.StopBits = port->serial->stopBits() == QSerialPort::TwoStop ? 2 : ONESTOPBIT;
  return true;
}

bool QtCommBackend::SetState(THandle h, const DCB& dcb) {
  Port* port = Find(h);
  if (!port || port->lost) return false;
  QSerialPort& s = *port->serial;
  bool ok = s.setBaudRate(static_cast<qint32>(dcb.BaudRate));
  ok = s.setDataBits(static_cast<QSerialPort::DataBits>(dcb.ByteSize)) && ok;
  ok = s.setParity(ToQt(dcb.Parity)) && ok;
  ok = s.setStopBits(dcb.StopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) && ok;
  port->line.reset();  // the library has written the line's settings as it keeps them
  NoteError(*port);
  return ok;
}

bool QtCommBackend::Purge(THandle h, uint32_t flags) {
  Port* port = Find(h);
  if (!port || port->lost) return false;
  // The driver's queues; and what the library took in before its reader was turned off.
  bool ok = true;
  if (flags & PURGE_TXCLEAR) ok = DropUnsent(Fd(*port->serial)) && ok;
  if (flags & PURGE_RXCLEAR) {
    ok = ::tcflush(Fd(*port->serial), TCIFLUSH) == 0 && ok;
    if (port->serial->bytesAvailable() > 0) port->serial->clear(QSerialPort::Input);
  }
  return ok;
}

bool QtCommBackend::WriteByte(THandle h, uint8_t byte) {
  Port* port = Find(h);
  if (!port || port->lost) return false;
  // Straight to the driver, as the exchange writes one byte at a time: nothing of the serial
  // library's in between.
  const int fd = Fd(*port->serial);
  for (;;) {
    const ssize_t n = ::write(fd, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The driver's buffer is full (a line held by flow control): room within a while, or stuck.
      pollfd room{fd, POLLOUT, 0};
      if (::poll(&room, 1, kWriteTimeoutMs) > 0 && (room.revents & POLLOUT)) continue;
      return false;
    }
    port->lost = true;  // the device has gone (unplugged, far side closed)
    return false;
  }
}

uint32_t QtCommBackend::Waiting(THandle h) {
  Port* port = Find(h);
  if (!port) return 0;
  // What the library took in while an event loop ran, and what the driver holds.
  qint64 waiting = port->serial->bytesAvailable();
  int driver = 0;
  if (!port->lost && ::ioctl(Fd(*port->serial), FIONREAD, &driver) == 0) waiting += driver;
  return static_cast<uint32_t>(waiting);
}

uint32_t QtCommBackend::Read(THandle h, char* buffer, uint32_t n) {
  Port* port = Find(h);
  if (!port) return 0;
  uint32_t got = 0;
  if (port->serial->bytesAvailable() > 0) {
    const qint64 taken = port->serial->read(buffer, n);
    if (taken > 0) got = static_cast<uint32_t>(taken);
  }
  while (got < n && !port->lost) {
    const ssize_t r = ::read(Fd(*port->serial), buffer + got, n - got);
    if (r > 0) {
      got += static_cast<uint32_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      // Nothing more yet; an error, or an end, is the device gone (0 is never "no data yet").
      if (r == 0 || errno != EAGAIN) port->lost = true;
      break;
    }
  }
  return got;
}

void QtCommBackend::WakeAt(Port& port, uint32_t want) {
  // In raw mode a wait sees the line readable once VMIN bytes are in: one wake-up for a whole
  // reply instead of one for each of its bytes. The settings are read once and written back
  // whole (TCSETS: at once, nothing flushed), only when VMIN changes.
  const int fd = Fd(*port.serial);
  if (!port.line) {
    termios line{};
    if (::ioctl(fd, TCGETS, &line) != 0) return;
    port.line = line;
  }
  const auto wakeAt = static_cast<cc_t>(std::clamp<uint32_t>(want, 1, 255));
  if (port.line->c_cc[VMIN] == wakeAt && port.line->c_cc[VTIME] == 0) return;
  port.line->c_cc[VMIN] = wakeAt;
  port.line->c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS, &*port.line) != 0) port.line.reset();
}

bool QtCommBackend::WaitForData(THandle h, uint32_t ms, uint32_t want) {
  Port* port = Find(h);
  if (!port) return false;
  QElapsedTimer timer;
  timer.start();
  if (!port->lost) {
    QSerialPort& serial = *port->serial;
    if (serial.bytesAvailable() > 0) return true;
    WakeAt(*port, want);
    if (Application.CanDispatchHolding()) {
      // The window goes on painting meanwhile, until the line is readable.
      port->readable->setEnabled(true);
      Application.DispatchHolding(ms);
      port->readable->setEnabled(false);
      if (Waiting(h) > 0) return true;
      // Readable with nothing to read: the device has gone.
      pollfd gone{Fd(serial), POLLIN, 0};
      if (::poll(&gone, 1, 0) > 0 && (gone.revents & (POLLHUP | POLLERR))) port->lost = true;
    } else {
      // No window: the wait is on the device itself.
      pollfd wait{Fd(serial), POLLIN, 0};
      if (::poll(&wait, 1, static_cast<int>(ms)) > 0) {
        if (wait.revents & POLLIN) return true;
        if (wait.revents & (POLLHUP | POLLERR)) port->lost = true;
      }
    }
    if (!port->lost) return false;
  }
  // A lost device fails every wait at once: let the time pass instead of spinning.
  const qint64 left = static_cast<qint64>(ms) - timer.elapsed();
  if (left > 0 && !Application.DispatchHolding(static_cast<uint32_t>(left)))
    QThread::msleep(static_cast<unsigned long>(left));
  return false;
}

bool QtCommBackend::WaitForAny(const std::vector<THandle>& handles, uint32_t ms, uint32_t want) {
  QElapsedTimer timer;
  timer.start();
  for (;;) {
    std::vector<pollfd> waits;
    std::vector<Port*> waited;
    for (const THandle h : handles) {
      Port* port = Find(h);
      if (!port || port->lost) continue;
      if (port->serial->bytesAvailable() > 0) return true;
      WakeAt(*port, want);
      waits.push_back({Fd(*port->serial), POLLIN, 0});
      waited.push_back(port);
    }
    const qint64 left = static_cast<qint64>(ms) - timer.elapsed();
    if (waits.empty()) {
      // Every port gone: let the time pass instead of spinning.
      if (left > 0) QThread::msleep(static_cast<unsigned long>(left));
      return false;
    }
    if (left <= 0 || ::poll(waits.data(), waits.size(), static_cast<int>(left)) <= 0) return false;
    bool readable = false;
    for (size_t i = 0; i < waits.size(); ++i) {
      if (waits[i].revents & POLLIN)
        readable = true;
      else if (waits[i].revents & (POLLHUP | POLLERR))
        waited[i]->lost = true;
    }
    if (readable) return true;
  }
}

bool QtCommBackend::Close(THandle h) {
  Port port;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = ports_.find(h);
    if (it == ports_.end()) return false;
    port = std::move(it->second);
    ports_.erase(it);
  }
  port.serial->close();
  return true;
}

}  // namespace platform
