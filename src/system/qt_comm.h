// Real and virtual serial ports through Qt Serial Port.
#pragma once

#include <termios.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "system/comm.h"

class QSerialPort;
class QSocketNotifier;

namespace platform {

class QtCommBackend : public CommBackend {
 public:
  QtCommBackend();
  ~QtCommBackend() override;

  // The system's serial ports (unless switched off), then the user's virtual ports.
  std::vector<PortInfo> ListPorts() override;
  // Tests switch the system's ports off so that only their own are ever touched.
  void SetListSystemPorts(bool on) { listSystemPorts_ = on; }
  // Where the active kernel consoles are listed; tests put a list of their own there.
  void SetConsoleList(std::string path) { consoleList_ = std::move(path); }

  THandle Open(const std::string& path) override;
  // Each thread's own: the ports of a station are opened from threads of their own.
  PortProblem LastOpenProblem() const override;
  bool GetState(THandle h, DCB& dcb) override;
  bool SetState(THandle h, const DCB& dcb) override;
  bool Purge(THandle h, uint32_t flags) override;
  bool WriteByte(THandle h, uint8_t byte) override;
  uint32_t Waiting(THandle h) override;
  uint32_t Read(THandle h, char* buffer, uint32_t n) override;
  bool WaitForData(THandle h, uint32_t ms, uint32_t want) override;
  bool WaitForAny(const std::vector<THandle>& handles, uint32_t ms, uint32_t want) override;
  bool Close(THandle h) override;

 private:
  struct Port {
    std::unique_ptr<QSerialPort> serial;
    // Set once the device is gone (unplugged, far side closed): it never recovers.
    bool lost = false;
    // The line's settings as a wait sets its VMIN in them (how many bytes make the line
    // readable); taken afresh after the library has set the line.
    std::optional<termios> line;
    // Ends a wait of the window's when the line becomes readable (the library's own reader is
    // off: every byte is read through the descriptor).
    std::unique_ptr<QSocketNotifier> readable;
  };
  Port* Find(THandle h);
  // Makes a wait on `port` end once `want` bytes are in.
  static void WakeAt(Port& port, uint32_t want);
  void NoteError(Port& port);

  // Each port is used by one thread at a time, but the map is shared.
  std::map<THandle, Port> ports_;
  mutable std::mutex mutex_;
  bool listSystemPorts_ = true;
  std::string consoleList_ = "/sys/class/tty/console/active";
  THandle next_ = 1;
};

// The real serial ports' backend, in use unless another is installed.
QtCommBackend& SystemComm();

}  // namespace platform
