#include "scope/scope_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <chrono>
#include <cmath>

#include "scope/charts.h"

namespace scope {

ScopeWindow::ScopeWindow(uint32_t spanSeconds, QWidget* parent)
    : QMainWindow(parent),
      spanMs_(spanSeconds * 1000.0),
      charts_(new Charts(history_, this)),
      ring_(new RingView(this)),
      tabs_(new QTabWidget(this)),
      toggle_(new QAction(this)),
      status_(new QLabel(this)) {
  setWindowTitle("Tovra-2 Scope");
  resize(960, 720);
  tabs_->addTab(charts_, "Time");
  tabs_->addTab(ring_, "Ring");
  tabs_->setDocumentMode(true);
  setCentralWidget(tabs_);
  charts_->setFocusPolicy(Qt::StrongFocus);

  toggle_->setShortcut(Qt::Key_Space);
  toggle_->setShortcutContext(Qt::WindowShortcut);
  connect(toggle_, &QAction::triggered, this, [this] { SetFollowing(!following_); });
  auto* tools = addToolBar("Time");
  tools->setMovable(false);
  tools->addAction(toggle_);
  for (QToolButton* button : tools->findChildren<QToolButton*>())
    button->setFocusPolicy(Qt::NoFocus);

  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  statusBar()->addWidget(status_, 1);
  SetFollowing(true);

  // A zoom or a drag: the time stays where the user takes it.
  connect(charts_, &Charts::Handled, this, [this] { SetFollowing(false); });

  redraw_.setTimerType(Qt::CoarseTimer);
  connect(&redraw_, &QTimer::timeout, this, &ScopeWindow::Tick);
  redraw_.start(kRedrawMs);
  Tick();
}

ScopeWindow::~ScopeWindow() {
  // The worker ends before the history it hands records to.
  live_.reset();
}

void ScopeWindow::ReadLive(const LiveSource::Settings& settings) {
  live_ = std::make_unique<LiveSource>(settings);
  connect(live_.get(), &LiveSource::RecordRead, this, [this](const recording::Record& record) {
    const auto at = static_cast<double>(history_.Add(record));
    ring_->Add(record);
    const TimeSpan view = charts_->View();
    if (following_ || (at >= view.fromMs && at <= view.toMs)) charts_->HistoryChanged();
  });
  connect(live_.get(), &LiveSource::EventHappened, this, [this](const recording::Event& event) {
    history_.Add(event);
    source_.nothingFoundOn.reset();
    charts_->HistoryChanged();
  });
  connect(live_.get(), &LiveSource::CalibrationRead, ring_, &RingView::SetCalibration);
  connect(live_.get(), &LiveSource::NothingFound, this,
          [this](int ports, const QStringList& problems) {
            source_.nothingFoundOn = ports;
            source_.problem = problems.isEmpty() ? std::string() : problems.front().toStdString();
          });
  SetFollowing(true);
  liveSinceMs_ = NowMs();
  live_->Start();
}

void ScopeWindow::ShowRecording(const QString& name, const recording::Recording& recording) {
  history_.Load(recording);
  for (const recording::Record& record : recording.records) ring_->Add(record);
  source_.file = QFileInfo(name).fileName().toStdString();
  if (source_.file.empty()) source_.file = name.toStdString();
  source_.malformed = recording.malformed;
  SetFollowing(false);
  const TimeSpan whole = Bounds();
  charts_->SetBounds(whole);
  charts_->SetView(whole);
  charts_->HistoryChanged();
  Tick();
}

void ScopeWindow::ShowRing() {
  tabs_->setCurrentWidget(ring_);
}

void ScopeWindow::SetFollowing(bool on) {
  following_ = on;
  toggle_->setText(on ? "Pause" : "Follow");
  toggle_->setToolTip(on ? "Hold the time shown; reading goes on (Space)"
                         : "Follow the latest readings (Space)");
}

QString ScopeWindow::Status() const {
  return QString::fromStdString(StatusText(history_, source_));
}

void ScopeWindow::closeEvent(QCloseEvent* event) {
  redraw_.stop();
  if (live_) live_->Stop();
  event->accept();
}

double ScopeWindow::NowMs() const {
  return static_cast<double>(EpochMs(std::chrono::system_clock::now()));
}

TimeSpan ScopeWindow::Bounds() const {
  // Live: up to the clock, and from a span before reading began, so that the latest span can
  // always be shown and a paused view never has to move.
  if (live_) return scope::Bounds(history_.FirstMs(), liveSinceMs_ - spanMs_, NowMs());
  // A recording: from its first to its last record or event.
  const double last = history_.LastMs().value_or(NowMs());
  return scope::Bounds(history_.FirstMs(), last - 10 * kShortestSpanMs, last);
}

void ScopeWindow::Tick() {
  const TimeSpan bounds = Bounds();
  charts_->SetBounds(bounds);
  if (following_) {
    const TimeSpan want = Within(scope::Following(bounds.toMs, spanMs_), bounds);
    const TimeSpan view = charts_->View();
    // On by a pixel column at least: no redraw for a move that shows nothing new.
    const double column = want.Length() / charts_->Columns();
    if (std::abs(want.toMs - view.toMs) >= column || want.Length() != view.Length())
      charts_->SetView(want);
  }
  charts_->Refresh();
  const QString text = Status();
  if (text != status_->text()) status_->setText(text);
}

}  // namespace scope
