/*
 * Gathers what is read from a live encoder or a recording file into one history, with the ring's
 * mounting profile, an optional recorder and an optional reference recording beside it. Live
 * records and events come queued from LiveSource into TakeRecord and TakeEvent; a file's batches
 * come from the Loader into TakeFile, which adds its records to the history and the ring directly
 * and passes each event through TakeEvent. Each record taken, and each event, then emits signals
 * for the window, and a record or event that goes through TakeRecord or TakeEvent is also handed
 * to the recorder while one is open. Times typed by the user are resolved against the history, and
 * against the records' own times where a file's clock ran back.
 */
#include "scope/reading/reading.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <variant>

#include "core/recording/format.h"
#include "core/recording/own_times.h"
#include "scope/reading/time_text.h"
#include "system/printable.h"

namespace scope {

// Whether the profile changed, by comparing its change count before and after the add; callers use
// it as the flag for rescaling the ring.
bool FeedRing(recording::MountingProfile& mounting, const recording::Record& record) {
  const uint64_t changes = mounting.Changes();
  mounting.Add(record, record.utc);  // one without a position is counted as left out
  return mounting.Changes() != changes;
}

// Only a Found event restarts the ring; every other event leaves it and returns false.
bool FeedRing(recording::MountingProfile& mounting, const recording::Event& event) {
  if (!std::holds_alternative<recording::Found>(event.what)) return false;
  mounting.Restart(recording::RingStart::kFoundAgain);
  return true;
}

Reading::Reading(QObject* parent) : QObject(parent) {
  // The timer is started only by RecordTo; each tick flushes the recorder, and every failed flush
  // emits RecordingFailed again.
  flush_.setTimerType(Qt::CoarseTimer);
  connect(&flush_, &QTimer::timeout, this, [this] {
    if (recorder_ && !recorder_->Flush()) emit RecordingFailed();
  });
}

Reading::~Reading() {
  // Nobody is told any more. The loader hands the history nothing more; what the live source
  // sent before it stopped is still taken and recorded.
  blockSignals(true);
  // The loader's destructor cancels it, so no batch or Finished reaches this object; deleting a
  // null pointer, where it already went, does nothing.
  delete loader_.data();
  // Stops the worker and takes what it had queued; with signals blocked nothing is emitted, but
  // its records still reach the recorder before it is closed.
  EndLive();
  // A recorder shared through RecordWith is left to the reading that owns it.
  if (recorder_ && ownsRecorder_) recorder_->Close();
}

// The serial asked for, or the one a file's batches fixed, wins over the last encoder found.
std::string Reading::Serial() const {
  if (!serial_.empty()) return serial_;
  const std::optional<recording::Found>& found = history_.LastFound();
  return found ? found->serialNumber : std::string();
}

const std::string& Reading::AskedSerial() const {
  static const std::string none;
  // Only a live reading has an asked serial; for a file serial_ holds the encoder whose batches
  // are taken, so none is returned. The static keeps the returned reference valid after the call.
  return live_ ? serial_ : none;
}

std::string Reading::Port() const {
  const std::optional<recording::Found>& found = history_.LastFound();
  if (found) return found->port;
  return askedPort_;
}

void Reading::ReadLive(const LiveSource::Settings& settings) {
  serial_ = platform::Printable(settings.serial);
  // The survey's port, where there is one, is the port asked for.
  askedPort_ = platform::Printable(settings.at ? settings.at->port.designation : settings.port);
  live_ = std::make_unique<LiveSource>(settings);
  connect(live_.get(), &LiveSource::RecordRead, this, &Reading::TakeRecord);
  connect(live_.get(), &LiveSource::EventHappened, this, &Reading::TakeEvent);
  connect(live_.get(), &LiveSource::CalibrationRead, this,
          [this](const protocol::CalibrationStatus& status) {
            calibration_ = status;
            emit CalibrationRead(status);
          });
  connect(live_.get(), &LiveSource::FirmwareRead, this,
          [this](const QString& firmware) { firmware_ = firmware; });
  // Told in the story by its events (seen, left), in the status line by its text.
  connect(live_.get(), &LiveSource::AnotherEncoder, this,
          [this](const recording::Found&, const QString& text) {
            another_ = text;
            emit Told();
          });
  connect(live_.get(), &LiveSource::NothingFound, this,
          [this](int ports, const std::vector<PortNotSearched>& notUsed) {
            source_.nothingFoundOn = ports;
            source_.notUsed = notUsed;
            emit Told();
          });
  // Taken after live_ is set, so it is on the source's time line.
  liveSinceMs_ = NowMs();
  live_->Start();
}

void Reading::EndLive() {
  if (!live_) return;
  live_->Stop();
  // What it sent before it stopped is still on its way: taken now, and recorded.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

double Reading::NowMs() const {
  // The live source's time line while live, else the system clock.
  return static_cast<double>(EpochMs(live_ ? live_->Now() : std::chrono::system_clock::now()));
}

double Reading::LatestMs() const {
  // For a file, one ms past the last time held (last 1000 gives 1001); with nothing held, now plus
  // one.
  return live_ ? NowMs() : history_.LastMs().value_or(NowMs()) + 1;
}

void Reading::TakeRecord(const recording::Record& read) {
  // Kept as a recording of it holds it, so that the file, opened, shows what was seen.
  const recording::Record record = recording::AsWritten(read);
  // The place on the store's axis, which differs from the record's own time where that ran back;
  // RecordTaken gets the place.
  const auto at = static_cast<double>(history_.Add(record));
  const bool rescale = FeedRing(mounting_, record);
  // With serials_ each line written names the encoder's serial; else the serial is left empty.
  if (recorder_) recorder_->Add(record, serials_ ? Serial() : std::string());
  emit RingChanged(rescale);
  emit RecordTaken(at);
}

void Reading::TakeEvent(const recording::Event& event) {
  // Its texts come from the line or a file: kept as the scope shows them.
  history_.Add(Shown(event));
  const bool restarted = FeedRing(mounting_, event);  // found again: the ring starts again
  // Any event ends the "nothing found" state in the status line until the next NothingFound.
  source_.nothingFoundOn.reset();
  if (std::holds_alternative<recording::Found>(event.what)) {
    another_.clear();
    ++timesFound_;
  }
  // Another encoder met and not read: listed once a port and encoder, until it left.
  if (const auto* another = std::get_if<recording::Another>(&history_.Events().back().what)) {
    const auto met = std::find_if(others_.begin(), others_.end(), [&](const OtherEncoder& other) {
      return other.encoder.port == another->encoder.port &&
             other.encoder.serialNumber == another->encoder.serialNumber &&
             other.encoder.partNumber == another->encoder.partNumber;
    });
    const bool left = another->stage == recording::Another::Stage::kLeft;
    if (met == others_.end())
      others_.push_back({another->encoder, left});
    else
      met->left = left;
  }
  if (recorder_) recorder_->Add(event, serials_ ? Serial() : std::string());
  emit RingChanged(restarted);
  emit EventTaken();
}

void Reading::BeginFile(const QString& name) {
  // The bare file name, or the whole name where it has none (as a path ending in a separator).
  fileName_ = QFileInfo(name).fileName().toStdString();
  if (fileName_.empty()) fileName_ = name.toStdString();
  source_.file = FileNameShown(name).toStdString();
  if (source_.file.empty())
    source_.file = platform::Printable(name.toStdString(), platform::kShownPathChars);
}

void Reading::TakeFile(const recording::Recording& batch) {
  bool rescale = false;
  // The order of `FeedRing(...) || rescale` makes every record feed the ring; one RingChanged then
  // covers the whole batch.
  InFileOrder(
      batch,
      [this, &rescale](const recording::Record& record) {
        history_.Add(record);
        rescale = FeedRing(mounting_, record) || rescale;
      },
      [this](const recording::Event& event) { TakeEvent(event); });
  emit RingChanged(rescale);
  emit FileGrew();
}

void Reading::EndFile(const std::optional<recording::Malformed>& malformed, int64_t malformedLines,
                      bool cancelled) {
  source_.malformed = malformed;
  source_.malformedLines = malformedLines;
  cancelled_ = cancelled;
  emit FileEnded(cancelled);
}

void Reading::Load(const QString& path) {
  loadedPath_ = path;
  // Parented to this reading, and deleted later from its Finished handler or by CancelLoading.
  auto* loader = new Loader(path, this);
  loader_ = loader;
  connect(loader, &Loader::Read, this,
          [this](const recording::Recording& batch, qint64 bytes, const QString& serial) {
            // A batch of an encoder other than the one taken is not held but handed on through
            // FileOfAnother.
            if (!TakeFileOf(serial.toStdString(), batch)) emit FileOfAnother(serial, batch);
            emit FileProgress(bytes);
          });
  connect(loader, &Loader::Finished, this,
          [this](const recording::ReadOutcome& outcome, qint64 bytes) {
            emit FileProgress(bytes);
            // Deleted later, since this runs inside the loader's own signal.
            loader_->deleteLater();
            loader_ = nullptr;
            EndFile(outcome.malformed, outcome.malformedLines, false);
          });
  loader->Start();
}

bool Reading::TakeFileOf(const std::string& serial, const recording::Recording& batch) {
  // The first non-empty serial fixes the encoder taken. Batches "A", "", "B" in turn: A is taken
  // and fixes it, the one naming none is taken, B is refused.
  if (!serial.empty() && serial_.empty()) serial_ = serial;
  if (!serial.empty() && serial != serial_) return false;
  TakeFile(batch);
  return true;
}

void Reading::CancelLoading() {
  if (!loader_) return;
  // After Cancel no Read or Finished comes, so EndFile is told here instead, as cancelled.
  loader_->Cancel();
  loader_->deleteLater();
  loader_ = nullptr;
  EndFile(std::nullopt, 0, true);
}

int64_t Reading::LoadSize() const {
  return loader_ ? loader_->Size() : 0;
}

namespace {

// Floored to whole ms: 1234.7 gives 1234, -0.5 gives -1.
std::chrono::system_clock::time_point At(double ms) {
  return std::chrono::system_clock::time_point(
      std::chrono::milliseconds(static_cast<int64_t>(std::floor(ms))));
}

}  // namespace

std::chrono::system_clock::time_point Reading::TypedInstant(const recording::TypedTime& typed,
                                                            TimeSpan within) const {
  // A recording whose times run back: within its records' own times.
  const recording::Store& store = history_.Records();
  // Only a file whose store has seams: the typed time is resolved within its records' own first
  // and last times, not the axis span.
  if (!live_ && !store.Seams().empty())
    if (const auto own = recording::OwnTimes(store, history_.Events()))
      return recording::Resolve(typed, QTimeZone::systemTimeZone(), At(own->firstMs),
                                At(own->lastMs));
  return recording::Resolve(typed, QTimeZone::systemTimeZone(), At(within.fromMs), At(within.toMs));
}

std::variant<double, QString> Reading::TypedOnAxis(const recording::TypedTime& typed,
                                                   TimeSpan within) const {
  auto at = static_cast<double>(EpochMs(TypedInstant(typed, within)));
  // A recording whose times run back: where the records of that time are on the axis.
  const recording::Store& store = history_.Records();
  if (!live_ && !store.Seams().empty())
    if (const auto own = recording::OwnTimes(store, history_.Events())) {
      const auto ms = static_cast<int64_t>(at);
      // Maps the own-time ms to the place on the axis where the records of that time are; none
      // found means the time was never read.
      const auto placed = recording::AxisSpan(
          store,
          {static_cast<int64_t>(*history_.FirstMs()), static_cast<int64_t>(*history_.LastMs())},
          *own, ms, ms + 1);
      if (!placed)
        return TimeText(at, QLocale()) + " is outside the time read, " +
               TimeSpanText(At(static_cast<double>(own->firstMs)),
                            At(static_cast<double>(own->lastMs))) +
               ".";
      at = static_cast<double>(placed->first);
    }
  // The floor of the span's start keeps its own ms inside: with fromMs 1000.4, a typed 1000 is
  // accepted.
  if (at < std::floor(within.fromMs) || at > within.toMs)
    return TimeText(at, QLocale()) + " is outside the time read, " +
           TimeSpanText(At(within.fromMs), At(within.toMs)) + ".";
  return at;
}

recording::RingReport Reading::MountingReport(
    const recording::Tolerances& tolerances,
    const std::optional<protocol::CalibrationStatus>& calibration,
    const recording::WorkOrder& order) const {
  const std::optional<recording::Found> found = history_.LastFound();
  // Dated by the system clock, not the live time line.
  return recording::MakeRingReport(
      found ? found->serialNumber : std::string(), found ? found->partNumber : std::string(),
      Firmware().toStdString(), std::chrono::system_clock::now(), mounting_.Span(),
      mounting_.Profile(), tolerances, calibration,
      recording::TurnsRead{mounting_.WholeTurnsHeld(), std::nullopt}, order);
}

QString Reading::Status() const {
  QString text = QString::fromStdString(StatusText(history_, source_, QLocale()));
  // The reference's name, its alignment, whether it is still read and how many of its lines were
  // not read are added after the status line.
  if (reference_)
    text += " \u00B7 reference " + reference_->Name() + ", " + AlignmentText(alignment_) +
            (reference_->Loading() ? ", reading" : "") +
            (reference_->MalformedLines() > 0
                 ? ", " + QLocale().toString(static_cast<qlonglong>(reference_->MalformedLines())) +
                       (reference_->MalformedLines() == 1 ? " line" : " lines") + " of it not read"
                 : QString());
  if (cancelled_) text += " \u00B7 reading cancelled: the records before are shown";
  if (!another_.isEmpty()) text += " \u00B7 " + another_;
  // Printable and bounded as a whole too: it holds names and texts from the line and files.
  return Shown(text.toStdString(), kShownLineChars);
}

std::optional<std::string> Reading::RecordTo(const QString& path, recording::FileFormat format,
                                             Existing existing, bool serials) {
  // At most one recorder: the one before is stopped even where this one fails to open, which
  // returns the problem with none held.
  StopRecording();
  auto recorder = std::make_shared<Recorder>();
  if (auto problem = recorder->Open(path, format, existing)) return problem;
  recorder_ = std::move(recorder);
  ownsRecorder_ = true;
  serials_ = serials;
  recordingProblem_.clear();
  // The flush timer runs only for a recorder this reading owns; RecordWith leaves it stopped.
  flush_.start(kFlushMs);
  return std::nullopt;
}

void Reading::RecordWith(std::shared_ptr<Recorder> recorder) {
  StopRecording();
  recorder_ = std::move(recorder);
  ownsRecorder_ = false;
  serials_ = true;
  recordingProblem_.clear();
}

std::optional<Reading::Stopped> Reading::StopRecording() {
  if (!recorder_) return std::nullopt;
  flush_.stop();
  Stopped stopped;
  // A shared recorder is not closed here; it counts as whole while it has not failed.
  if (!ownsRecorder_) {
    // Another reading's: it goes on writing it out.
    stopped.whole = !recorder_->Failed();
    stopped.path = recorder_->Path();
    recorder_.reset();
    return stopped;
  }
  stopped.whole = recorder_->Close();
  stopped.gone = recorder_->Gone();
  stopped.problem = recorder_->Error();
  stopped.path = recorder_->Path();
  recorder_.reset();
  // Kept so that RecordingStatus tells it once no recorder is held.
  if (!stopped.whole)
    recordingProblem_ = "Recording stopped: " + QString::fromStdString(stopped.problem);
  return stopped;
}

QString Reading::RecordingStatus() const {
  if (!recorder_) return recordingProblem_;
  return "Recording to " + FileNameShown(recorder_->Path()) + " \u00B7 " +
         QLocale().toString(static_cast<qulonglong>(recorder_->Records())) +
         (recorder_->Records() == 1 ? " record" : " records");
}

void Reading::OpenReference(const QString& path) {
  // Clears the old reference and its offset first; the alignment starts anew for the new one.
  CloseReference();
  reference_ = std::make_unique<Reference>(path);
  connect(reference_.get(), &Reference::Grew, this, [this] { emit ReferenceGrew(false); });
  connect(reference_.get(), &Reference::Finished, this, [this] { emit ReferenceGrew(true); });
  alignment_ = {};
}

void Reading::CloseReference() {
  reference_.reset();
  referenceOffset_.reset();
}

bool Reading::PlaceReference() {
  if (!reference_) return false;
  const std::optional<double> offset = AlignedOffsetMs(history_, reference_->Read(), alignment_);
  // True only where the offset changed, none included, so callers replace the placed reference
  // only then.
  if (offset == referenceOffset_) return false;
  referenceOffset_ = offset;
  return true;
}

std::optional<TimeSpan> Reading::ReferencePlaced() const {
  if (!reference_ || !referenceOffset_) return std::nullopt;
  const auto range = reference_->Read().Records().Range();
  if (!range) return std::nullopt;
  // One past the last ms: records 0 to 999 with an offset of 500 span 500 to 1500.
  return TimeSpan{static_cast<double>(range->firstMs) + *referenceOffset_,
                  static_cast<double>(range->lastMs) + *referenceOffset_ + 1};
}

}  // namespace scope
