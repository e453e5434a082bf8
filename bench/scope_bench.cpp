// Figures, not pass/fail, of tovra2-scope's charts, each beside its goal:
// - how soon a record is on the screen, and how often the charts are redrawn: the window fed a
//   record every 10 ms (ScopeWindow::TakeRecord, as its live source does) at its first size and
//   at 1920x1080, and the real window reading the simulator every 10 ms;
// - a day of records at 10 ms held: memory, the whole day's redraw beside QCustomPlot's own
//   adaptive sampling of the same points, zooms anywhere in it, at the charts' size in a window
//   of 960x720 and of 1920x1080;
// - opening a recording of 1 M records as tovra2-cli writes it.
// Times are wall clock; beside a redraw's, the processor time of the thread that drew, which
// depends less on what else the machine runs. The machine's load average is printed beside
// each set of figures. The same source builds against a scope without Charts::PaintedUpToMs
// (an older one, for figures side by side): its rows then say so.
//
// Usage: scope_bench [RECORDS [PART...]]   on an X display of 2048x1200 (bench/run scope)
//   RECORDS  held for the day's figures (8640000: 24 h at 10 ms)
//   PART     fed, live, open, day (all of them)
#include <qcustomplot.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/recording/format.h"
#include "core/recording/reader.h"
#include "day_readings.h"
#include "figures.h"
#include "scope/reading/history.h"
#include "scope/scope_window.h"
#include "scope/time/charts.h"
#include "scope/time/time_view.h"
#include "sim/pty_host.h"
#include "sim/registration.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double NowMs() {
  return static_cast<double>(scope::EpochMs(std::chrono::system_clock::now()));
}

// "median, 95th percentile, worst" in ms.
struct Spread {
  double median = -1, p95 = -1, worst = -1;
  size_t count = 0;
  explicit Spread(std::vector<double> v) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    median = v[v.size() / 2];
    p95 = v[(v.size() * 95 + 99) / 100 - 1];
    worst = v.back();
    count = v.size();
  }
  std::string Ms() const {
    if (count == 0) return "none";
    return Text("%.1f ms, %.1f ms, %.1f ms", median, p95, worst);
  }
};

// This thread's processor time, in ms: what a redraw costs, whatever else the machine runs.
double CpuMs(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}
double ThreadMs() {
  return CpuMs(CLOCK_THREAD_CPUTIME_ID);
}

// Times of something done again and again: wall clock and this thread's processor time; beside
// them the whole process's (Qt's painting may hand large areas to threads of its own).
class Times {
 public:
  void Start() {
    wallStart_ = Clock::now();
    processorStart_ = ThreadMs();
    allStart_ = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
  }
  void Stop() {
    processor_.push_back(ThreadMs() - processorStart_);
    all_.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - allStart_);
    wall_.push_back(Ms(Clock::now() - wallStart_));
  }
  template <typename What>
  void Time(What what) {
    Start();
    what();
    Stop();
  }
  Spread Wall() const { return Spread(wall_); }
  Spread Processor() const { return Spread(processor_); }
  // "median, 95th, worst (processor: median, 95th, worst; all threads: median)".
  std::string Text() const {
    return Wall().Ms() + " (processor: " + Processor().Ms() +
           ::Text("; all threads: %.1f ms)", Spread(all_).median);
  }

 private:
  std::vector<double> wall_, processor_, all_;
  Clock::time_point wallStart_;
  double processorStart_ = 0, allStart_ = 0;
};

void Row(const std::string& figure, const std::string& goal, const std::string& measured,
         std::optional<bool> met = std::nullopt) {
  std::printf("| %s | %s | %s | %s |\n", figure.c_str(), goal.c_str(), measured.c_str(),
              met ? (*met ? "met" : "MISSED") : "");
  std::fflush(stdout);
}

void LoadRow() {
  Row("machine's load average (1, 5, 15 min)", "", Load());
}

// Watches the whole program's events: a paint of the charts (any of their widgets) and the
// top-level window's update (its paint put on the screen), delivered here so that the moment
// after them is known; also the events `take` chooses, handed to `after` once delivered.
class Watch : public QObject {
 public:
  explicit Watch(QWidget* charts) : charts_(charts) { qApp->installEventFilter(this); }
  ~Watch() override { qApp->removeEventFilter(this); }
  // As the charts paint.
  std::function<void()> onPaint;
  // After the charts' pixels went to the screen.
  std::function<void()> onScreen;
  // After any paint of the window went to the screen.
  std::function<void()> onUpdate;
  std::function<bool(QObject*, QEvent*)> take;
  std::function<void(QObject*, QEvent*)> after;
  // The charts' paints put on the screen so far.
  int shown = 0;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && object->isWidgetType() &&
        (object == charts_ || charts_->isAncestorOf(static_cast<QWidget*>(object)))) {
      if (onPaint) onPaint();
      object->event(event);
      painted_ = true;
      if (updating_ == 0) Painted();
      return true;
    }
    QWidget* top = charts_->window();
    if (event->type() == QEvent::UpdateRequest &&
        (object == top || object == top->windowHandle())) {
      ++updating_;
      object->event(event);
      if (--updating_ == 0) Painted();
      return true;
    }
    if (take && take(object, event)) {
      object->event(event);
      after(object, event);
      return true;
    }
    return false;
  }

 private:
  void Painted() {
    if (painted_) {
      ++shown;
      if (onScreen) onScreen();
    }
    painted_ = false;
    if (onUpdate) onUpdate();
  }
  QWidget* charts_;
  bool painted_ = false;
  int updating_ = 0;
};

// The charts' own account of the latest record on the screen; none in a scope without it.
template <typename C>
std::optional<double> PaintedUpTo([[maybe_unused]] const C& charts) {
  if constexpr (requires { charts.PaintedUpToMs(); })
    return charts.PaintedUpToMs();
  else
    return std::nullopt;
}

// Each record's time from its arrival to the moment the charts say its pixels are on the
// screen (Charts::PaintedUpToMs), looked at as each of the window's updates ends.
struct PaintedLag {
  std::vector<std::pair<double, Clock::time_point>> arrived;  // each record's time, its arrival
  size_t next = 0;          // the first record not yet on the screen
  size_t firstCounted = 0;  // records before are not counted (the start)
  std::vector<double> ms;
  bool known = true;  // the charts tell

  void Arrived(double recordMs) { arrived.emplace_back(recordMs, Clock::now()); }
  template <typename C>
  void Look(const C& charts) {
    const std::optional<double> upTo = PaintedUpTo(charts);
    known = upTo.has_value();
    if (!upTo) return;
    const auto now = Clock::now();
    for (; next < arrived.size() && arrived[next].first <= *upTo; ++next)
      if (next >= firstCounted) ms.push_back(Ms(now - arrived[next].second));
  }
  void Report(const std::string& what) const {
    const Spread lag(ms);
    const size_t counted = arrived.size() > firstCounted ? arrived.size() - firstCounted : 0;
    const std::string figure =
        what + ": a record's arrival to its pixels (Charts::PaintedUpToMs), median, 95th, worst";
    if (!known) {
      Row(figure, "≤ 50 ms", "not in this build");
      return;
    }
    Row(figure, "≤ 50 ms",
        lag.Ms() + " (" + std::to_string(lag.count) + " of " + std::to_string(counted) + ")",
        lag.count > 0 && lag.count + 5 >= counted && lag.worst <= 50);
  }
};

// Each record's time from being appended to its pixels on the screen, seen from outside: a
// record taken before a redraw tick of the window is drawn by the charts' next paint, which is on
// the screen once the window's update ends. The paints counted.
struct Arrivals {
  std::vector<Clock::time_point> at;  // of each record appended
  size_t refreshed = 0;               // records held at the last redraw tick
  size_t painting = 0;                // records held at the tick before the last paint
  size_t toScreen = 0;                // the first record not yet shown
  std::vector<double> screenMs;
  size_t firstCounted = 0;  // records before are not counted (the start)
  int shownFrom = 0;        // the watch's paints shown, at countFrom
  std::optional<Clock::time_point> countFrom;
  double processorFrom = 0;  // this thread's, at countFrom

  void StartCounting(const Watch& watch) {
    countFrom = Clock::now();
    processorFrom = ThreadMs();
    shownFrom = watch.shown;
  }

  void Connect(Watch& watch) {
    watch.onPaint = [this] { painting = refreshed; };
    watch.onScreen = [this] {
      const auto now = Clock::now();
      for (; toScreen < painting; ++toScreen)
        if (toScreen >= firstCounted) screenMs.push_back(Ms(now - at[toScreen]));
    };
  }
  // Once the paints have ended.
  void Report(const std::string& what, const Watch& watch) {
    const double seconds = Ms(Clock::now() - *countFrom) / 1000;
    const double processor = ThreadMs() - processorFrom;
    const double recordSeconds = Ms(at.back() - at[firstCounted]) / 1000;
    const int paints = watch.shown - shownFrom;
    const Spread screen(screenMs);
    Row(what + ": a record's arrival to the charts' next paint on the screen, median, 95th, worst",
        "≤ 50 ms", screen.Ms() + " (of " + std::to_string(screen.count) + ")",
        screen.count > 0 && screen.worst <= 50);
    const double rate = paints / seconds;
    Row(what + ": the charts' paints a second (records a second)", "≤ 30, not one a record",
        Text("%.1f (%.1f)", rate,
             static_cast<double>(at.size() - 1 - firstCounted) / recordSeconds),
        rate <= 1.1 * 1000 / scope::kRedrawMs);
    Row(what + ": the window's thread, processor time a second (a paint)", "",
        Text("%.1f %% of a core (%.2f ms)", processor / seconds / 10,
             paints > 0 ? processor / paints : 0.0));
  }
};

// Processes events until `done`, 10 s at most.
void Until(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10'000)
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// The window reading live and following the latest minute, at `size`, fed a record every 10 ms
// as its live source feeds it (ScopeWindow::TakeRecord) after a minute of them, its own source
// looking for a port that is not there: from each call to the record's pixels on the screen, as
// the charts tell it and as seen from outside (the charts' paint after the window's redraw tick,
// then the window's update).
void Fed(QSize size, int records) {
  RuntimeFolder folder;  // no port of that name in it
  scope::ScopeWindow window(60);
  window.resize(size);
  window.ReadLive({"bench-absent", 921600, 10});
  Readings readings;
  // A minute before, at once: the view full.
  const auto start = static_cast<int64_t>(NowMs());
  for (int64_t t = start - 60'000; t < start; t += 10) window.TakeRecord(readings.Next(t));
  window.show();
  Until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
  scope::Charts& charts = window.Chart();
  const std::string what =
      Text("the window at %.0fx%.0f (charts ", window.width(), window.height()) +
      Text("%.0fx%.0f, %.0f columns) fed every 10 ms", charts.width(), charts.height(),
           charts.Columns());

  Watch watch(&charts);
  Arrivals arrivals;
  arrivals.Connect(watch);
  PaintedLag lag;
  watch.onUpdate = [&] { lag.Look(charts); };
  constexpr int kStart = 100;  // records before counting
  arrivals.firstCounted = lag.firstCounted = kStart;
  // The window's redraw tick: what the charts hold is drawn next.
  watch.take = [&](QObject* object, QEvent* event) {
    const auto* timer = qobject_cast<QTimer*>(object);
    return event->type() == QEvent::Timer && timer && timer->interval() == scope::kRedrawMs;
  };
  watch.after = [&](QObject*, QEvent*) { arrivals.refreshed = arrivals.at.size(); };

  QTimer feed;
  feed.setTimerType(Qt::PreciseTimer);
  int64_t lastMs = start - 10;
  QObject::connect(&feed, &QTimer::timeout, [&] {
    lag.Look(charts);
    // Every record its own millisecond, however late the timer.
    const int64_t at = std::max(lastMs + 1, static_cast<int64_t>(NowMs()));
    lastMs = at;
    const recording::Record record = readings.Next(at);
    lag.Arrived(static_cast<double>(at));
    arrivals.at.push_back(Clock::now());
    if (arrivals.at.size() == kStart) arrivals.StartCounting(watch);
    window.TakeRecord(record);
    if (arrivals.at.size() == static_cast<size_t>(kStart + records)) {
      feed.stop();
      QTimer::singleShot(300, qApp, &QCoreApplication::quit);
    }
  });
  feed.start(10);
  QApplication::exec();
  lag.Look(charts);
  watch.take = nullptr;
  lag.Report(what);
  arrivals.Report(what, watch);
  window.close();
}

// The real window reading the simulator (in this process, on a pseudo-terminal) every 10 ms:
// a record counts as appended once the window took it from the reading thread.
void Live(int records) {
  RuntimeFolder folder;
  sim::EncoderConfig turning;
  sim::PtyHost encoder(turning, 921600);
  encoder.SetWireTime(true);
  std::string error;
  if (!folder.Ok() || !encoder.Start(&error) ||
      sim::RegisterVirtualPort("bench0", encoder.SlavePath(), &error).empty()) {
    std::fprintf(stderr, "scope_bench: no simulator: %s\n", error.c_str());
    return;
  }
  scope::ScopeWindow window(60);
  window.show();
  Watch watch(&window.Chart());
  Arrivals arrivals;
  arrivals.Connect(watch);
  PaintedLag lag;
  watch.onUpdate = [&] { lag.Look(window.Chart()); };
  constexpr int kStart = 30;
  arrivals.firstCounted = lag.firstCounted = kStart;
  uint32_t pollsFrom = 0, pollsTo = 0;  // the simulator's clock
  watch.take = [&](QObject* object, QEvent* event) {
    if (event->type() == QEvent::MetaCall) return object == &window;
    const auto* timer = qobject_cast<QTimer*>(object);
    return event->type() == QEvent::Timer && timer && timer->interval() == scope::kRedrawMs;
  };
  watch.after = [&](QObject* object, QEvent* event) {
    if (object == &window && event->type() == QEvent::MetaCall) {
      const size_t held = window.Read().Records().Count();
      if (held <= arrivals.at.size()) return;
      arrivals.at.push_back(Clock::now());
      lag.Arrived(window.Read().LastMs().value_or(0));
      if (held == kStart) {
        arrivals.StartCounting(watch);
        pollsFrom = encoder.Elapsed();
      }
      if (held == static_cast<size_t>(kStart + records)) {
        pollsTo = encoder.Elapsed();
        QTimer::singleShot(200, qApp, &QCoreApplication::quit);
      }
    } else {
      // The window's redraw tick: what the charts hold is drawn next.
      arrivals.refreshed = window.Read().Records().Count();
    }
  };
  window.ReadLive({"bench0", 921600, 10});
  QTimer giveUp;  // no encoder found
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, qApp, &QCoreApplication::quit);
  giveUp.start(120'000);
  QApplication::exec();
  watch.take = nullptr;
  window.close();
  if (arrivals.at.size() < kStart + static_cast<size_t>(records)) {
    std::fprintf(stderr, "scope_bench: the window read %zu records\n", arrivals.at.size());
    return;
  }
  const std::string what = "the window reading the simulator every 10 ms (921600 baud)";
  lag.Report(what);
  arrivals.Report(what, watch);
  const size_t polls = PollsSince(encoder, pollsFrom) - PollsSince(encoder, pollsTo);
  Row("the window reading the simulator: poll requests a second", "",
      Text("%.1f", static_cast<double>(polls) * 1000 / (pollsTo - pollsFrom)));
}

// Resizes `widget` until `columns` (its chart's pixel columns, as last drawn) is `wanted`.
void Widen(QWidget& widget, const std::function<int()>& columns, int wanted) {
  for (int i = 0; i < 5 && columns() != wanted; ++i) {
    widget.resize(widget.width() + wanted - columns(), widget.height());
    QApplication::processEvents();
  }
}

// Opening a recording as tovra2-scope FILE does, its page cache warm.
void Open(int64_t records) {
  QTemporaryDir dir;
  const QString path = dir.filePath("recording.csv");
  if (!dir.isValid() || !WriteCsv(path, records)) {
    std::fprintf(stderr, "scope_bench: cannot write in %s\n", qPrintable(dir.path()));
    return;
  }
  recording::ReadRecording(path);
  std::vector<double> read, load, both, shown;
  size_t held = 0;
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    const recording::Recording recording = recording::ReadRecording(path);
    const auto t1 = Clock::now();
    scope::History history;
    history.Load(recording);
    const auto t2 = Clock::now();
    read.push_back(Ms(t1 - t0));
    load.push_back(Ms(t2 - t1));
    both.push_back(Ms(t2 - t0));
    held = history.Records().Count();
  }
  for (int round = 0; round < 3; ++round) {
    const auto t0 = Clock::now();
    scope::ScopeWindow window(60);
    Watch watch(&window.Chart());
    bool onScreen = false;
    watch.onScreen = [&] { onScreen = true; };
    window.ShowRecording(path, recording::ReadRecording(path));
    window.show();
    Until([&] { return onScreen; });
    shown.push_back(Ms(Clock::now() - t0));
    window.close();
  }
  const std::string size = Text("%.0f MB", static_cast<double>(QFile(path).size()) / 1e6);
  const std::string of =
      std::to_string(records) + "-record CSV (" + size + "), median, 95th, worst of 3";
  const Spread total(both);
  Row("opening a " + of + ": ReadRecording + History::Load", "≤ 2 s",
      total.Ms() + " (" + std::to_string(held) + " records held)", total.worst <= 2000);
  Row("  of which ReadRecording", "", Spread(read).Ms());
  Row("  of which History::Load", "", Spread(load).Ms());
  Row("the same with the window: read, shown whole, to its first pixels on the screen", "",
      Spread(shown).Ms());
}

// QCustomPlot's own way with the same data: the five series stacked as the charts stack them,
// a graph each holding every point, sampled as it draws (adaptive sampling, its default).
class Plain {
 public:
  Plain(int64_t records, int64_t start, QSize size) {
    plot_.resize(size);
    plot_.plotLayout()->clear();
    auto* margins = new QCPMarginGroup(&plot_);
    QVector<QCPGraphData> points[5];
    for (auto& p : points) p.resize(static_cast<qsizetype>(records));
    Readings readings;
    for (int64_t i = 0; i < records; ++i) {
      const recording::Record r = readings.Next(0);
      const double s = static_cast<double>(start + i * 10) / 1000;
      const double nan = std::nan("");
      points[0][i] = {s, static_cast<double>(r.degrees)};
      points[1][i] = {s, r.speed ? static_cast<double>(*r.speed) : nan};
      points[2][i] = {s, static_cast<double>(r.temperature)};
      points[3][i] = {s, static_cast<double>(r.signalLevel)};
      points[4][i] = {s, static_cast<double>(r.airGap)};
    }
    for (int row = 0; row < 5; ++row) {
      auto* rect = new QCPAxisRect(&plot_);
      plot_.plotLayout()->addElement(row, 0, rect);
      rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
      auto* graph = new QCPGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
      graph->setAdaptiveSampling(true);
      graph->data()->set(points[row], true);
      points[row] = {};
      graphs_.push_back(graph);
      graph->rescaleAxes();
    }
    plot_.show();
  }
  QCustomPlot& Plot() { return plot_; }
  QCPAxisRect* Rect(int row) { return plot_.axisRect(row); }
  void SetAntialiased(bool on) {
    for (QCPGraph* graph : graphs_) graph->setAntialiased(on);
  }
  void Show(double fromMs, double toMs) {
    for (QCPGraph* graph : graphs_) graph->keyAxis()->setRange(fromMs / 1000, toMs / 1000);
  }
  Times Redraws(int n) {
    Times times;
    for (int i = 0; i < n; ++i) {
      times.Time([&] { plot_.replot(QCustomPlot::rpImmediateRefresh); });
      QApplication::processEvents();
    }
    return times;
  }

 private:
  QCustomPlot plot_;
  std::vector<QCPGraph*> graphs_;
};

// The charts' size in the window at `size`, as laid out.
QSize ChartsIn(QSize size) {
  scope::ScopeWindow window(60);
  window.resize(size);
  window.show();
  Until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
  QApplication::processEvents();
  const QSize charts = window.Chart().size();
  window.close();
  return charts;
}

// A day of records at 10 ms held: memory; the whole day's redraw and zooms at the charts' size in
// the window at its first size (960x720) and at 1920x1080, beside QCustomPlot's own way with the
// same five series at the same widths.
void Day(int64_t records) {
  const QSize windows[] = {{960, 720}, {1920, 1080}};
  std::vector<QSize> sizes;
  for (const QSize window : windows) sizes.push_back(ChartsIn(window));
  const double residentBefore = StatusMb("VmRSS");
  auto history = std::make_unique<scope::History>();
  const int64_t start = 1'700'000'000'000;
  Readings readings;
  const auto appendStart = Clock::now();
  for (int64_t i = 0; i < records; ++i) history->Add(readings.Next(start + i * 10));
  const double appendMs = Ms(Clock::now() - appendStart);
  const double residentHeld = StatusMb("VmRSS");

  scope::Charts charts(*history);
  charts.resize(sizes.front());
  charts.show();
  const scope::TimeSpan whole{*history->FirstMs(), *history->LastMs() + 1};
  charts.SetBounds(whole);
  charts.SetView(whole);
  charts.Refresh();
  Until([&] { return charts.isVisible(); });
  charts.Refresh();
  QApplication::processEvents();
  const double resident = StatusMb("VmRSS");

  Row("records held", "",
      std::to_string(records) + " (" + Text("%.1f h", static_cast<double>(records) / 360'000) +
          " at 10 ms), " +
          Text("%.0f ns an append", appendMs * 1e6 / static_cast<double>(records)));
  Row("resident memory (VmRSS), the charts drawing them", "≤ 400 MB",
      Text("%.0f MB (%.0f MB before the records, %.0f MB once held)", resident, residentBefore,
           residentHeld),
      resident <= 400);
  Row("  the store's own bytes", "",
      Text("%.0f MB, %.1f bytes a record", static_cast<double>(history->Records().Bytes()) / 1e6,
           static_cast<double>(history->Records().Bytes()) / static_cast<double>(records)));

  // The charts' columns computed (Charts::Refresh), then drawn and put on the screen as the
  // event loop goes on: the replot Refresh queued, the paints, the window's update.
  Watch watch(&charts);
  int unpainted = 0;  // redraws whose paint did not come
  auto redraw = [&](Times& feed, Times& paint, Times& total) {
    const int shown = watch.shown;
    total.Start();
    feed.Time([&] { charts.Refresh(); });
    paint.Time([&] {
      for (int i = 0; i < 4; ++i) QApplication::processEvents();
    });
    total.Stop();
    if (watch.shown == shown) ++unpainted;
  };
  Plain plain(records, start, charts.size());
  Until([&] { return plain.Plot().isVisible(); });
  plain.Plot().replot();
  plain.SetAntialiased(false);  // as the charts draw, and faster

  // The first window's charts, and a large window's.
  for (size_t w = 0; w < sizes.size(); ++w) {
    charts.resize(sizes[w]);
    plain.Plot().resize(sizes[w]);
    charts.SetView(whole);
    charts.Refresh();
    Until([&] { return charts.Columns() > 1; });
    QApplication::processEvents();
    Widen(
        plain.Plot(), [&] { return plain.Rect(0)->width(); }, charts.Columns());
    const std::string at =
        Text("the window at %.0fx%.0f: ", windows[w].width(), windows[w].height()) +
        std::to_string(charts.Columns()) + " columns (the charts " +
        std::to_string(charts.width()) + "x" + std::to_string(charts.height()) + " px)";
    // Every column anew each time, whatever the charts keep of the last redraw: a pixel
    // narrower and back again in turn, as when the window is resized.
    Times feed, replot, total;
    for (int i = 0; i < 50; ++i) {
      charts.resize(sizes[w].width() - (i % 2 == 0 ? 1 : 0), sizes[w].height());
      redraw(feed, replot, total);
    }
    charts.resize(sizes[w]);
    plain.Show(whole.fromMs, whole.toMs);
    const Times plainWhole = plain.Redraws(10);

    Row("whole-day redraw of the five charts and the flags, " + at + ": median, 95th, worst of 50",
        "≤ 16 ms", total.Text(), total.Wall().worst <= 16);
    Row("  of which the envelopes fed (Charts::Refresh)", "", feed.Text());
    Row("  of which the paint, to the screen (the events until none is left)", "", replot.Text());
    Row("QCustomPlot, the five series of every record as five graphs, adaptive sampling, not "
        "antialiased: median, 95th, worst of 10",
        "", plainWhole.Text());
    const double ours = total.Wall().median, theirs = plainWhole.Wall().median;
    Row("whole-day redraw against QCustomPlot's, medians", "≤ 1/4",
        Text("1/%.1f (%.1f ms against %.1f ms)", theirs / ours, ours, theirs) +
            Text(" (processor: 1/%.1f)", plainWhole.Processor().median / total.Processor().median),
        ours * 4 <= theirs);

    // Zooms from a second to the whole day, anywhere in it.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> logWidth(std::log(1000.0), std::log(whole.Length()));
    Times zoomFeed, zoomReplot, zoomTotal, plainZoom;
    for (int i = 0; i < 100; ++i) {
      const double width = std::exp(logWidth(random));
      const double from =
          std::uniform_real_distribution<double>(whole.fromMs, whole.toMs - width)(random);
      charts.SetView({from, from + width});
      redraw(zoomFeed, zoomReplot, zoomTotal);
      if (i % 10 != 0) continue;
      plain.Show(from, from + width);
      plainZoom.Time([&] { plain.Plot().replot(QCustomPlot::rpImmediateRefresh); });
      QApplication::processEvents();
    }
    Row("random zooms of 1 s to 24 h, redraw of the five charts and the flags, " + at +
            ": median, 95th, worst of 100",
        "≤ 16 ms", zoomTotal.Text(), zoomTotal.Wall().worst <= 16);
    Row("  of which the envelopes fed", "", zoomFeed.Text());
    Row("  of which the paint", "", zoomReplot.Text());
    Row("  QCustomPlot's five graphs at a tenth of the same zooms", "", plainZoom.Text());
  }
  Row("peak resident memory (VmHWM), with QCustomPlot's graphs of every point beside", "",
      Text("%.0f MB", StatusMb("VmHWM")));
  if (unpainted > 0) Row("redraws without a paint of the charts", "0", std::to_string(unpainted));
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t records = argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 8'640'000;
  QApplication application(argc, argv);
  auto wanted = [&](const char* part) {
    if (argc <= 2) return true;
    for (int i = 2; i < argc; ++i)
      if (std::string(argv[i]) == part) return true;
    return false;
  };
  std::printf("| figure | goal | measured | |\n|---|---|---|---|\n");
  LoadRow();
  const std::pair<const char*, std::function<void()>> parts[] = {
      {"fed",
       [] {
         Fed({960, 720}, 1000);
         Fed({1920, 1080}, 1000);
       }},
      {"live", [] { Live(200); }},
      {"open", [] { Open(1'000'000); }},
      {"day", [&] { Day(records); }},
  };
  for (const auto& [name, run] : parts) {
    if (!wanted(name)) continue;
    run();
    LoadRow();
  }
  return 0;
}
