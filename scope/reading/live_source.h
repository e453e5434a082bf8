// The encoder read live on a worker thread: searched for, polled a whole cycle at a time, and
// searched for again when it stops answering. Each record and each event goes to the thread
// that made the source by a queued signal. Read-only: only identification, poll requests and
// the self-calibration status request are ever sent.
#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/link/encoder_line.h"
#include "core/protocol/calibration.h"
#include "core/recording/event.h"
#include "core/recording/record.h"
#include "core/recording/time_line.h"
#include "system/comm.h"

class QThread;
class WatchedPorts;

namespace scope {

// Between searches for an encoder not found, or lost, where there are ports to search; with
// none, the worker waits for one to appear. A port that appears is searched at once.
inline constexpr uint32_t kSearchAgainMs = 200;

// The ports the live sources of a station hold, shared by them: a source leaves the ports the
// others hold out of its searches, so that it never asks an encoder another one polls. From any
// thread.
class StationPorts {
 public:
  // Source `who` holds `port` (a port's designation), in place of the one it held.
  void Hold(int who, const std::string& port);
  // Source `who` holds none.
  void Free(int who);
  // `ports` without those the other sources hold.
  std::vector<platform::PortInfo> Without(std::vector<platform::PortInfo> ports, int who) const;

 private:
  mutable std::mutex mutex_;
  std::map<int, std::string> held_;
};

// The serial number of `identity` as the encoder shows it (what --serial names).
std::string SerialOf(const protocol::Identity& identity);

class LiveSource : public QObject {
  Q_OBJECT

 public:
  struct Settings {
    std::string port;              // empty: every port
    std::optional<uint32_t> baud;  // only this rate; else each in turn
    uint32_t intervalMs = 10;      // before each request
    // Found again: any encoder, not only the one lost.
    bool anyEncoder = false;
    // Only the encoder with this serial number (SerialOf), on whatever port: another one met is
    // told (AnotherEncoder) and passed by. Empty: the first that answers.
    std::string serial = {};
    // Where a survey of the ports found it: taken there first (EncoderLine::Take), searched for
    // where it no longer answers there.
    std::optional<EncoderAt> at = {};
    // The station it is read in, and its place there: the ports the others hold are not
    // searched. None: the only one.
    std::shared_ptr<StationPorts> station = {};
    int place = 0;
  };

  // Records and events stamped from a time line over `clocks`, started now.
  explicit LiveSource(Settings settings, QObject* parent = nullptr,
                      recording::Clocks clocks = recording::MachineClocks());
  // Stops the worker first.
  ~LiveSource() override;

  // Starts the worker: the search, then the polls. Once.
  void Start();
  const Settings& Asked() const { return settings_; }
  // Now on the time line the records and events are stamped from; from any thread.
  std::chrono::system_clock::time_point Now() { return line_.Now().utc; }
  // Asks the worker to end after the exchange under way, and waits until it has (its port
  // closed). Nothing is emitted after it returns.
  void Stop();

 signals:
  // A whole cycle of the six requests.
  void RecordRead(const recording::Record& record);
  // The encoder found (port, rate, serial number, part number), or lost (what was missing); the
  // wall clock stepped (seen when a record was stamped, told before it); while the encoder lost
  // is searched for, another encoder seen, and left (recording::OtherEncoders).
  void EventHappened(const recording::Event& event);
  // While the encoder lost is searched for, another one answered (`another`: where, at what
  // rate, which) and was not read: `text` says so ("ttyUSB0: another encoder, BBB222, not
  // AAA111: still waiting for AAA111"). Once per port and encoder each time the encoder is lost.
  // Not with anyEncoder, which takes it.
  void AnotherEncoder(const recording::Found& another, const QString& text);
  // The encoder's figures from its last self-calibration, read once after it was found (nothing
  // where its reply was short or missing).
  void CalibrationRead(const protocol::CalibrationStatus& status);
  // The firmware of the encoder found ("1.2.3.4"), told right after it was found.
  void FirmwareRead(const QString& firmware);
  // A search went through `ports` port(s) and found no encoder; `notUsed`: the ports it could
  // not use, and why (another program holding one: its process). Searched again kSearchAgainMs
  // later.
  void NothingFound(int ports, const std::vector<PortNotSearched>& notUsed);

 private:
  // The worker's loop.
  void Run();
  // Waits `ms`, or less when asked to stop; whether to go on.
  bool Pause(uint32_t ms);
  // Waits before searching again: kSearchAgainMs, with no port to search until one appears, and
  // less when one appears or the worker is asked to stop; whether to go on.
  bool AwaitPorts(WatchedPorts& watched);
  bool Stopping() const { return stop_.load(); }
  // An event now.
  recording::Event Now(decltype(recording::Event::what) what);

  const Settings settings_;
  QThread* thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  WatchedPorts* watched_ = nullptr;  // the worker's, while it runs (under mutex_)
  bool problemSaid_ = false;         // why ports are not watched, said once
  recording::TimeLine line_;
};

}  // namespace scope
