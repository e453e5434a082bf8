// Figures, not pass/fail: a day's recording (24 h of polls every 10 ms, as tovra2-cli writes
// it) opened in tovra2-scope's window as `tovra2-scope FILE` and File > Open do, read on a
// worker thread into the store while the window goes on, beside the way before it (the file
// read whole into records on the window's thread, then copied into the store):
// - the peak resident memory of the process (VmHWM) beside the store's own bytes;
// - the time to open it whole, and until its first records are in the charts;
// - the longest the window's event loop went without a turn meanwhile.
// Each way runs in a process of its own (the peak is the process's), offscreen, the file in the
// page cache. Times are wall clock; the machine's load average is printed beside them.
//
// Usage: open_bench [RECORDS]        (8640000: 24 h at 10 ms)
//        open_bench new|old FILE     one way, in this process (as the first runs them)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/recording/format.h"
#include "core/recording/reader.h"
#include "day_readings.h"
#include "figures.h"
#include "loop_turns.h"
#include "scope/reading/history.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"

namespace {

// A window shown and laid out, as the program's first.
void Shown(scope::ScopeWindow& window) {
  window.show();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

int OpenNew(const QString& path) {
  scope::ScopeWindow window(60);
  Shown(window);
  const double before = StatusMb("VmHWM");
  Turns turns;
  QElapsedTimer t;
  double first = -1;
  bool done = false;
  QObject::connect(&window, &scope::ScopeWindow::FileShown, [&] { done = true; });
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (first < 0 && window.Read().Records().Count() > 0) first = t.nsecsElapsed() / 1e6;
  });
  watch.start(1);
  t.start();
  window.LoadRecording(path);
  while (!done) QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  const double total = t.nsecsElapsed() / 1e6;
  const double peak = StatusMb("VmHWM");
  const double store = static_cast<double>(window.Read().Records().Bytes()) / 1e6;
  const size_t held = window.Read().Records().Count();
  FigureRow("read on a worker thread into the store (LoadRecording): open to the last record held",
            Text("%.0f ms (%.0f records held)", total, static_cast<double>(held)));
  FigureRow("  until its first records are in the charts", Text("%.0f ms", first));
  FigureRow("  the window's longest time without a turn of its event loop",
            Text("%.0f ms", turns.LongestMs()), "≤ 50 ms");
  FigureRow("  peak resident memory of the process (VmHWM): before opening, after",
            Text("%.0f MB, %.0f MB", before, peak));
  FigureRow("  the store",
            Text("%.1f MB (%.1f bytes a record)", store, store * 1e6 / static_cast<double>(held)));
  FigureRow("  the peak beside the store: the peak less the store; the growth less the store",
            Text("%.0f MB; %.0f MB", peak - store, peak - before - store), "≤ 64 MB");
  return 0;
}

int OpenOld(const QString& path) {
  scope::ScopeWindow window(60);
  Shown(window);
  const double before = StatusMb("VmHWM");
  QElapsedTimer t;
  t.start();
  window.ShowRecording(path, recording::ReadRecording(path));
  const double total = t.nsecsElapsed() / 1e6;
  const double peak = StatusMb("VmHWM");
  const double store = static_cast<double>(window.Read().Records().Bytes()) / 1e6;
  FigureRow(
      "the way before: read whole on the window's thread (ReadRecording), then into the store",
      Text("%.0f ms, the window held up all along", total));
  FigureRow("  peak resident memory (VmHWM): before opening, after; the store",
            Text("%.0f MB, %.0f MB; %.1f MB", before, peak, store));
  // Its parts, timed alone once the peak is taken: where the window's thread spends its time
  // with each record, either way.
  t.restart();
  const recording::Recording read = recording::ReadRecording(path);
  const double reading = t.nsecsElapsed() / 1e6;
  t.restart();
  scope::History history;
  for (const recording::Record& record : read.records) history.Add(record);
  const double held = t.nsecsElapsed() / 1e6;
  t.restart();
  scope::RingView ring;
  for (const recording::Record& record : read.records) ring.Add(record);
  const double ringed = t.nsecsElapsed() / 1e6;
  FigureRow(
      "  of which the file read (ReadRecording); into the store (History::Add); into the ring "
      "view (RingView::Add)",
      Text("%.0f ms; %.0f ms; %.0f ms", reading, held, ringed));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const std::string way = argv[1];
    return way == "new" ? OpenNew(path) : way == "old" ? OpenOld(path) : 2;
  }
  const int64_t records = argc > 1 ? std::atoll(argv[1]) : 8'640'000;
  QTemporaryDir dir;
  const QString path = dir.filePath("day.csv");
  std::printf("== a recording of %lld records, written as tovra2-cli writes it\n",
              static_cast<long long>(records));
  std::fflush(stdout);
  if (!dir.isValid() || !WriteCsv(path, records)) {
    std::fprintf(stderr, "open_bench: cannot write in %s\n", qPrintable(dir.path()));
    return 1;
  }
  FigureRow("figure", "value", "goal");
  FigureRow("---", "---", "---");
  FigureRow("the file", Text("%.0f MB", static_cast<double>(QFile(path).size()) / 1e6));
  // Into the page cache, as for a file just written or opened before.
  [[maybe_unused]] const int warm =
      std::system(("cat '" + path.toStdString() + "' > /dev/null").c_str());
  for (const char* way : {"new", "old"}) {
    std::printf("| load average before: %s | | |\n", Load().c_str());
    std::fflush(stdout);
    const std::string command =
        "'" + std::string(argv[0]) + "' " + way + " '" + path.toStdString() + "' 2> /dev/null";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "open_bench: %s failed\n", way);
  }
  std::printf("| load average after: %s | | |\n", Load().c_str());
  return 0;
}
