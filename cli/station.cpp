/*
 * Chooses the encoders a station reads and reads each in its own thread. StationEncoders surveys
 * the ports once and picks encoders by --all, --port and --serial, refusing ambiguity. Station
 * then gives each encoder a Session, on its own QThread, bound to its serial number, and gathers
 * one exit status per place, which StationVerdict folds into one. The members encoders_,
 * statuses_, sessions_ and halted_ are shared between the threads and kept under mutex_.
 * RunTakingLater also watches for ports that appear and, with --all, starts sessions for new
 * encoders.
 */
#include "cli/station.h"

#include <QThread>
#include <algorithm>

#include "cli/records.h"
#include "cli/terminal_line.h"
#include "core/link/search.h"
#include "core/recording/format.h"

namespace cli {

namespace {
// Ports are compared by designation only, so two survey entries on one port count as one encoder.
bool Same(const EncoderAt& a, const EncoderAt& b) {
  return a.port.designation == b.port.designation;
}
}  // namespace

std::string SerialOf(const EncoderAt& encoder) {
  return recording::FieldText(encoder.identity.serial);
}

// Gives the chosen encoders, or an exit status: kCycleCut when the survey was stopped by the
// program's end.
std::variant<std::vector<EncoderAt>, int> StationEncoders(const Options& o) {
  // The ports searched: those --port names, else every one.
  std::vector<platform::PortInfo> ports;
  // Every port is listed without --port, and also with --serial, since a serial number may be on
  // any port; named ports are then added unless one of the same designation or path is already
  // listed.
  if (o.ports.empty() || !o.serials.empty()) {
    ports = PortsToSearch("");
  }
  for (const std::string& named : o.ports)
    for (const platform::PortInfo& port : PortsToSearch(named))
      if (std::none_of(ports.begin(), ports.end(), [&](const platform::PortInfo& p) {
            return p.designation == port.designation || p.path == port.path;
          }))
        ports.push_back(port);
  const std::vector<uint32_t> rates = RatesToSearch(o.baud);
  const StationSurvey survey = SurveyPorts(ports, rates, [] { return Interrupted(); });
  if (survey.stopped) return kCycleCut;

  std::vector<EncoderAt> chosen;
  const auto choose = [&](const EncoderAt& encoder) {
    if (std::none_of(chosen.begin(), chosen.end(),
                     [&](const EncoderAt& e) { return Same(e, encoder); }))
      chosen.push_back(encoder);
  };
  const auto notUsed = [&](const std::string& designation) {
    for (const PortNotUsed& port : survey.notUsed)
      if (port.port.designation == designation) return Problem(port.problem);
    return std::string("no encoder");
  };
  int status = kExitOk;
  // Otherwise each named port and each serial number must yield an encoder. A miss sets
  // kExitNoEncoder, but the loops go on so that every miss is said.
  if (o.all) {
    for (const EncoderAt& encoder : survey.encoders) choose(encoder);
  } else {
    for (const std::string& named : o.ports) {
      const std::vector<platform::PortInfo> port = PortsToSearch(named, ports);
      const auto found =
          std::find_if(survey.encoders.begin(), survey.encoders.end(), [&](const EncoderAt& e) {
            return !port.empty() && e.port.designation == port.front().designation;
          });
      if (found != survey.encoders.end()) {
        choose(*found);
      } else {
        Say((port.empty() ? named : port.front().designation) +
            ": no encoder: " + notUsed(port.empty() ? named : port.front().designation));
        status = kExitNoEncoder;
      }
    }
    for (const std::string& serial : o.serials) {
      const std::vector<EncoderAt> with = survey.WithSerial(serial);
      // A serial number found on more than one port ends the choice at once with kExitUsage,
      // before any other miss is reported.
      if (with.size() > 1) {
        Say(SerialAmbiguous(serial, with));
        return kExitUsage;
      }
      if (with.empty()) {
        Say("no encoder with serial number " + serial + " found on " +
            std::to_string(ports.size()) + " port(s)");
        status = kExitNoEncoder;
      } else {
        choose(with.front());
      }
    }
  }
  // Orders the encoders as their ports stand in `ports`, so a station's places follow the search
  // order.
  std::sort(chosen.begin(), chosen.end(), [&](const EncoderAt& a, const EncoderAt& b) {
    const auto at = [&](const EncoderAt& e) {
      return std::find_if(ports.begin(), ports.end(), [&](const platform::PortInfo& p) {
        return p.designation == e.port.designation;
      });
    };
    return at(a) < at(b);
  });
  // A station tells its encoders by their serial numbers: two of one are refused, both named.
  for (const EncoderAt& encoder : chosen) {
    // The first encoder in order that shares its serial number names every encoder with it, and
    // the choice ends.
    std::vector<EncoderAt> same;
    for (const EncoderAt& other : chosen)
      if (SerialOf(other) == SerialOf(encoder)) same.push_back(other);
    if (same.size() > 1) {
      Say(SerialAmbiguous(SerialOf(encoder), same));
      return kExitUsage;
    }
  }
  // A duplicate serial number (kExitUsage) is reported in preference to a missing encoder.
  if (status != kExitOk) return status;
  // Reached with nothing missed and nothing chosen, as with --all on a survey that found no
  // encoder. The ports' problems are said only with --verbose, or where the problem may hide an
  // encoder.
  if (chosen.empty()) {
    for (const PortNotUsed& port : survey.notUsed)
      if (o.verbose || MayHideAnEncoder(port.problem))
        Say(port.port.designation + ": " + Problem(port.problem));
    Say(ports.empty() ? "no encoder found: there is no serial port to search"
                      : "no encoder found on " + std::to_string(ports.size()) + " port(s)");
    return kExitNoEncoder;
  }
  return chosen;
}

// Each session is bound to its encoder's serial number alone, so Connect looks for that serial
// wherever the encoder answers if it is no longer at its port.
Options EncoderOptions(const Options& o, const EncoderAt& encoder) {
  Options own = o;
  own.all = false;
  own.port.clear();
  own.ports.clear();
  own.serial = SerialOf(encoder);
  own.serials = {own.serial};
  return own;
}

Station::Station(const Options& o, std::vector<EncoderAt> encoders)
    : options_(o), encoders_(encoders.begin(), encoders.end()) {}

// Halt comes before Join, so that running sessions stop at their next step instead of finishing
// their work.
Station::~Station() {
  Halt();
  Join();
}

// Returns a copy taken under the lock, because TakeLater may grow encoders_ while sessions read
// it.
EncoderAt Station::Encoder(size_t place) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return encoders_.at(place);
}

void Station::Start(size_t place, const Work& work) {
  // `work` is captured by reference, so it must outlive the thread; Run and RunTakingLater join
  // before returning.
  threads_.emplace_back(QThread::create([this, &work, place] {
    const Options own = EncoderOptions(options_, Encoder(place));
    Session session(own);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      sessions_.push_back(&session);
      // halted_ is checked under the same lock the session is registered under, so a Halt that
      // came before registration still reaches it.
      if (halted_) session.Halt();
    }
    const EncoderAt at = Encoder(place);
    int status = session.Connect(&at);
    if (status == kExitOk) status = work(session, place);
    const std::lock_guard<std::mutex> lock(mutex_);
    // A cut cycle counts as kExitOk. The session is removed under the lock before it is destroyed,
    // so Halt never reaches a session that is gone.
    statuses_[place] = status == kCycleCut ? kExitOk : status;
    sessions_.erase(std::find(sessions_.begin(), sessions_.end(), &session));
  }));
  threads_.back()->start();
}

void Station::Join() {
  for (const auto& thread : threads_) thread->wait();
}

std::vector<int> Station::Run(const Work& work) {
  ShowNoProgress();
  // statuses_ is sized before any thread starts, so statuses_[place] exists for each thread.
  statuses_.assign(encoders_.size(), kExitOk);
  for (size_t place = 0; place < encoders_.size(); ++place) Start(place, work);
  Join();
  return {statuses_.begin(), statuses_.end()};
}

std::vector<int> Station::RunTakingLater(const Work& work) {
  ShowNoProgress();
  // Watched from the start: a port that appears while the others are read is not missed.
  WatchedPorts watched("");
  statuses_.assign(encoders_.size(), kExitOk);
  for (size_t place = 0; place < encoders_.size(); ++place) Start(place, work);
  const auto running = [this] {
    return std::any_of(threads_.begin(), threads_.end(),
                       [](const auto& thread) { return thread->isRunning(); });
  };
  // The loop ends when every thread has ended, or the program is to end, or the station is halted;
  // it checks the watched ports every 200 ms.
  while (running() && !Interrupted()) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (halted_) break;
    }
    if (watched.Wait(kSearchAgainWhileLostMs)) TakeLater(watched, work);
  }
  Join();
  const std::lock_guard<std::mutex> lock(mutex_);
  return {statuses_.begin(), statuses_.end()};
}

void Station::TakeLater(WatchedPorts& watched, const Work& work) {
  // Only ports that appeared since the last call are surveyed.
  const std::vector<std::string> appeared = watched.TakeAppeared();
  std::vector<platform::PortInfo> ports;
  for (const platform::PortInfo& port : watched.Ports())
    if (std::find(appeared.begin(), appeared.end(), port.designation) != appeared.end())
      ports.push_back(port);
  const StationSurvey survey =
      SurveyPorts(ports, RatesToSearch(options_.baud), [] { return Interrupted(); });
  for (const EncoderAt& encoder : survey.encoders) {
    const std::string serial = SerialOf(encoder);
    std::unique_lock<std::mutex> lock(mutex_);
    // One the station reads, plugged in again: its own session finds it.
    if (std::any_of(encoders_.begin(), encoders_.end(),
                    [&](const EncoderAt& e) { return SerialOf(e) == serial; }) ||
        halted_)
      continue;
    const std::string named = encoder.port.designation + ": encoder " + serial + ", " +
                              recording::FieldText(encoder.identity.partNumber) + ", plugged in";
    // Without --all a new encoder is only named, not read.
    if (!options_.all) {
      lock.unlock();
      Say(named + ": not read (--all reads every encoder)");
      continue;
    }
    // The encoder and its status are added together under the lock. The lock is released before
    // Say and Start, which take it themselves.
    encoders_.push_back(encoder);
    statuses_.push_back(kExitOk);
    const size_t place = encoders_.size() - 1;
    lock.unlock();
    Say(named + ": read too");
    Start(place, work);
  }
}

void Station::Halt() {
  const std::lock_guard<std::mutex> lock(mutex_);
  halted_ = true;
  for (Session* session : sessions_) session->Halt();
}

int OnEncoders(const Options& o, const Station::Work& work) {
  // Without a station there is a single session, run as place 0.
  if (!o.Station()) {
    Session session(o);
    if (const int status = session.Connect(); status != kExitOk) return status;
    return work(session, 0);
  }
  auto chosen = StationEncoders(o);
  if (const int* status = std::get_if<int>(&chosen))
    return *status == kCycleCut ? kExitOk : *status;
  Station station(o, std::get<std::vector<EncoderAt>>(std::move(chosen)));
  return StationVerdict(station.Run(work));
}

// A kExitFailed from any place wins. Then comes the first other status that is neither kExitOk nor
// kExitNotJudged, then kExitNotJudged. For example, {kExitOk, kExitNotJudged, kExitNoEncoder}
// gives kExitNoEncoder.
int StationVerdict(const std::vector<int>& statuses) {
  if (std::count(statuses.begin(), statuses.end(), kExitFailed)) return kExitFailed;
  for (const int status : statuses)
    if (status != kExitOk && status != kExitNotJudged) return status;
  if (std::count(statuses.begin(), statuses.end(), kExitNotJudged)) return kExitNotJudged;
  return kExitOk;
}

}  // namespace cli
