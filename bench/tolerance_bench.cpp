// Figures, not pass/fail: a day's recording (24 h of polls every 10 ms, as tovra2-cli writes it)
// open in tovra2-scope's window with the events panel shown, and the arrow key held on the
// Tolerances dialog's signal level (a step every 33 ms, as a keyboard repeats, for 3 s), down
// from 1900 (the limit seldom broken) and up from it (into the readings' noise):
// - the longest the window's event loop went without a turn while it was held, and after it
//   until the story was told for the last value and listed;
// - the steps the spin box took, and the time from the key's release until the events listed
//   were those of the last value; of that, the events list taking them anew.
// Offscreen, the file in the page cache. Times are wall clock; the machine's load average is
// printed beside them.
//
// Usage: tolerance_bench [RECORDS]        (8640000: 24 h at 10 ms)
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "day_readings.h"
#include "figures.h"
#include "loop_turns.h"
#include "scope/reading/history.h"
#include "scope/ring/mounting_panel.h"
#include "scope/scope_window.h"
#include "scope/story/events_panel.h"

namespace {

// Runs the event loop until `done` says yes.
template <typename Done>
void Until(Done done) {
  while (!done()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  const int64_t records = argc > 1 ? std::atoll(argv[1]) : 8'640'000;
  QTemporaryDir dir;
  // The window's settings in the bench's folder, never the user's.
  ::setenv("XDG_CONFIG_HOME", qPrintable(dir.path()), 1);
  const QString path = dir.filePath("day.csv");
  std::printf("== a recording of %lld records open, the Tolerances' signal level held\n",
              static_cast<long long>(records));
  std::fflush(stdout);
  if (!dir.isValid() || !WriteCsv(path, records)) {
    std::fprintf(stderr, "tolerance_bench: cannot write in %s\n", qPrintable(dir.path()));
    return 1;
  }
  std::printf("| load average before: %s | | |\n", Load().c_str());
  FigureRow("figure", "value", "goal");
  FigureRow("---", "---", "---");

  scope::ScopeWindow window(60);
  window.show();
  bool shown = false;
  QObject::connect(&window, &scope::ScopeWindow::FileShown, [&] { shown = true; });
  window.LoadRecording(path);
  Until([&] { return shown; });
  if (window.Events().isHidden()) window.Events().toggleViewAction()->trigger();

  // The readings' signal level is 2000 with a deviation of 20: from 1900, seldom below, up to
  // a limit broken every few records.
  scope::TolerancesDialog& dialog = *window.ShowTolerances();
  QSpinBox& signal = dialog.Signal();
  signal.setValue(1900);
  dialog.SignalGiven().setChecked(true);
  const auto toldFor = [&](int value) {
    const auto& judged = window.Read().Story().LimitsJudged();
    return judged.minSignal && static_cast<int>(*judged.minSignal) == value;
  };
  Until([&] { return toldFor(1900); });
  FigureRow("the records held; the events listed at a signal level of 1900",
            Text("%.0f; %.0f", static_cast<double>(window.Read().Records().Count()),
                 static_cast<double>(window.Events().Model().rowCount())));

  // The arrow held for 3 s, down (the limit seldom broken: a few thousand events) or up (into
  // the readings' noise: the limit broken every few records, millions of events).
  const auto hold = [&](Qt::Key key, const char* what) {
    const int from = signal.value();
    Turns turns;
    QElapsedTimer held;
    QTimer repeat;
    QObject::connect(&repeat, &QTimer::timeout, [&] {
      QCoreApplication::postEvent(
          &signal, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(), true));
    });
    held.start();
    repeat.start(33);
    Until([&] { return held.elapsed() >= 3000; });
    repeat.stop();
    QCoreApplication::postEvent(&signal, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    // The key presses posted before the release, taken.
    QApplication::processEvents();
    const double whileHeld = turns.LongestMs();
    turns.Reset();
    QElapsedTimer released;
    released.start();
    const int last = signal.value();
    Until([&] { return toldFor(last); });
    const double untilTold = released.nsecsElapsed() / 1e6;
    // And the list laid out after it.
    QElapsedTimer after;
    after.start();
    Until([&] { return after.elapsed() >= 300; });
    std::printf("| **%s** | | |\n", what);
    FigureRow("  steps taken in 3 s of the key held (a step every 33 ms sent)",
              Text("%.0f steps, %.0f to %.0f", std::abs(last - from), from, last));
    FigureRow("  the window's longest time without a turn of its event loop while held",
              Text("%.0f ms", whileHeld), "≤ 50 ms");
    FigureRow("  after the release, until the story is told for the last value and listed",
              Text("%.0f ms", turns.LongestMs()), "≤ 50 ms");
    FigureRow("  from the release until the story is told for the last value",
              Text("%.0f ms (%.0f events listed)", untilTold,
                   static_cast<double>(window.Events().Model().rowCount())));
    // Of that, the list alone taking the story anew, and its view laid out.
    QElapsedTimer list;
    list.start();
    window.Events().Restart();
    const double restart = list.nsecsElapsed() / 1e6;
    list.restart();
    QApplication::processEvents();
    FigureRow(
        "  of which the events list taking them anew (EventsPanel::Restart; its view's layout)",
        Text("%.0f ms; %.0f ms", restart, list.nsecsElapsed() / 1e6));
  };
  hold(Qt::Key_Down, "held down from 1900: seldom broken");
  signal.setValue(1900);
  Until([&] { return toldFor(1900); });
  hold(Qt::Key_Up, "held up from 1900: into the readings' noise");
  std::printf("| load average after: %s | | |\n", Load().c_str());
  window.close();
  return 0;
}
