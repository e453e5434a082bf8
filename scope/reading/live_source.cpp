#include "scope/reading/live_source.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "core/link/encoder_line.h"
#include "core/link/exchange.h"
#include "core/link/search.h"
#include "core/link/watched_ports.h"
#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"
#include "core/recording/format.h"
#include "core/recording/other_encoders.h"
#include "system/port_list.h"

namespace scope {

using platform::PortInfo;

void StationPorts::Hold(int who, const std::string& port) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_[who] = port;
}

void StationPorts::Free(int who) {
  std::lock_guard<std::mutex> lock(mutex_);
  held_.erase(who);
}

std::vector<PortInfo> StationPorts::Without(std::vector<PortInfo> ports, int who) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(ports, [&](const PortInfo& port) {
    return std::any_of(held_.begin(), held_.end(), [&](const auto& held) {
      return held.first != who && held.second == port.designation;
    });
  });
  return ports;
}

std::string SerialOf(const protocol::Identity& identity) {
  return recording::FieldText(identity.serial);
}

LiveSource::LiveSource(Settings settings, QObject* parent, recording::Clocks clocks)
    : QObject(parent), settings_(std::move(settings)), line_(std::move(clocks)) {}

LiveSource::~LiveSource() {
  Stop();
}

void LiveSource::Start() {
  if (thread_) return;
  thread_ = QThread::create([this] { Run(); });
  thread_->setObjectName("live source");
  thread_->start();
}

void LiveSource::Stop() {
  if (!thread_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (watched_) watched_->EndWaits();
  }
  wake_.notify_all();
  thread_->wait();
  delete thread_;
  thread_ = nullptr;
}

bool LiveSource::Pause(uint32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

bool LiveSource::AwaitPorts(WatchedPorts& watched) {
  if (!problemSaid_ && !watched.Problem().empty())
    std::fprintf(stderr, "tovra2-scope: %s\n", watched.Problem().c_str());
  problemSaid_ = true;
  watched.Wait(watched.Present().empty() ? std::nullopt : std::optional<uint32_t>(kSearchAgainMs));
  return !Stopping();
}

recording::Event LiveSource::Now(decltype(recording::Event::what) what) {
  return line_.Stamped(std::move(what));
}

void LiveSource::Run() {
  // The ports as they come and go, watched from this thread; Stop ends its waits.
  WatchedPorts watched(settings_.port);
  struct Watching {
    Watching(LiveSource& s, WatchedPorts& w) : source(s) {
      std::lock_guard<std::mutex> lock(source.mutex_);
      source.watched_ = &w;
      if (source.stop_) w.EndWaits();
    }
    ~Watching() {
      std::lock_guard<std::mutex> lock(source.mutex_);
      source.watched_ = nullptr;
    }
    LiveSource& source;
  } watching(*this, watched);

  struct Face : EncoderLine::Face {
    explicit Face(LiveSource& s) : source(s) {}
    void NotUsed(const PortInfo& port, const platform::PortProblem& problem) override {
      if (!problem.reason.empty()) problems.push_back({port, problem});
    }
    void Another(const PortInfo& port, uint32_t rate, const protocol::Identity& another,
                 const protocol::Identity& wanted) override {
      const recording::Found other = recording::FoundOf(port.designation, rate, another);
      const recording::Found lost = recording::FoundOf({}, 0, wanted);
      const std::string text =
          AnotherEncoderText(port.designation, {other.serialNumber, other.partNumber},
                             {lost.serialNumber, lost.partNumber});
      if (told.insert(text).second) emit source.AnotherEncoder(other, QString::fromStdString(text));
      if (others.Met(other))
        emit source.EventHappened(
            source.Now(recording::Another{other, recording::Another::Stage::kSeen}));
    }
    // Stops for the worker's end, and for a port that has just appeared: searched at once.
    bool Stop() override { return source.Stopping() || watched->News(); }
    LiveSource& source;
    WatchedPorts* watched = nullptr;
    std::vector<PortNotSearched> problems;
    std::set<std::string> told;  // the other encoders told since the encoder was lost
    recording::OtherEncoders others;
  } face(*this);
  face.watched = &watched;
  EncoderLine line(face);

  const std::vector<uint32_t> rates = RatesToSearch(settings_.baud);
  // In a station: the port it holds, for the others to leave alone.
  const auto hold = [this](const std::string& port) {
    if (!settings_.station) return;
    if (port.empty())
      settings_.station->Free(settings_.place);
    else
      settings_.station->Hold(settings_.place, port);
  };
  struct Freed {
    ~Freed() { free({}); }
    decltype(hold)& free;
  } freed{hold};
  // The encoder with the serial number asked, through `ports` a search after another: one
  // with another serial number told and passed by, its port closed again.
  const auto searchSerial = [&](const std::vector<PortInfo>& ports) -> SearchResult {
    protocol::Identity wanted;
    wanted.serial = settings_.serial;
    for (size_t from = 0; from < ports.size();) {
      const std::vector<PortInfo> rest(ports.begin() + static_cast<std::ptrdiff_t>(from),
                                       ports.end());
      const SearchResult result = line.Search(rest, rates);
      if (result.stopped || !result.found) return result;
      const size_t at = from + *result.found;
      if (SerialOf(line.Identity()) == settings_.serial) return {at, false};
      face.Another(ports[at], line.Rate(), line.Identity(), wanted);
      line.Lose({});
      from = at + 1;
    }
    return {};
  };
  bool found = false;  // ever: a later search looks where it was first
  bool tried = false;  // where the survey found it
  while (!Stopping()) {
    face.problems.clear();
    // The ports as last read: listed again only when one came or went; those the station's
    // other sources hold left out.
    std::vector<PortInfo> ports = watched.Ports();
    if (settings_.station) ports = settings_.station->Without(std::move(ports), settings_.place);
    const std::vector<std::string> appeared = watched.TakeAppeared();
    const auto which = settings_.anyEncoder ? EncoderLine::Which::kAny : EncoderLine::Which::kSame;
    if (!found) platform::AppearedFirst(ports, appeared);
    SearchResult search;
    if (!found && !tried && settings_.at) {
      tried = true;
      if (line.Take(*settings_.at))
        search.found = 0;
      else
        hold({});  // no longer there: searched for where the others are not
    }
    if (!search.found)
      search = found                      ? line.SearchAgain(ports, rates, which, appeared)
               : settings_.serial.empty() ? line.Search(ports, rates)
                                          : searchSerial(ports);
    if (Stopping()) break;
    if (search.stopped) continue;  // a port appeared: searched at once
    if (!search.found)
      for (const recording::Found& left : face.others.SearchEnded())
        emit EventHappened(Now(recording::Another{left, recording::Another::Stage::kLeft}));
    if (!search.found) {
      emit NothingFound(static_cast<int>(ports.size()), face.problems);
      if (!AwaitPorts(watched)) break;
      continue;
    }
    found = true;
    hold(line.Port().designation);
    face.told.clear();
    face.others.Clear();
    emit EventHappened(
        Now(recording::FoundOf(line.Port().designation, line.Rate(), line.Identity())));
    emit FirmwareRead(QString::fromStdString(protocol::FirmwareText(line.Identity())));
    // Its own figures of the code ring's mounting: a read, as the window's status request is.
    ByteString status;
    if (line.Exchange(RequestSelfCalStatus, SelfCalStatusReplyLength, status) == kReplyComplete)
      if (const auto read = protocol::ReadCalibrationStatus(status)) emit CalibrationRead(*read);

    // Whole cycles until a reply is missing.
    const auto goOn = [this](uint32_t ms) { return (ms == 0 || Pause(ms)) && !Stopping(); };
    for (;;) {
      recording::Record record;
      const EncoderLine::CycleEnd end = line.Cycle(record, settings_.intervalMs, goOn);
      if (end == EncoderLine::CycleEnd::kCut) return;
      if (end == EncoderLine::CycleEnd::kLost) {
        hold({});
        emit EventHappened(Now(recording::Lost{line.LostWhat()}));
        break;
      }
      line_.Stamp(record);
      for (const recording::Event& step : line_.TakeSteps()) emit EventHappened(step);
      emit RecordRead(record);
    }
    if (!AwaitPorts(watched)) break;
  }
}

}  // namespace scope
