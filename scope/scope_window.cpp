#include "scope/scope_window.h"

#include <qcustomplot.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/recording/file_rules.h"
#include "core/recording/format.h"
#include "core/recording/own_times.h"
#include "scope/help.h"
#include "scope/output/certificate.h"
#include "scope/output/exports.h"
#include "scope/reading/time_text.h"
#include "scope/ring/mounting_panel.h"
#include "scope/settings.h"
#include "scope/station/encoder_list.h"
#include "scope/station/later_encoders.h"
#include "scope/story/alignment_dialog.h"
#include "scope/story/events_panel.h"
#include "scope/time/ab_cursors.h"
#include "scope/time/charts.h"
#include "scope/time/statistics_panel.h"
#include "system/local_time.h"
#include "system/printable.h"
#include "system/version.h"

namespace scope {

namespace {
// A window's readings: the one it is made with, or a new one.
std::vector<std::unique_ptr<Reading>> FirstReading(std::unique_ptr<Reading> reading) {
  std::vector<std::unique_ptr<Reading>> readings;
  readings.push_back(reading ? std::move(reading) : std::make_unique<Reading>());
  return readings;
}

// The most encoders of a file of several opened as readings; the lines of more are not shown.
constexpr size_t kMostEncoders = 32;

// The status line's text: on as many lines as it takes at the width it has, never wider than
// the window, as tall as its text and no taller.
class StatusLabel : public QLabel {
 public:
  explicit StatusLabel(QWidget* parent) : QLabel(parent) { setWordWrap(true); }
  QSize sizeHint() const override {
    return {fontMetrics().horizontalAdvance(text()) + 2 * margin() + 4, Tall()};
  }
  QSize minimumSizeHint() const override { return {10 * fontMetrics().averageCharWidth(), Tall()}; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    if (Tall() != height()) updateGeometry();
  }

 private:
  int Tall() const {
    return std::max(fontMetrics().height(), heightForWidth(width() > 0 ? width() : 640));
  }
};

}  // namespace

ScopeWindow::ScopeWindow(uint32_t spanSeconds, QWidget* parent,
                         std::unique_ptr<scope::Reading> reading)
    : QMainWindow(parent),
      readings_(FirstReading(std::move(reading))),
      reading_(readings_.front().get()),
      spanMs_(spanSeconds * 1000.0),
      charts_(new Charts(reading_->Read(), this)),
      ring_(new RingView(this)),
      tabs_(new QTabWidget(this)),
      toggle_(new QAction(this)),
      status_(new StatusLabel(this)),
      recordingStatus_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      cancel_(new QPushButton("Cancel", this)),
      events_(new EventsPanel(reading_->Read().Story(), this)) {
  setWindowTitle("Tovra-2 Scope");
  // Within the screen, whatever its scale.
  const QSize room = screen()->availableGeometry().size() * 9 / 10;
  resize(std::min(960, room.width()), std::min(720, room.height()));
  // The charts share the window's height, the time's labels always in sight under them.
  tabs_->addTab(charts_, "Time");
  tabs_->addTab(ring_, "Ring");
  tabs_->setDocumentMode(true);
  setCentralWidget(tabs_);
  charts_->setFocusPolicy(Qt::StrongFocus);
  // The events beside the charts, hidden at first.
  addDockWidget(Qt::RightDockWidgetArea, events_);
  resizeDocks({events_}, {std::min(440, width() / 2)}, Qt::Horizontal);
  events_->hide();
  connect(events_, &EventsPanel::Chosen, this, [this](size_t entry) { ShowEntry(entry, false); });
  connect(events_->toggleViewAction(), &QAction::triggered, this,
          [](bool on) { settings::SetEventsShown(on); });
  // A panel shown: its columns in sight, the window within the screen.
  connect(events_, &QDockWidget::visibilityChanged, this, [this](bool on) {
    if (on) QTimer::singleShot(0, this, [this] { FitEvents(true); });
    QTimer::singleShot(0, this, &ScopeWindow::FitScreen);
  });

  // Cursors A and B, and the figures between them beside the charts, hidden at first.
  cursors_ = new AbCursors(*charts_, this);
  statistics_ = new StatisticsPanel(reading_->Read(), *charts_, *cursors_, this);
  addDockWidget(Qt::RightDockWidgetArea, statistics_);
  statistics_->hide();
  connect(statistics_, &QDockWidget::visibilityChanged, this,
          [this] { QTimer::singleShot(0, this, &ScopeWindow::FitScreen); });
  // Where the cursors are, said in the status line while the panel is hidden.
  connect(cursors_, &AbCursors::Moved, this, [this] {
    if (statistics_->isHidden() && cursors_->Any())
      statusBar()->showMessage(statistics_->CursorsLine() + " \u00B7 View > Statistics", 10000);
  });
  connect(statistics_, &StatisticsPanel::ExportAsked, this, [this] {
    QFileDialog* dialog =
        Ask("Export the statistics", true, {"CSV files (*.csv)", "JSON files (*.json)"},
            [this](const QString& path) { ExportStatistics(path); });
    if (const auto& figures = statistics_->Result())
      dialog->selectFile(StatisticsName(reading_->FileName(), reading_->Read().LastFound(),
                                        figures->fromMs, figures->toMs, "csv"));
  });

  toggle_->setShortcut(Qt::Key_Space);
  toggle_->setShortcutContext(Qt::WindowShortcut);
  connect(toggle_, &QAction::triggered, this, [this] { SetFollowing(!following_); });
  MakeMenus();
  auto* tools = addToolBar("Time");
  tools->setObjectName("time");
  tools->setMovable(false);
  tools->addAction(toggle_);
  for (QToolButton* button : tools->findChildren<QToolButton*>())
    button->setFocusPolicy(Qt::NoFocus);

  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_->setTextFormat(Qt::PlainText);  // names and texts from the line
  statusBar()->addWidget(status_, 1);
  recordingStatus_->setTextFormat(Qt::PlainText);  // a file's name
  statusBar()->addPermanentWidget(recordingStatus_);
  // A recording being read: how much of it, and Cancel.
  progress_->setMaximumWidth(160);
  progress_->setToolTip("The file read so far");
  cancel_->setToolTip("Stop reading the file; what was read stays shown");
  connect(cancel_, &QPushButton::clicked, this, &ScopeWindow::CancelLoading);
  statusBar()->addPermanentWidget(progress_);
  statusBar()->addPermanentWidget(cancel_);
  progress_->hide();
  cancel_->hide();
  SetFollowing(true);

  // A zoom or a drag: the time stays where the user takes it.
  connect(charts_, &Charts::Handled, this, [this] {
    SetFollowing(false);
    wholeView_ = false;
  });

  redraw_.setTimerType(Qt::CoarseTimer);
  connect(&redraw_, &QTimer::timeout, this, &ScopeWindow::Tick);
  redraw_.start(kRedrawMs);
  fitEvents_.setSingleShot(true);
  fitEvents_.setInterval(100);
  connect(&fitEvents_, &QTimer::timeout, this, [this] { FitEvents(false); });
  retellWait_.setSingleShot(true);
  connect(&retellWait_, &QTimer::timeout, this, &ScopeWindow::TellOn);
  connect(&retell_, &QTimer::timeout, this, &ScopeWindow::TellOn);
  // A station's encoders, listed beside the charts once there are several.
  encoders_ = new EncoderList(this);
  addDockWidget(Qt::LeftDockWidgetArea, encoders_);
  encoders_->hide();
  encoders_->Add(*reading_, EncoderColour(0));
  connect(encoders_, &EncoderList::CheckedChanged, this, [this] {
    ShowEncoders();
    TickNow();
  });
  connect(encoders_, &EncoderList::SelectedChanged, this,
          [this](size_t reading) { SelectReading(reading); });
  // What it holds already, and what it takes from now on.
  ring_->Show(reading_->Mounting());
  charts_->HistoryChanged();
  Follow(*reading_);
  connect(&ring_->TolerancesAction(), &QAction::triggered, this, &ScopeWindow::ShowTolerances);
  SetTolerances(settings::Tolerances());
  restoreGeometry(settings::Geometry());
  restoreState(settings::State());
  FitScreen();
  restored_ = size();
  events_->setVisible(settings::EventsShown());
  encoders_->hide();  // whatever a station's window left
  if (const auto layout = settings::Charts(kCharts, kLanes.size())) {
    std::array<double, kLanes.size()> weights{};
    std::copy(layout->weights.begin(), layout->weights.end(), weights.begin());
    charts_->SetWeights(weights);
    charts_->SetAllFlags(layout->allFlags);
    // Shown first, then hidden: one stays shown whatever was kept.
    for (size_t c = 0; c < kCharts; ++c)
      if (layout->shown[static_cast<qsizetype>(c)]) charts_->SetChartShown(c, true);
    for (size_t c = 0; c < kCharts; ++c)
      if (!layout->shown[static_cast<qsizetype>(c)]) charts_->SetChartShown(c, false);
  }
  TickNow();
}

ScopeWindow::~ScopeWindow() {
  // No port surveyed any more: the surveys under way ended first.
  delete later_;
  later_ = nullptr;
  // The views are told nothing more. What the live source sent before it stopped is still taken
  // and recorded; the reading, gone with the window, stops its loader and closes its recording.
  for (const auto& reading : readings_) {
    disconnect(reading.get(), nullptr, nullptr, nullptr);
    reading->EndLive();
  }
  // The panels read the history while the window's base closes and hides them: gone before it.
  delete events_;
  delete statistics_;
}

void ScopeWindow::Follow(scope::Reading& reading) {
  scope::Reading* from = &reading;
  connect(from, &scope::Reading::RecordTaken, this, [this](double at) {
    Fed();
    const TimeSpan view = charts_->View();
    if (following_ || (at >= view.fromMs && at <= view.toMs)) charts_->HistoryChanged();
  });
  connect(from, &scope::Reading::EventTaken, this, [this] {
    Fed();
    tell_ = true;
    charts_->HistoryChanged();
  });
  // The ring shows the reading selected.
  connect(from, &scope::Reading::RingChanged, ring_, [this, from](bool rescale) {
    if (from == reading_) ring_->Changed(rescale);
  });
  connect(from, &scope::Reading::CalibrationRead, ring_,
          [this, from](const protocol::CalibrationStatus& status) {
            if (from == reading_) ring_->SetCalibration(status);
          });
  connect(from, &scope::Reading::Told, this, [this] { tell_ = true; });
  connect(from, &scope::Reading::FileGrew, this, &ScopeWindow::FileGrew);
  connect(from, &scope::Reading::RecordingFailed, this, &ScopeWindow::StopRecording);
  if (from != readings_.front().get()) return;
  // The window's own: the file it reads, and the reference over it.
  connect(from, &scope::Reading::FileProgress, this, &ScopeWindow::ShowProgress);
  connect(from, &scope::Reading::FileEnded, this, &ScopeWindow::FileEnded);
  connect(from, &scope::Reading::FileOfAnother, this, &ScopeWindow::FileOfAnother);
  connect(from, &scope::Reading::ReferenceGrew, this, &ScopeWindow::ReferenceGrew);
}

scope::Reading& ScopeWindow::AddReading(std::unique_ptr<scope::Reading> reading) {
  if (!reading) reading = std::make_unique<scope::Reading>();
  scope::Reading& added = *reading;
  readings_.push_back(std::move(reading));
  encoders_->Add(added, EncoderColour(readings_.size() - 1));
  Follow(added);
  // Told the limits the others are told.
  added.Read().SetLimits({ring_->Limits().minSignal, ring_->Limits().airGap});
  if (readings_.size() == 2) {
    encoders_->show();
    QTimer::singleShot(0, this, &ScopeWindow::FitScreen);
  }
  ShowEncoders();
  TickNow();
  return added;
}

void ScopeWindow::ShowEncoders() {
  std::vector<Overlaid> shown;
  if (readings_.size() > 1)
    for (size_t r = 0; r < readings_.size(); ++r)
      if (encoders_->Checked(r)) {
        const std::string serial = readings_[r]->Serial();
        shown.push_back({&readings_[r]->Read(), encoders_->Colour(r),
                         serial.empty() ? QString("encoder %1").arg(r + 1) : Shown(serial)});
      }
  charts_->SetOverlaid(std::move(shown));
}

void ScopeWindow::SelectReading(size_t reading) {
  if (reading >= readings_.size()) return;
  if (encoders_->Selected() != reading) encoders_->Select(reading);
  if (readings_[reading].get() == reading_) return;
  reading_ = readings_[reading].get();
  // Its ring, its story, its flags and markers, its figures.
  ring_->Show(reading_->Mounting());
  ring_->SetCalibration(reading_->Calibration());
  charts_->SetHistory(reading_->Read());
  events_->SetStory(reading_->Read().Story());
  statistics_->SetHistory(reading_->Read());
  shownEntry_.reset();
  TickNow();
}

size_t ScopeWindow::SelectedReading() const {
  for (size_t r = 0; r < readings_.size(); ++r)
    if (readings_[r].get() == reading_) return r;
  return 0;
}

void ScopeWindow::ReadStation(const std::vector<LiveSource::Settings>& encoders, bool all) {
  const bool watch = all ? !encoders.empty() && encoders.front().at : encoders.size() > 1;
  if (!watch && encoders.size() < 2) {
    ReadLive(encoders.empty() ? LiveSource::Settings{} : encoders.front());
    return;
  }
  stationPorts_ = std::make_shared<StationPorts>();
  std::vector<LiveSource::Settings> station = encoders;
  for (size_t e = 0; e < station.size(); ++e) {
    station[e].station = stationPorts_;
    station[e].place = static_cast<int>(e);
    // Where the survey found it: left to it from the start.
    if (station[e].at) stationPorts_->Hold(station[e].place, station[e].at->port.designation);
  }
  places_ = static_cast<int>(station.size());
  ReadLive(station.front());
  for (size_t e = 1; e < station.size(); ++e) AddReading().ReadLive(station[e]);
  ShowEncoders();
  all_ = all;
  laterSettings_ = encoders.front();
  laterSettings_.port.clear();
  laterSettings_.serial.clear();
  laterSettings_.at.reset();
  later_ = new LaterEncoders(stationPorts_, laterSettings_.baud, this);
  connect(later_, &LaterEncoders::Found, this, &ScopeWindow::LaterEncoder);
  connect(later_, &LaterEncoders::Gone, this, [this](const QString& port) {
    encoders_->LeftUnread(port);
    tell_ = true;
  });
}

void ScopeWindow::LaterEncoder(const EncoderAt& encoder) {
  if (closing_) return;
  const std::string serial = platform::Printable(SerialOf(encoder.identity));
  const QString port = Shown(encoder.port.designation);
  const auto reading = [](const scope::Reading& r) {
    return r.Read().LastFound() && !r.Read().LostSince();
  };
  // Searched for by its serial number while it is not read: found by its own source.
  for (const auto& r : readings_)
    if (!serial.empty() && r->AskedSerial() == serial && !reading(*r)) return;
  EncoderRow row{Shown(serial), port, "found on " + port + ", not read", {}, {}};
  const auto same = std::find_if(readings_.begin(), readings_.end(), [&](const auto& r) {
    return !serial.empty() && r->Serial() == serial && reading(*r);
  });
  if (all_ && same != readings_.end())
    row.state += ": " + Shown(serial) + " is read on " + Shown((*same)->Port());
  else if (all_ && readings_.size() >= kMostEncoders)
    row.state += ": at most " + QString::number(kMostEncoders) + " encoders are read";
  else if (all_) {
    // One more of the station, taken where it was found; recorded with the others.
    LiveSource::Settings settings = laterSettings_;
    settings.at = encoder;
    settings.serial = SerialOf(encoder.identity);
    settings.station = stationPorts_;
    settings.place = places_++;
    stationPorts_->Hold(settings.place, encoder.port.designation);
    scope::Reading& added = AddReading();
    const Recorder* recorder = Main().Recording();
    if (recorder && Main().OwnsRecording() &&
        recorder->Format() == recording::FileFormat::kJsonLines)
      added.RecordWith(Main().Recorded());
    added.ReadLive(settings);
    ShowEncoders();
    return;
  }
  encoders_->AddUnread(row);
  if (encoders_->isHidden()) {
    encoders_->show();
    QTimer::singleShot(0, this, &ScopeWindow::FitScreen);
  }
  tell_ = true;
}

void ScopeWindow::FileOfAnother(const QString& serial, const recording::Recording& batch) {
  const std::string whose = serial.toStdString();
  for (const auto& reading : readings_)
    if (reading->Serial() == whose) {
      reading->TakeFile(batch);
      return;
    }
  if (readings_.size() >= kMostEncoders) {
    // Said in the status line, not shown.
    if (std::find(unshown_.begin(), unshown_.end(), whose) == unshown_.end()) {
      unshown_.push_back(whose);
      tell_ = true;
    }
    return;
  }
  scope::Reading& added = AddReading();
  added.BeginFile(Main().LoadedPath());
  added.TakeFileOf(whose, batch);
  ShowEncoders();
}

bool ScopeWindow::Retelling() const {
  return std::any_of(readings_.begin(), readings_.end(), [](const auto& reading) {
    return reading->Read().LimitsTelling().has_value();
  });
}

void ScopeWindow::MakeMenus() {
  const auto add = [this](QMenu* menu, const QString& text, QList<QKeySequence> keys,
                          auto handler) {
    QAction* action = menu->addAction(text);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  const QStringList recordings{"Recordings (*.csv *.jsonl *.json)", "All files (*)"};
  QMenu* file = menuBar()->addMenu("&File");
  add(file, "&Open recording…", {QKeySequence::Open}, [this, recordings] {
    Ask("Open a recording", false, recordings,
        [this](const QString& path) { OpenRecording(path); });
  });
  // A second recording over this one, before and after.
  add(file, "Open r&eference…", {Qt::CTRL | Qt::SHIFT | Qt::Key_O}, [this, recordings] {
    Ask("Open a recording as a reference", false, recordings,
        [this](const QString& path) { OpenReference(path); });
  });
  alignReference_ = add(file, "&Align reference…", {}, [this] {
    const Reference* reference = Main().ReferenceShown();
    if (!reference) return;
    if (aligning_) aligning_->close();
    // The cursors placed, to align at.
    std::vector<NamedTime> times;
    for (const AbCursor cursor : {AbCursor::kA, AbCursor::kB})
      if (const auto at = cursors_->At(cursor))
        times.push_back({"Cursor " + CursorName(cursor), static_cast<double>(*at)});
    aligning_ = AskAlignment(this, Main().Read(), reference->Read(), Main().ReferenceAlignment(),
                             times, [this](const Alignment& chosen) { AlignReference(chosen); });
  });
  closeReference_ = add(file, "Close reference", {}, &ScopeWindow::CloseReference);
  alignReference_->setEnabled(false);
  closeReference_->setEnabled(false);
  record_ = add(file, "&Record to file…", {Qt::CTRL | Qt::Key_R}, &ScopeWindow::AskRecord);
  record_->setEnabled(false);
  file->addSeparator();
  add(file, "Export view as &PNG…", {Qt::CTRL | Qt::Key_E}, [this] {
    QFileDialog* dialog = Ask("Export the view as PNG", true, {"PNG pictures (*.png)"},
                              [this](const QString& path) { ExportPng(path); });
    dialog->selectFile(ExportName(Exported(), "png"));
  });
  add(file, "Export view as &SVG…", {Qt::CTRL | Qt::SHIFT | Qt::Key_E}, [this] {
    QFileDialog* dialog = Ask("Export the view as SVG", true, {"SVG drawings (*.svg)"},
                              [this](const QString& path) { ExportSvg(path); });
    dialog->selectFile(ExportName(Exported(), "svg"));
  });
  add(file, "Export visible range as &CSV…", {Qt::CTRL | Qt::ALT | Qt::Key_E}, [this] {
    Ask("Export the visible range as CSV", true, {"CSV files (*.csv)"},
        [this](const QString& path) { ExportCsv(path); });
  });
  add(file, "&Mounting report…", {}, [this] {
    // Whom it is for, then where it goes: neither holds the window up.
    for (WorkOrderDialog* open : findChildren<WorkOrderDialog*>())
      if (open->isVisible()) {
        open->activateWindow();
        return;
      }
    auto* order = new WorkOrderDialog(settings::WorkOrder(), this);
    order->setAttribute(Qt::WA_DeleteOnClose);
    connect(order, &WorkOrderDialog::Taken, this, [this](const recording::WorkOrder& taken) {
      if (closing_) return;
      settings::SetWorkOrder(taken);
      QFileDialog* dialog =
          Ask("Write the mounting report", true, {"PDF documents (*.pdf)"},
              [this, taken](const QString& path) { WriteMountingReport(path, taken); });
      dialog->selectFile(
          ExportName(FactsOf(ExportedTab::kRing, reading_->Read(), *charts_, *ring_), "pdf"));
    });
    order->open();
  });
  file->addSeparator();
  add(file, "&Quit", {QKeySequence::Quit}, [] { QApplication::closeAllWindows(); });

  QMenu* view = menuBar()->addMenu("&View");
  view->addAction(toggle_);
  add(view, "Zoom &in", {QKeySequence::ZoomIn, Qt::Key_Plus}, &ScopeWindow::ZoomIn);
  add(view, "Zoom &out", {QKeySequence::ZoomOut, Qt::Key_Minus}, &ScopeWindow::ZoomOut);
  add(view, "Show &all", {Qt::CTRL | Qt::Key_0, Qt::Key_Home}, &ScopeWindow::ShowAll);
  add(view, "Follow &latest", {Qt::Key_End}, [this] { SetFollowing(true); });
  // The story: listed, jumped through, and a time typed.
  view->addSeparator();
  view->addAction(events_->toggleViewAction());
  add(view, "&Next event", {Qt::Key_BracketRight}, &ScopeWindow::NextEvent);
  add(view, "&Previous event", {Qt::Key_BracketLeft}, &ScopeWindow::PreviousEvent);
  add(view, "&Go to time…", {Qt::CTRL | Qt::Key_G}, &ScopeWindow::AskTime);
  // Two cursors, and the figures between them.
  view->addSeparator();
  cursors_->AddActions(*view);
  view->addAction(statistics_->toggleViewAction());
  // Which charts show, and a lane for every flag or only for those ever on.
  view->addSeparator();
  QMenu* charts = view->addMenu("&Charts");
  for (size_t c = 0; c < kCharts; ++c) {
    QAction* action =
        charts->addAction(c < kLanes.size() ? QString::fromUtf8(kLanes[c].title) : "Status flags");
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, [this, c](bool on) {
      charts_->SetChartShown(c, on);
      TickNow();
    });
    chartActions_.push_back(action);
  }
  allFlags_ = view->addAction("All status &flags");
  allFlags_->setCheckable(true);
  allFlags_->setToolTip("A lane for every status flag, not only for those that were on");
  connect(allFlags_, &QAction::toggled, this, [this](bool on) {
    charts_->SetAllFlags(on);
    TickNow();
  });
  // The menu says what is shown, also where a chart could not be hidden (the last one) or the
  // flags' row was clicked open; remembered.
  const auto showLayout = [this] {
    for (size_t c = 0; c < chartActions_.size(); ++c) {
      const QSignalBlocker quiet(chartActions_[c]);
      chartActions_[c]->setChecked(charts_->ChartShown(c));
    }
    const QSignalBlocker quiet(allFlags_);
    allFlags_->setChecked(charts_->AllFlags());
  };
  showLayout();
  connect(charts_, &Charts::LayoutChanged, this, [this, showLayout] {
    showLayout();
    SaveCharts();
  });
  for (QAction* action : chartActions_) connect(action, &QAction::toggled, this, showLayout);

  QMenu* help = menuBar()->addMenu("&Help");
  add(help, "&Keys", {Qt::Key_Question}, &ScopeWindow::ShowKeys);
  add(help, "&Manual", {QKeySequence::HelpContents}, &ScopeWindow::ShowManual);
  help->addSeparator();
  add(help, "&About Tovra-2 Scope", {}, [this] {
    auto* box = new QMessageBox(
        QMessageBox::NoIcon, "About Tovra-2 Scope",
        QString("Tovra-2 Scope %1\n\nCharts of a Tovra-2 rotary encoder's readings over time, live "
                "from the encoder or from a recording.\n\nLicence: GNU General Public License, "
                "version 3 (GPL-3). The program links QCustomPlot %2, which is under the GPL-3, "
                "so it is distributed under the GPL-3 as a whole.\n\nQt %3 (built with %4).")
            .arg(QString::fromStdString(platform::VersionText(platform::OwnFileVersion())),
                 QCUSTOMPLOT_VERSION_STR, qVersion(), QT_VERSION_STR),
        QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  });
}

QFileDialog* ScopeWindow::Ask(const QString& title, bool saving, const QStringList& filters,
                              std::function<void(const QString&)> then, const QString& filter,
                              QFileDialog::Options options) {
  if (dialog_) dialog_->close();
  auto* dialog = new QFileDialog(this, title, settings::Folder());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Gone once answered too (its answer hides it, not closes it): left hidden, it would watch
  // the folder and take the keyboard's focus when the file it chose appears there.
  connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
  dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setNameFilters(filters);
  if (!filter.isEmpty()) dialog->selectNameFilter(filter);
  if (options) dialog->setOptions(dialog->options() | options);
  if (saving) {
    // The first suffix of the filter chosen, where a name has none.
    const auto suffix = [dialog](const QString& filter) {
      const qsizetype star = filter.indexOf("*.");
      dialog->setDefaultSuffix(
          star < 0 ? QString() : filter.mid(star + 2).section(' ', 0, 0).section(')', 0, 0));
    };
    suffix(dialog->selectedNameFilter());
    connect(dialog, &QFileDialog::filterSelected, dialog, suffix);
  }
  // Records go on arriving while it shows; a choice made as the window closes is dropped.
  connect(dialog, &QFileDialog::fileSelected, this, [this, then](const QString& path) {
    if (closing_ || path.isEmpty()) return;
    settings::SetFolderOf(path);
    then(path);
  });
  dialog_ = dialog;
  dialog->open();
  return dialog;
}

void ScopeWindow::AskRecord() {
  if (Main().Recording()) {
    StopRecording();
    return;
  }
  const QString csv = "CSV (*.csv)", json = "JSON lines (*.jsonl *.json)";
  const bool lines = settings::RecordingFormat() == recording::FileFormat::kJsonLines;
  // A file there already is asked about once, by the question below, not the dialog's own.
  Ask(
      "Record to file", true, {csv, json},
      [this, json](const QString& path) {
        // A name without a suffix of either takes the filter's format.
        if (recording::FormatOfName(path) == recording::FileFormat::kUnknown && dialog_)
          settings::SetRecordingFormat(dialog_->selectedNameFilter() == json
                                           ? recording::FileFormat::kJsonLines
                                           : recording::FileFormat::kCsv);
        if (!BytesThere(path)) {
          RecordTo(path);
          return;
        }
        // Replaced or added to, as the user says; nothing until then.
        auto* box = new QMessageBox(
            QMessageBox::Question, "Record to file",
            FileNameShown(path) +
                " is there already.\n\nReplace it with the records from now on, or add them to "
                "its end?",
            QMessageBox::NoButton, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QPushButton* replace = box->addButton("Replace", QMessageBox::DestructiveRole);
        QPushButton* add = box->addButton("Add to it", QMessageBox::AcceptRole);
        box->setDefaultButton(add);
        box->setEscapeButton(box->addButton(QMessageBox::Cancel));
        connect(box, &QMessageBox::buttonClicked, this,
                [this, path, replace, add](QAbstractButton* clicked) {
                  if (closing_ || (clicked != replace && clicked != add)) return;
                  RecordTo(path, clicked == add ? Existing::kAppend : Existing::kReplace);
                });
        box->open();
      },
      lines ? json : csv, QFileDialog::DontConfirmOverwrite);
}

bool ScopeWindow::RecordTo(const QString& path, Existing existing) {
  StopRecording();
  recording::FileFormat format = recording::FormatOfName(path);
  if (format == recording::FileFormat::kUnknown)
    format = settings::RecordingFormat();
  else
    settings::SetRecordingFormat(format);
  // Several encoders into one file: JSON lines, each line with its serial number; so too where
  // every encoder is read, those plugged in later added to it.
  const bool station =
      readings_.size() > 1 || (all_ && later_ && format == recording::FileFormat::kJsonLines);
  if (const auto refused = StationRecordRefused(format, readings_.size())) return Told(refused, {});
  if (const auto problem = Main().RecordTo(path, format, existing, station))
    return Told(problem, {});
  for (size_t r = 1; r < readings_.size(); ++r) readings_[r]->RecordWith(Main().Recorded());
  const Recorder& recorder = *Main().Recording();
  record_->setText("Stop &recording");
  TickNow();
  if (!recorder.Appended().end.empty())
    statusBar()->showMessage(
        FileNameShown(path) + ": " +
            QString::fromStdString(recording::AppendingSaid(recorder.Appended(), "records")),
        10000);
  else if (recorder.Cut() > 0)
    statusBar()->showMessage(FileNameShown(path) + ": its last line was cut short: " +
                                 QLocale().toString(static_cast<qlonglong>(recorder.Cut())) +
                                 " bytes taken off; the records follow its last whole line",
                             10000);
  return true;
}

void ScopeWindow::StopRecording() {
  for (size_t r = 1; r < readings_.size(); ++r) readings_[r]->StopRecording();
  const auto stopped = Main().StopRecording();
  if (!stopped) return;
  record_->setText("&Record to file…");
  if (!stopped->whole) {
    Told("recording stopped: " + stopped->problem +
             (stopped->gone
                  ? ".\n\nThe records read since are in no file: Record to file\u2026 records "
                    "them again. Reading and the charts go on."
                  : ".\n\nThe file ends with the records written out up to a second before. "
                    "Reading and the charts go on."),
         {});
  } else {
    statusBar()->showMessage("Recorded to " + FileNameShown(stopped->path), 5000);
  }
  TickNow();
}

QString ScopeWindow::RecordingStatus() const {
  return Main().RecordingStatus();
}

bool ScopeWindow::Told(const std::optional<std::string>& problem, const QString& done) {
  if (!problem) {
    statusBar()->showMessage(done, 5000);
    return true;
  }
  const QString text = QString::fromStdString(*problem);
  const QString first = text.left(1).toUpper() + text.mid(1);
  statusBar()->showMessage(first, 10000);
  // Told where it stays in sight, and in a notice that does not hold the window up.
  if (notice_) notice_->close();
  notice_ = new QMessageBox(QMessageBox::Warning, "Tovra-2 Scope", first, QMessageBox::Ok, this);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setAttribute(Qt::WA_DeleteOnClose);
  notice_->setWindowModality(Qt::NonModal);
  notice_->show();
  TickNow();
  return false;
}

ScopeWindow* ScopeWindow::OpenRecording(const QString& path) {
  if (const auto problem = CannotRead(path)) {
    Told(problem, {});
    return nullptr;
  }
  auto* window = new ScopeWindow(static_cast<uint32_t>(spanMs_ / 1000));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->SetTolerances(Tolerances());
  window->LoadRecording(path);
  window->move(pos() + QPoint(40, 40));
  window->show();
  return window;
}

bool ScopeWindow::OpenReference(const QString& path) {
  if (const auto problem = CannotRead(path)) return Told(problem, {});
  CloseReference();
  Main().OpenReference(path);
  alignReference_->setEnabled(true);
  closeReference_->setEnabled(true);
  referenceGrown_.start();
  TickNow();
  return true;
}

void ScopeWindow::CloseReference() {
  if (!Main().ReferenceShown()) return;
  if (aligning_) aligning_->close();
  charts_->SetReference(nullptr);
  ring_->SetReference(nullptr);
  Main().CloseReference();
  alignReference_->setEnabled(false);
  closeReference_->setEnabled(false);
  if (wholeView_ && !following_) charts_->SetView(Bounds());
  TickNow();
}

void ScopeWindow::AlignReference(const Alignment& alignment) {
  Main().AlignReference(alignment);
  TickNow();
  if (wholeView_ && !following_) charts_->SetView(Bounds());
}

void ScopeWindow::PlaceReference() {
  if (!Main().PlaceReference()) return;
  tell_ = true;
  // Not drawn while it has no place.
  const std::optional<double> offset = Main().ReferenceOffsetMs();
  charts_->SetReference(offset ? &Main().ReferenceShown()->Read() : nullptr, offset.value_or(0));
  charts_->SetBounds(Bounds());
}

void ScopeWindow::ReferenceGrew(bool finished) {
  // Drawn anew a few times a second while it grows, as a recording shown is.
  if (!finished && !referenceGrown_.hasExpired(kGrowMs)) return;
  referenceGrown_.start();
  PlaceReference();
  const Reference& reference = *Main().ReferenceShown();
  if (const auto offset = Main().ReferenceOffsetMs())
    charts_->SetReference(&reference.Read(), *offset);
  ring_->SetReference(&reference.Mounting().Profile(), reference.Name());
  if (wholeView_ && !following_) {
    charts_->SetBounds(Bounds());
    charts_->SetView(Bounds());
  }
  tell_ = true;
}

std::optional<std::string> ScopeWindow::ExportRefusedHere(const QString& path) const {
  const Reference* reference = Main().ReferenceShown();
  return ExportRefused(path, {Main().LoadedPath(), reference ? reference->Path() : QString()});
}

ExportFacts ScopeWindow::Exported() const {
  return FactsOf(tabs_->currentWidget() == ring_ ? ExportedTab::kRing : ExportedTab::kTime,
                 reading_->Read(), *charts_, *ring_);
}

bool ScopeWindow::ExportPng(const QString& path) {
  if (const auto refused = ExportRefusedHere(path)) return Told(refused, {});
  const ExportFacts facts = Exported();
  QWidget& shown = facts.tab == ExportedTab::kRing ? static_cast<QWidget&>(*ring_) : *charts_;
  return Told(scope::ExportPng(shown, ExportTitle(facts), path), "Exported " + FileNameShown(path));
}

bool ScopeWindow::ExportSvg(const QString& path) {
  if (const auto refused = ExportRefusedHere(path)) return Told(refused, {});
  const ExportFacts facts = Exported();
  const bool ring = facts.tab == ExportedTab::kRing;
  QWidget& shown = ring ? static_cast<QWidget&>(*ring_) : *charts_;
  const auto render = [this, ring](QCPPainter& painter) {
    if (ring)
      ring_->Render(painter);
    else
      charts_->Render(painter);
  };
  return Told(scope::ExportSvg(shown, render, ExportTitle(facts), path),
              "Exported " + FileNameShown(path));
}

bool ScopeWindow::ExportCsv(const QString& path) {
  if (csv_)
    return Told("an export to " + FileNameShown(csv_->Path()).toStdString() +
                    " is under way: export again once it is done",
                {});
  if (const auto refused = ExportRefusedHere(path)) return Told(refused, {});
  csv_ = std::make_unique<CsvExport>(reading_->Read().Records(), charts_->View(), path);
  if (const auto problem = csv_->Start()) {
    csv_.reset();
    return Told(problem, {});
  }
  const QString name = FileNameShown(path);
  connect(csv_.get(), &CsvExport::Finished, this, [this, path, name](const QString& problem) {
    // Done with it once this signal has returned.
    csv_.release()->deleteLater();
    Told(problem.isEmpty() ? std::nullopt : std::optional(problem.toStdString()),
         "Exported " + name);
    emit CsvExported(path, problem.isEmpty());
  });
  statusBar()->showMessage("Exporting " + name + "\u2026");
  return true;
}

bool ScopeWindow::ExportStatistics(const QString& path) {
  if (const auto refused = ExportRefusedHere(path)) return Told(refused, {});
  return Told(statistics_->Export(path, reading_->FileName()), "Exported " + FileNameShown(path));
}

void ScopeWindow::ZoomIn() {
  Zoom(0.5);
}

void ScopeWindow::ZoomOut() {
  Zoom(2);
}

void ScopeWindow::Zoom(double factor) {
  if (following_) {
    spanMs_ = std::clamp(std::round(spanMs_ * factor / 1000), 1.0, 86400.0) * 1000;
  } else {
    const TimeSpan view = charts_->View();
    const double middle = (view.fromMs + view.toMs) / 2, half = view.Length() * factor / 2;
    charts_->SetView(Within({middle - half, middle + half}, Bounds()));
  }
  wholeView_ = false;
  TickNow();
}

void ScopeWindow::ShowAll() {
  SetFollowing(false);
  wholeView_ = true;  // and on as a recording read grows
  charts_->SetView(Bounds());
  TickNow();
}

void ScopeWindow::ReadLive(const LiveSource::Settings& settings) {
  statistics_->SetNow([this] { return static_cast<int64_t>(NowMs()); });
  SetFollowing(true);
  record_->setEnabled(true);
  Main().ReadLive(settings);
}

void ScopeWindow::TakeRecord(const recording::Record& read) {
  Main().TakeRecord(read);
}

void ScopeWindow::TakeEvent(const recording::Event& event) {
  Main().TakeEvent(event);
}

void ScopeWindow::ShowRecording(const QString& name, const recording::Recording& recording) {
  BeginFile(name);
  Main().TakeFile(recording);
  Main().EndFile(recording.malformed, recording.malformedLines, false);
}

void ScopeWindow::LoadRecording(const QString& path) {
  BeginFile(path);
  Main().Load(path);
  // A file without a size (a pipe): the bar says that it reads, not how far.
  progress_->setRange(0, Main().LoadSize() > 0 ? 1000 : 0);
  progress_->setValue(0);
  progress_->show();
  cancel_->show();
}

void ScopeWindow::CancelLoading() {
  Main().CancelLoading();
}

void ScopeWindow::ShowProgress(int64_t bytes) {
  if (!Main().Loading() || progress_->maximum() == 0) return;
  const int64_t size = Main().LoadSize();
  progress_->setValue(static_cast<int>(std::min<int64_t>(size, bytes) * 1000 / size));
}

void ScopeWindow::BeginFile(const QString& name) {
  Main().BeginFile(name);
  SetFollowing(false);
  wholeView_ = true;
  const TimeSpan whole = Bounds();
  charts_->SetBounds(whole);
  charts_->SetView(whole);
  grown_.start();
  TickNow();
}

void ScopeWindow::FileGrew() {
  Fed();
  // Drawn anew a few times a second while it grows.
  if (grown_.hasExpired(kGrowMs)) {
    grown_.start();
    if (wholeView_ && !following_) charts_->SetView(Bounds());
    charts_->HistoryChanged();
  }
}

void ScopeWindow::FileEnded(bool cancelled) {
  progress_->hide();
  cancel_->hide();
  // The other encoders of the file end with it.
  for (size_t r = 1; r < readings_.size(); ++r)
    if (!readings_[r]->Live()) readings_[r]->EndFile(std::nullopt, 0, cancelled);
  if (wholeView_ && !following_) {
    const TimeSpan whole = Bounds();
    charts_->SetBounds(whole);
    charts_->SetView(whole);
  }
  charts_->HistoryChanged();
  TickNow();
  emit FileShown(cancelled);
}

void ScopeWindow::SaveCharts() const {
  settings::ChartsLayout layout;
  for (size_t c = 0; c < kCharts; ++c) layout.shown.push_back(charts_->ChartShown(c));
  for (double weight : charts_->Weights()) layout.weights.push_back(weight);
  layout.allFlags = charts_->AllFlags();
  settings::SetCharts(layout);
}

void ScopeWindow::ShowRing() {
  tabs_->setCurrentWidget(ring_);
}

void ScopeWindow::SetFollowing(bool on) {
  following_ = on;
  charts_->SetKeepScales(on);
  toggle_->setText(on ? "Pause" : "Follow");
  toggle_->setToolTip(on ? "Hold the time shown; reading goes on (Space)"
                         : "Follow the latest readings (Space)");
}

QString ScopeWindow::Status() const {
  if (unshown_.empty()) return reading_->Status();
  return reading_->Status() + " \u00B7 " +
         QLocale().toString(static_cast<qulonglong>(unshown_.size())) +
         " more encoders in the file not shown (at most " + QString::number(kMostEncoders) +
         " are)";
}

void ScopeWindow::closeEvent(QCloseEvent* event) {
  // An export under way is dropped: its file stays as it was.
  csv_.reset();
  closing_ = true;
  if (dialog_) dialog_->close();
  if (tolerances_) tolerances_->close();
  if (goTo_) goTo_->close();
  if (keys_) keys_->close();
  if (manual_) manual_->close();
  settings::SetEventsShown(!events_->isHidden());
  redraw_.stop();
  CancelLoading();
  CloseReference();
  for (const auto& reading : readings_) reading->EndLive();
  StopRecording();
  settings::SetWindow(saveGeometry(), saveState());
  settings::SetSpanSeconds(static_cast<uint32_t>(spanMs_ / 1000));
  event->accept();
}

void ScopeWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  if (windowHandle())
    connect(windowHandle(), &QWindow::screenChanged, this, &ScopeWindow::FitScreen);
  // As restored (not sized since by the program): within the screen, again once it has its
  // frame.
  if (size() != restored_) return;
  FitScreen();
  QTimer::singleShot(0, this, &ScopeWindow::FitScreen);
}

void ScopeWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  if (!events_->isHidden()) fitEvents_.start();
}

void ScopeWindow::FitScreen() {
  if (!screen() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect frame = frameGeometry();
  const QRect within = settings::FrameWithin(frame, screen()->availableGeometry());
  if (within == frame) return;
  // The frame's margins about the client area as they are.
  const QRect client = geometry();
  setGeometry(within.adjusted(client.left() - frame.left(), client.top() - frame.top(),
                              client.right() - frame.right(), client.bottom() - frame.bottom()));
}

void ScopeWindow::FitEvents(bool widen) {
  if (events_->isHidden() || events_->isFloating()) return;
  const int least = events_->ColumnsWidth(kLeastTextChars);
  const int most =
      events_->ColumnsWidth(std::max(kLeastTextChars, events_->LongestText(kMostTextChars)));
  const int wanted = std::max(least, std::min(most, width() / 2));
  if (events_->width() >= wanted) return;
  const int charts = std::max(kChartsBeside, centralWidget()->minimumSizeHint().width());
  const int separator = style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent, nullptr, this);
  const int room = screen()->availableGeometry().width() - (frameGeometry().width() - width());
  if (widen && width() < charts + separator + wanted && !(windowState() & Qt::WindowMaximized))
    resize(std::min(room, charts + separator + wanted), height());
  // Once the window has its new width: the panel's, the charts keeping theirs.
  QTimer::singleShot(0, this, [this, wanted, charts, separator] {
    if (events_->isHidden() || events_->isFloating()) return;
    resizeDocks({events_}, {std::min(wanted, width() - charts - separator)}, Qt::Horizontal);
  });
}

double ScopeWindow::NowMs() const {
  return Main().NowMs();
}

double ScopeWindow::LatestMs() const {
  double latest = Main().LatestMs();
  for (const auto& reading : readings_) latest = std::max(latest, reading->LatestMs());
  return latest;
}

TimeSpan ScopeWindow::Bounds() const {
  // The first time of any encoder's.
  std::optional<double> first;
  for (const auto& reading : readings_)
    if (const auto at = reading->Read().FirstMs()) first = std::min(first.value_or(*at), *at);
  TimeSpan bounds;
  if (Main().Live()) {
    // Live: from a span before reading began, so that the latest span can always be shown and
    // a paused view never has to move; up to the clock, or the end of the page followed last,
    // so that pausing keeps the view where it is.
    bounds = scope::Bounds(first, Main().LiveSinceMs() - spanMs_, std::max(LatestMs(), pageEndMs_));
  } else {
    // A recording: from its first record or event.
    bounds = scope::Bounds(first, LatestMs() - 10 * kShortestSpanMs, LatestMs());
  }
  // The time asked for, also where nothing was read.
  if (asked_)
    bounds = {std::min(bounds.fromMs, asked_->fromMs), std::max(bounds.toMs, asked_->toMs)};
  // A reference's records where it is placed.
  if (const auto placed = Main().ReferencePlaced())
    bounds = {std::min(bounds.fromMs, placed->fromMs), std::max(bounds.toMs, placed->toMs)};
  return bounds;
}

void ScopeWindow::SetLimits(const RingLimits& limits) {
  TakeLimits(limits, false);
}

void ScopeWindow::TakeLimits(const RingLimits& limits, bool wait) {
  ring_->SetLimits(limits);
  charts_->SetLimits(limits.minSignal, limits.airGap);
  statistics_->SetLimits({limits.minSignal, limits.airGap});
  // The story shown, and jumped through, stays until the one for these limits is whole.
  for (const auto& reading : readings_)
    reading->Read().BeginLimits({limits.minSignal, limits.airGap});
  retellWait_.stop();
  retell_.stop();
  events_->SetTelling(Retelling());
  if (!Retelling()) return;
  if (wait)
    retellWait_.start(kRetellAfterMs);
  else
    TellOn();
}

void ScopeWindow::TellOn() {
  bool told = true;
  for (const auto& reading : readings_) told = reading->Read().TellOn(kRetellSlice) && told;
  if (!told) {
    if (!retell_.isActive()) retell_.start(0);
    return;
  }
  retell_.stop();
  // Told anew: the list taken again.
  events_->SetTelling(false);
  events_->Restart();
  shownEntry_.reset();
  emit StoryRetold();
}

void ScopeWindow::SetTolerances(const recording::Tolerances& tolerances) {
  ring_->SetMaxEccentricity(tolerances.maxEccentricity);
  SetLimits({tolerances.minSignal, tolerances.airGap});
}

TolerancesDialog* ScopeWindow::ShowTolerances() {
  if (!tolerances_) {
    tolerances_ = new TolerancesDialog(Tolerances(), this);
    tolerances_->setAttribute(Qt::WA_DeleteOnClose);
    connect(tolerances_, &TolerancesDialog::Changed, this,
            [this](const recording::Tolerances& tolerances) {
              // A step of a spin box, maybe one of many while an arrow is held down.
              ring_->SetMaxEccentricity(tolerances.maxEccentricity);
              TakeLimits({tolerances.minSignal, tolerances.airGap}, true);
              settings::SetTolerances(tolerances);
              TickNow();
            });
  }
  tolerances_->show();
  tolerances_->raise();
  tolerances_->activateWindow();
  return tolerances_;
}

recording::RingReport ScopeWindow::MountingReport(const recording::WorkOrder& order) const {
  return reading_->MountingReport(Tolerances(), ring_->Calibration(), order);
}

bool ScopeWindow::WriteMountingReport(const QString& path, const recording::WorkOrder& order) {
  if (const auto refused = ExportRefusedHere(path)) return Told(refused, {});
  return Told(WriteCertificate(MountingReport(order), path), "Written " + FileNameShown(path));
}

void ScopeWindow::ShowTime(TimeSpan span) {
  asked_ = span;
  wholeView_ = false;
  SetFollowing(false);
  charts_->SetBounds(Bounds());
  charts_->SetView(span);
  TickNow();
}

void ScopeWindow::ShowEntry(size_t entry, bool zoom) {
  const std::vector<recording::StoryEvent>& entries = reading_->Read().Story().Events();
  if (entry >= entries.size()) return;
  const recording::StoryEvent& shown = entries[entry];
  TimeSpan span = EntryView(shown, LatestMs());
  if (!zoom) {
    const double half = charts_->View().Length() / 2;
    span = {static_cast<double>(shown.atMs) - half, static_cast<double>(shown.atMs) + half};
  }
  SetFollowing(false);
  wholeView_ = false;
  charts_->SetView(Within(span, Bounds()));
  events_->Select(entry);
  TickNow();
  shownEntry_ = entry;
  shownView_ = charts_->View();
}

bool ScopeWindow::NextEvent() {
  return Jump(true);
}

bool ScopeWindow::PreviousEvent() {
  return Jump(false);
}

bool ScopeWindow::Jump(bool forward) {
  const TimeSpan view = charts_->View();
  const std::optional<size_t> next = NextEntry(reading_->Read().Story(), events_->Kinds(),
                                               view == shownView_ ? shownEntry_ : std::nullopt,
                                               (view.fromMs + view.toMs) / 2, forward);
  if (!next) {
    statusBar()->showMessage(
        forward ? "No later event of the kinds listed" : "No earlier event of the kinds listed",
        5000);
    return false;
  }
  ShowEntry(*next, true);
  return true;
}

GoToTime* ScopeWindow::AskTime() {
  if (!goTo_) {
    goTo_ = new GoToTime([this](const recording::TypedTime& typed) { return GoTo(typed); }, this);
    goTo_->setAttribute(Qt::WA_DeleteOnClose);
    // Gone once answered too: its answer hides it.
    connect(goTo_, &QDialog::finished, goTo_, &QObject::deleteLater);
    // The time shown, to be changed: in local time where that names it, else (a time the
    // clock comes to twice, in its second pass) in UTC.
    const TimeSpan view = charts_->View();
    const int64_t middle = recording::OwnTimeAt(
        reading_->Read().Records(), static_cast<int64_t>((view.fromMs + view.toMs) / 2));
    const int64_t second = middle - (middle % 1000 + 1000) % 1000;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(second, Qt::UTC);
    QString text = platform::LocalTime(second).toString("yyyy-MM-dd hh:mm:ss");
    if (const auto typed = recording::ParseTypedTime(text.toStdString());
        !typed || EpochMs(TypedInstant(*typed)) != second)
      text = at.toString("yyyy-MM-ddThh:mm:ssZ");
    goTo_->Field().setText(text);
  }
  goTo_->show();
  goTo_->raise();
  goTo_->activateWindow();
  goTo_->Field().setFocus();
  goTo_->Field().selectAll();
  return goTo_;
}

KeysWindow* ScopeWindow::ShowKeys() {
  if (!keys_) {
    keys_ = new KeysWindow(*this);
    keys_->setAttribute(Qt::WA_DeleteOnClose);
  }
  keys_->Refresh();
  keys_->show();
  keys_->raise();
  keys_->activateWindow();
  return keys_;
}

ManualWindow* ScopeWindow::ShowManual() {
  if (!manual_) {
    manual_ = new ManualWindow(ManualFor(QCoreApplication::applicationDirPath()), this);
    manual_->setAttribute(Qt::WA_DeleteOnClose);
  }
  manual_->show();
  manual_->raise();
  manual_->activateWindow();
  return manual_;
}

std::chrono::system_clock::time_point ScopeWindow::TypedInstant(
    const recording::TypedTime& typed) const {
  return reading_->TypedInstant(typed, Bounds());
}

std::optional<QString> ScopeWindow::GoTo(const recording::TypedTime& typed) {
  const TimeSpan bounds = Bounds();
  const std::variant<double, QString> placed = reading_->TypedOnAxis(typed, bounds);
  if (const auto* outside = std::get_if<QString>(&placed)) return *outside;
  const double at = std::get<double>(placed);
  const double half = charts_->View().Length() / 2;
  SetFollowing(false);
  wholeView_ = false;
  charts_->SetView(Within({at - half, at + half}, bounds));
  TickNow();
  return std::nullopt;
}

void ScopeWindow::TickNow() {
  tell_ = true;
  Tick();
}

void ScopeWindow::Tick() {
  if (Main().ReferenceShown()) PlaceReference();
  // Following, by pages: the axes stay still until the latest time reaches the page's end.
  // A recording followed stays at its end.
  std::optional<TimeSpan> page;
  if (following_ && Main().Live()) {
    page = Paging(charts_->View(), LatestMs(), spanMs_);
    pageEndMs_ = std::max(pageEndMs_, page->toMs);
  }
  const TimeSpan bounds = Bounds();
  if (following_ && !Main().Live()) page = Within(scope::Following(bounds.toMs, spanMs_), bounds);
  charts_->SetBounds(bounds);
  if (page && *page != charts_->View()) charts_->SetView(*page);
  charts_->Refresh();
  events_->Update();
  // A station's list, told anew about once a second; the names it learnt in the legend.
  if ((readings_.size() > 1 || later_) &&
      (!listed_.isValid() || listed_.hasExpired(1000) || tell_)) {
    listed_.start();
    encoders_->Update(Tolerances(), NowMs());
    ShowEncoders();
  }
  // The status line, laid out anew at each change, at most twice a second for its counts.
  if (!told_.isValid() || told_.hasExpired(500) || tell_) {
    tell_ = false;
    told_.start();
    const QString text = Status();
    if (text != status_->text()) status_->setText(text);
    // Each port not used and why, in full: plain text made rich (a name may look like markup).
    const QString ports = QString::fromStdString(PortsNotUsedText(reading_->From()));
    const QString tip = ports.isEmpty() ? QString() : Qt::convertFromPlainText(ports);
    if (tip != status_->toolTip()) status_->setToolTip(tip);
    const QString recordingText = RecordingStatus();
    if (recordingText != recordingStatus_->text()) recordingStatus_->setText(recordingText);
  }
  // Nothing came in: looked at again less often until something does.
  if (!fed_ && !Loading() && redraw_.isActive() && redraw_.interval() != kIdleRedrawMs)
    redraw_.setInterval(kIdleRedrawMs);
  fed_ = false;
}

void ScopeWindow::Fed() {
  fed_ = true;
  if (redraw_.isActive() && redraw_.interval() != kRedrawMs) redraw_.start(kRedrawMs);
}

}  // namespace scope
