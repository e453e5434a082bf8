// One encoder's reading, as the scope holds it: its source (the encoder live on a worker
// thread, or a recording read by a loader), what was read (the history: the store, the events,
// the story, the flags' edges), the code ring's profile and mounting over the same records, the
// recording into a file, and a second recording as a reference placed on its time axis. Made,
// fed and ended together; the views read it and follow its signals.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/mounting/ring.h"
#include "core/mounting/ring_report.h"
#include "core/recording/reader.h"
#include "core/recording/record.h"
#include "core/recording/typed_time.h"
#include "scope/reading/history.h"
#include "scope/reading/live_source.h"
#include "scope/reading/loader.h"
#include "scope/reading/recorder.h"
#include "scope/reading/reference.h"
#include "scope/reading/time_span.h"

namespace scope {

// How often a recording's lines are written out.
inline constexpr int kFlushMs = 1000;

// A ring profile fed as the scope feeds it: a record into its bins (one without a position
// counted as left out), started again where the encoder is found again. Whether its bins
// changed, or it started again.
bool FeedRing(recording::MountingProfile& mounting, const recording::Record& record);
bool FeedRing(recording::MountingProfile& mounting, const recording::Event& event);

// The records and events of a batch read from a file as they came: each event after the
// records before it.
template <typename OnRecord, typename OnEvent>
void InFileOrder(const recording::Recording& batch, OnRecord&& onRecord, OnEvent&& onEvent) {
  size_t next = 0;
  for (size_t e = 0; e < batch.events.size(); ++e) {
    for (; next < batch.recordsBefore[e]; ++next) onRecord(batch.records[next]);
    onEvent(batch.events[e]);
  }
  for (; next < batch.records.size(); ++next) onRecord(batch.records[next]);
}

// An encoder met while reading another and not read, as the reading tells it: where it was
// found, and whether it has left since.
struct OtherEncoder {
  recording::Found encoder;
  bool left = false;
  bool operator==(const OtherEncoder&) const = default;
};

class Reading : public QObject {
  Q_OBJECT

 public:
  explicit Reading(QObject* parent = nullptr);
  // Stops the loader and the live source (what it sent before it stopped still taken) without a
  // word; closes the recording.
  ~Reading() override;

  // Reads the encoder as `settings` say.
  void ReadLive(const LiveSource::Settings& settings);
  bool Live() const { return live_ != nullptr; }
  // The encoder's serial number: the one asked for (live), or a file's lines name; else the
  // one found last; empty while none is known. Printable.
  std::string Serial() const;
  // Live, the serial number asked for (printable): its source searches for it when it is lost.
  // Empty where none was.
  const std::string& AskedSerial() const;
  // The port asked for live, else the one it was found on last; empty while none is known.
  std::string Port() const;
  // The encoders met while this one was searched for, and not read, in the order met (a port
  // and encoder once).
  const std::vector<OtherEncoder>& Others() const { return others_; }
  // How often the encoder was found (its "found" events).
  size_t TimesFound() const { return timesFound_; }
  // The encoder's last self-calibration figures read live; nothing.
  const std::optional<protocol::CalibrationStatus>& Calibration() const { return calibration_; }
  // Stops the live source, and takes the records and events it sent before it stopped.
  void EndLive();
  // When reading live began.
  double LiveSinceMs() const { return liveSinceMs_; }
  // Now: live, on the time line the records are stamped from, whatever the wall clock does.
  double NowMs() const;
  // The latest time there is to show: live, now; a recording, just past its last record or
  // event, which a view shows up to but not including its end.
  double LatestMs() const;

  // A recording shown: its name, its records and events (a batch of them, in file order), its
  // end (FileEnded).
  void BeginFile(const QString& name);
  void TakeFile(const recording::Recording& batch);
  void EndFile(const std::optional<recording::Malformed>& malformed, int64_t malformedLines,
               bool cancelled);
  // Reads the recording at `path` on a worker thread (BeginFile first): each batch taken
  // (FileGrew, FileProgress), then FileEnded. In a file of several encoders, this reading takes
  // the lines that name none and those of the first serial number named (Serial); the lines of
  // each other one are handed on (FileOfAnother).
  void Load(const QString& path);
  // Takes the lines of a file of several encoders that name `serial` (printable); the first
  // claims it where none is claimed yet. Whether they were this reading's.
  bool TakeFileOf(const std::string& serial, const recording::Recording& batch);
  // Stops reading: what was read stays; FileEnded.
  void CancelLoading();
  bool Loading() const { return loader_ != nullptr; }
  // The size of the file being read; 0 where it has none (a pipe).
  int64_t LoadSize() const;
  // The recording read from a file with Load; empty.
  const QString& LoadedPath() const { return loadedPath_; }
  // The recording's file name as it is; empty while live.
  const std::string& FileName() const { return fileName_; }

  // A record or an event of the live source, as its signals deliver them: kept as a recording
  // of it holds them, their texts as the scope shows them, and recorded.
  void TakeRecord(const recording::Record& read);
  void TakeEvent(const recording::Event& event);

  const History& Read() const { return history_; }
  History& Read() { return history_; }
  const Source& From() const { return source_; }
  // The ring's profile of the records read, started again where the encoder was found again.
  recording::MountingProfile& Mounting() { return mounting_; }
  const recording::MountingProfile& Mounting() const { return mounting_; }
  // The firmware of the encoder read live; empty otherwise.
  QString Firmware() const { return live_ ? firmware_ : QString(); }
  // The instant a time typed to go to stands for (recording::Resolve), a local time in the
  // system's zone: within `within` (the time a view may show), or, in a recording whose times
  // run back, within its records' own times.
  std::chrono::system_clock::time_point TypedInstant(const recording::TypedTime& typed,
                                                     TimeSpan within) const;
  // Where that instant is on the time axis; else why it cannot be gone to: outside the time
  // read, which is said.
  std::variant<double, QString> TypedOnAxis(const recording::TypedTime& typed,
                                            TimeSpan within) const;
  // The mounting report of the ring's profile as it stands, made now for `order`, judged
  // against `tolerances`, with the encoder's self-calibration figures `calibration`: the encoder
  // last found, its firmware where read live, the whole turns the profile holds.
  recording::RingReport MountingReport(
      const recording::Tolerances& tolerances,
      const std::optional<protocol::CalibrationStatus>& calibration,
      const recording::WorkOrder& order) const;
  // The status line of the reading: the source, the records, the reference, a reading
  // cancelled, another encoder found in place of the one lost; printable and bounded.
  QString Status() const;

  // Records from now on into the file at `path` in `format`, as Recorder::Open; what is wrong.
  // `serials`: each line with the encoder's serial number (a file of several encoders).
  std::optional<std::string> RecordTo(const QString& path, recording::FileFormat format,
                                      Existing existing, bool serials = false);
  // Records from now on into `recorder` too, the recording of another reading of the station,
  // which writes it out and closes it: each line with the serial number. Stopped by
  // StopRecording, which leaves it open.
  void RecordWith(std::shared_ptr<Recorder> recorder);
  const std::shared_ptr<Recorder>& Recorded() const { return recorder_; }
  // How a recording ended.
  struct Stopped {
    bool whole = true;  // everything written
    bool gone = false;  // its file was removed, replaced or moved
    std::string problem;
    QString path;
  };
  // Ends the recording under way; nothing where none is.
  std::optional<Stopped> StopRecording();
  const Recorder* Recording() const { return recorder_.get(); }
  // Whether this reading writes the recording out and closes it (not one shared with it).
  bool OwnsRecording() const { return recorder_ && ownsRecorder_; }
  // The recording's part of the status line: where to, and how many records; or why it stopped.
  QString RecordingStatus() const;

  // Opens the recording at `path` as the reference, in place of one open, aligned at its start
  // (ReferenceGrew as it is read).
  void OpenReference(const QString& path);
  void CloseReference();
  const Reference* ReferenceShown() const { return reference_.get(); }
  void AlignReference(const Alignment& alignment) { alignment_ = alignment; }
  const Alignment& ReferenceAlignment() const { return alignment_; }
  // Where the reference lies now, by its alignment: whether that changed.
  bool PlaceReference();
  // Its records' offset on the time axis; nothing while it has no place yet.
  std::optional<double> ReferenceOffsetMs() const { return referenceOffset_; }
  // Its records where it is placed; nothing.
  std::optional<TimeSpan> ReferencePlaced() const;

 signals:
  // A record was taken, at `atMs` on the time axis.
  void RecordTaken(double atMs);
  // An event was taken.
  void EventTaken();
  // A batch of a file was taken; and its bytes read so far.
  void FileGrew();
  void FileProgress(qint64 bytes);
  // A file's reading ended: to its end, or cancelled.
  void FileEnded(bool cancelled);
  // A batch of a file of several encoders that is another encoder's, `serial` (printable).
  void FileOfAnother(const QString& serial, const recording::Recording& batch);
  // The ring's profile started again, or its bins changed.
  void RingChanged(bool rescale);
  // Live: the encoder's last self-calibration read.
  void CalibrationRead(const protocol::CalibrationStatus& status);
  // Something the status line tells changed: another encoder, a search without an encoder.
  void Told();
  // A flush of the recording failed: it is to be stopped (StopRecording).
  void RecordingFailed();
  // The reference took records or events, or was read to its end.
  void ReferenceGrew(bool finished);

 private:
  History history_;
  Source source_;
  std::string serial_;         // asked for live, or claimed in a file
  std::string askedPort_;      // asked for live
  bool serials_ = false;       // recorded lines carry the serial number
  bool ownsRecorder_ = false;  // this reading writes it out and closes it
  std::vector<OtherEncoder> others_;
  size_t timesFound_ = 0;
  std::optional<protocol::CalibrationStatus> calibration_;
  recording::MountingProfile mounting_;
  std::string fileName_;
  QString loadedPath_;
  // Live: the encoder found in place of the one lost, and not read (LiveSource::AnotherEncoder);
  // empty once the encoder is found.
  QString another_;
  std::unique_ptr<LiveSource> live_;
  double liveSinceMs_ = 0;
  QString firmware_;
  QPointer<Loader> loader_;
  bool cancelled_ = false;  // the file's reading was
  std::shared_ptr<Recorder> recorder_;
  QString recordingProblem_;  // why the last recording stopped
  QTimer flush_;
  std::unique_ptr<Reference> reference_;
  Alignment alignment_;
  std::optional<double> referenceOffset_;
};

}  // namespace scope
