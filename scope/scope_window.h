// The scope's window: the views of one encoder's reading (a Reading it is handed) composed with
// the menus, keys, layout and settings: the charts of what has been read ("Time") and the ring
// view ("Ring") on tabs, the events and statistics panels beside them, a Pause/Follow toggle
// (Space) and a status line. Live, it follows the latest seconds while the encoder is read on a
// worker thread; a recording is shown whole, paused.
//
// Its menus' actions ask for a file in a dialog that never blocks (QFileDialog::open) and then
// call the handlers below, which do the work: RecordTo, OpenRecording, ExportPng, ExportSvg,
// ExportCsv. Closing the window closes a dialog still open; what it chose is then dropped.
#pragma once

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/mounting/ring_report.h"
#include "core/recording/reader.h"
#include "core/recording/typed_time.h"
#include "scope/output/exports.h"
#include "scope/reading/reading.h"
#include "scope/ring/ring_view.h"
#include "scope/time/time_view.h"

class QAction;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace scope {

class AbCursors;
class Charts;
class EncoderList;
class LaterEncoders;
class TolerancesDialog;
class StatisticsPanel;
class EventsPanel;
class GoToTime;
class KeysWindow;
class ManualWindow;

// How often at most the charts are redrawn.
inline constexpr int kRedrawMs = 33;
// How often the window looks again while nothing comes in (waiting for the encoder): the time
// followed moves on, and the status line says how the search goes.
inline constexpr int kIdleRedrawMs = 250;
// The least width the charts keep beside the panels opened; the characters of an event's text
// the events panel shows at least, and at most where there is room.
inline constexpr int kChartsBeside = 300;
inline constexpr int kLeastTextChars = 24;
inline constexpr int kMostTextChars = 64;
// How often at most the charts are redrawn while a recording is read: a redraw of a day of
// records takes its time.
inline constexpr int kGrowMs = 250;
// The records of the story told anew at a turn of the event loop, when the limits change.
inline constexpr size_t kRetellSlice = 50'000;
// How long the Tolerances dialog's limits stay as they are before the story is told anew for
// them: an arrow held down tells it once, when it is let go.
inline constexpr int kRetellAfterMs = 250;

class ScopeWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Following the latest `spanSeconds` while live; the views of `reading` (a new one where none
  // is given), which the window owns from then on.
  explicit ScopeWindow(uint32_t spanSeconds, QWidget* parent = nullptr,
                       std::unique_ptr<scope::Reading> reading = nullptr);
  ~ScopeWindow() override;

  // Reads the encoder as `settings` say, following the latest readings.
  void ReadLive(const LiveSource::Settings& settings);
  // A station: each of `encoders` read live, a reading each, side by side (the first in the
  // window's reading); the ports one holds left out of the others' searches. One: ReadLive.
  // While it is read, each port that appears and that no reading holds is surveyed off the
  // window's thread, and an encoder found there read as one more of the station where `all`
  // (--all; one already read by its serial number listed as not read, and why), else listed as
  // not read; one a reading searches for by its serial number is left to it. `all` with none
  // found where the survey found them (a single search of every port): nothing watched.
  void ReadStation(const std::vector<LiveSource::Settings>& encoders, bool all = false);
  // Another encoder's reading beside those shown (a new one where none is given), owned by the
  // window from then on, in a colour of its own: from the second one on, the encoders are
  // listed beside the charts (Encoders), and the charts draw those checked there over one time
  // axis. The reading added.
  scope::Reading& AddReading(std::unique_ptr<scope::Reading> reading = nullptr);
  // The readings, the window's own first; and the one selected in the list, whose ring, story
  // and statistics show.
  size_t Readings() const { return readings_.size(); }
  scope::Reading& ReadingAt(size_t reading) { return *readings_.at(reading); }
  void SelectReading(size_t reading);
  size_t SelectedReading() const;
  // The station's encoders beside the charts; hidden while there is one.
  EncoderList& Encoders() { return *encoders_; }
  // Shows `recording`, read from the file `name`, whole and paused.
  void ShowRecording(const QString& name, const recording::Recording& recording);
  // Reads the recording at `path` on a worker thread and shows it, paused, whole as it grows
  // (until the user takes the view elsewhere), with the bytes read in a progress bar and Cancel
  // beside it; the window goes on meanwhile. FileShown when done. Once, in a window that shows
  // nothing else. A file that cannot be opened is said in the status line.
  void LoadRecording(const QString& path);
  // Stops reading: what was read stays shown, and the status line says it was cancelled.
  void CancelLoading();
  bool Loading() const { return Main().Loading(); }
  // The bytes of the file read, as a share of its size.
  const QProgressBar& LoadProgress() const { return *progress_; }

  // A record or an event of the live source, as its signals deliver them.
  void TakeRecord(const recording::Record& read);
  void TakeEvent(const recording::Event& event);

  bool Following() const { return following_; }
  void SetFollowing(bool on);
  // The time shown: while following, the span followed (in whole seconds, from 1 s to a day);
  // paused, the view about its middle. ShowAll pauses on everything held.
  void ZoomIn();
  void ZoomOut();
  void ShowAll();
  double SpanMs() const { return spanMs_; }

  // Records from now on into the file at `path`, as its name's suffix says (.csv; .jsonl or
  // .json), else in the format last chosen; live only. A file there with something in it is
  // replaced or added to only as `existing` says (a last line cut short taken off is said in the
  // status line). Whether it began; what went wrong is said in the status line and a notice.
  bool RecordTo(const QString& path, Existing existing = Existing::kRefuse);
  void StopRecording();
  // The recording under way; nothing once stopped (by the user or by a failure).
  const Recorder* Recording() const { return Main().Recording(); }
  // Shows the recording at `path` in a window of its own, deleted when closed, read as
  // LoadRecording does; none, and said here, where the file cannot be opened.
  ScopeWindow* OpenRecording(const QString& path);
  // Opens the recording at `path` as a reference over the one shown (live or a file), in place
  // of one open: read as LoadRecording reads, drawn paler under the charts' lines where
  // ReferenceAlignment places it (at first its start at the shown's start), and its ring's
  // profile under the ring view's with the change of the mounting from it. Whether it began; a
  // file that cannot be read is said as for a recording.
  bool OpenReference(const QString& path);
  void CloseReference();
  // The reference open; none.
  const Reference* ReferenceShown() const { return Main().ReferenceShown(); }
  void AlignReference(const Alignment& alignment);
  const Alignment& ReferenceAlignment() const { return Main().ReferenceAlignment(); }
  // Its records' offset on the charts' time axis; nothing while it is not placed yet.
  std::optional<double> ReferenceOffsetMs() const { return Main().ReferenceOffsetMs(); }
  // The tab shown (the charts or the ring view) as a picture and a drawing under a title line
  // (see ExportTitle), and the records of the charts' time span as CSV: whether the file was
  // written (else said as for a recording).
  bool ExportPng(const QString& path);
  bool ExportSvg(const QString& path);
  // The CSV is written a chunk at a time while the window goes on (CsvExported when done):
  // whether it began. One at a time; closing the window drops it, leaving the file as it was.
  bool ExportCsv(const QString& path);
  const CsvExport* CsvExporting() const { return csv_.get(); }

  const History& Read() const { return reading_->Read(); }
  // The reading shown: the one selected.
  const scope::Reading& Reading() const { return *reading_; }
  Charts& Chart() { return *charts_; }
  // The ring view, on the "Ring" tab beside the charts' "Time".
  RingView& Ring() { return *ring_; }
  void ShowRing();
  // The limits of tovra2-cli check, drawn in the charts and the ring view; the story told anew
  // for them a kRetellSlice of records at a turn of the event loop, the one shown until then.
  void SetLimits(const RingLimits& limits);
  // Whether the story is being told anew for limits changed (StoryRetold when it is whole).
  bool Retelling() const;
  // Those and the eccentricity allowed: the tolerances the mounting's verdict judges. A window
  // starts with those remembered.
  void SetTolerances(const recording::Tolerances& tolerances);
  recording::Tolerances Tolerances() const { return ring_->Tolerances(); }
  // The dialog that sets them (the Ring tab's Tolerances…), non-modal, one at a time; each
  // change taken at once and remembered, the story told anew once they stay as they are for
  // kRetellAfterMs.
  TolerancesDialog* ShowTolerances();
  // The mounting report of the ring view as it stands, made now for `order`: the encoder last
  // found, its firmware where read live, the whole turns its profile holds.
  recording::RingReport MountingReport(const recording::WorkOrder& order = {}) const;
  // That report printed to a one-page PDF at `path` (File > Mounting report…, after the work
  // order's dialog): whether the file was written (else said as for a recording).
  bool WriteMountingReport(const QString& path, const recording::WorkOrder& order = {});
  // Shows `span`, paused, even where nothing was read in it (yet).
  void ShowTime(TimeSpan span);
  // Cursors A and B on the charts (View > Place cursor A, B; Esc clears them), and the panel of
  // the figures between them or over the view (View > Statistics).
  AbCursors& Cursors() { return *cursors_; }
  StatisticsPanel& Statistics() { return *statistics_; }
  // The panel's figures written to `path` (its Export… asks for it): whether they were written
  // whole (else said as for a recording).
  bool ExportStatistics(const QString& path);

  // The events panel (View > Events): the story of what was read; its kinds are the jumps'.
  EventsPanel& Events() { return *events_; }
  // The view on the story's entry `entry`, paused, its row selected in the panel: centred on
  // it at the length shown (a click or Enter in the panel), or zoomed so that it and its
  // neighbourhood fill the view (EntryView).
  void ShowEntry(size_t entry, bool zoom);
  // The next or the previous entry of the kinds listed (] and [), zoomed to: from the entry
  // shown last while the view stays where that put it, else from the view's middle. Whether
  // there was one (else said in the status line).
  bool NextEvent();
  bool PreviousEvent();
  // Go to time (Ctrl+G): the dialog, not modal, one at a time.
  GoToTime* AskTime();
  // The view centred, paused, on the time `typed` stands for, a local time in the system's zone
  // within the time read; what is wrong otherwise.
  std::optional<QString> GoTo(const recording::TypedTime& typed);
  // Help > Keys: every key of the window, listed from its actions; Help > Manual: the manual
  // page as text (ManualFor the program's folder), read while the window goes on. Not modal, one
  // of each at a time.
  KeysWindow* ShowKeys();
  ManualWindow* ShowManual();
  // The instant a time typed to go to stands for (recording::Resolve), within the time read.
  std::chrono::system_clock::time_point TypedInstant(const recording::TypedTime& typed) const;
  QString Status() const;
  // The recording's part of the status line: where to, and how many records; or why it stopped.
  QString RecordingStatus() const;
  // The notice last shown (a recording stopped, an export failed), while it shows.
  QMessageBox* Notice() const { return notice_; }

 signals:
  // A CSV export ended: the file written whole, or not at all (said as for a recording).
  void CsvExported(const QString& path, bool whole);
  // A recording's reading (LoadRecording) ended: to the file's end, or cancelled.
  void FileShown(bool cancelled);
  // The story was told anew for the limits changed, and is listed.
  void StoryRetold();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void MakeMenus();
  // The window's frame within the screen's room for windows: restored, shown, on another screen,
  // a panel opened.
  void FitScreen();
  // The events panel as wide as its columns need (the text's kLeastTextChars at least, its
  // longest up to kMostTextChars where the charts keep half the window), the window wider for
  // it where the screen has room and `widen`; the charts kChartsBeside wide at least.
  void FitEvents(bool widen);
  // The limits taken: the story told anew at once, or after kRetellAfterMs where `wait`.
  void TakeLimits(const RingLimits& limits, bool wait);
  // A slice more of the story told anew; listed once it is whole.
  void TellOn();
  // A file dialog in front of `then`, `filter` chosen at first: non-blocking, one at a time.
  QFileDialog* Ask(const QString& title, bool saving, const QStringList& filters,
                   std::function<void(const QString&)> then, const QString& filter = {},
                   QFileDialog::Options options = {});
  void AskRecord();
  // What an export of the tab shown shows and says.
  ExportFacts Exported() const;
  // Why an export to `path` is not written (ExportRefused): the file recorded into, the
  // recording shown or its reference.
  std::optional<std::string> ExportRefusedHere(const QString& path) const;
  // `done`'s outcome told: in the status line, and in a notice where something went wrong.
  bool Told(const std::optional<std::string>& problem, const QString& done);
  void Zoom(double factor);
  bool Jump(bool forward);
  // The redraw timer's tick: the view moved on while following, the charts and the status
  // line redrawn where something changed.
  void Tick();
  // The same at once, the status line told whole: after the user's action.
  void TickNow();
  // Records or events came in: the redraw timer at its pace again.
  void Fed();
  // Where the time shown may go now.
  TimeSpan Bounds() const;
  // The latest time there is to show.
  double LatestMs() const;
  // The time charts' layout remembered.
  void SaveCharts() const;
  double NowMs() const;
  // A reading's signals, taken into the views.
  void Follow(scope::Reading& reading);
  // The window's own reading: the one it was made with, live or from a file.
  scope::Reading& Main() const { return *readings_.front(); }
  // An encoder found on a port that appeared while the station is read (ReadStation).
  void LaterEncoder(const EncoderAt& encoder);
  // A file of several encoders: the lines of another one's, `serial`, into its reading.
  void FileOfAnother(const QString& serial, const recording::Recording& batch);
  // The charts' encoders: those checked in the list, each in its colour (several readings).
  void ShowEncoders();
  // A recording shown: the view on all of it, paused, as it begins, grows and ends.
  void BeginFile(const QString& name);
  void FileGrew();
  void FileEnded(bool cancelled);
  void ShowProgress(int64_t bytes);

  std::vector<std::unique_ptr<scope::Reading>> readings_;
  scope::Reading* reading_;  // the one selected
  double spanMs_;
  bool following_ = true;
  std::optional<TimeSpan> asked_;  // the time asked to be shown (ShowTime)
  double pageEndMs_ = 0;           // the end of the page last followed
  bool tell_ = false;              // the status line to be told at once, not only its counts
  QElapsedTimer told_;             // since the status line was last told
  Charts* charts_;
  RingView* ring_;
  QTabWidget* tabs_;
  QAction* toggle_;
  QAction* record_ = nullptr;
  std::vector<QAction*> chartActions_;  // a chart shown, each
  QAction* allFlags_ = nullptr;
  QLabel* status_;
  QLabel* recordingStatus_;
  QTimer redraw_;
  bool fed_ = false;  // records or events came in since the last tick
  QPointer<QFileDialog> dialog_;
  QPointer<QMessageBox> notice_;
  QPointer<TolerancesDialog> tolerances_;
  bool closing_ = false;
  std::unique_ptr<CsvExport> csv_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  bool wholeView_ = false;  // the view shows all of a recording as it grows
  QElapsedTimer grown_;     // since the view was last grown
  AbCursors* cursors_;
  StatisticsPanel* statistics_;
  // The reference: where it is placed, and how; when it was last drawn anew as it grew.
  void PlaceReference();
  void ReferenceGrew(bool finished);
  QAction* alignReference_ = nullptr;
  QAction* closeReference_ = nullptr;
  QPointer<QDialog> aligning_;
  QElapsedTimer referenceGrown_;
  EventsPanel* events_;
  QPointer<GoToTime> goTo_;
  QPointer<KeysWindow> keys_;
  QPointer<ManualWindow> manual_;
  // The entry shown last (ShowEntry), while the view stays where that put it.
  std::optional<size_t> shownEntry_;
  TimeSpan shownView_;
  QSize restored_;      // the size restored, fitted to the screen
  bool shown_ = false;  // once
  QTimer fitEvents_;    // the window resized: the events panel fitted once it stays so
  QTimer retellWait_;   // the limits' changes waited out
  QTimer retell_;       // a slice of the story told anew at each turn of the event loop
  EncoderList* encoders_;
  QElapsedTimer listed_;  // since the list of encoders was last told
  std::shared_ptr<StationPorts> stationPorts_;
  // The ports that appear while a station is read; what an encoder found there becomes.
  LaterEncoders* later_ = nullptr;
  bool all_ = false;
  LiveSource::Settings laterSettings_;  // the rate and interval the station is read at
  int places_ = 0;                      // the station's places given
  std::vector<std::string> unshown_;    // the encoders of a file beyond the most shown
};

}  // namespace scope
