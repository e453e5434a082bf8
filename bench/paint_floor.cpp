// The toolkit's floor for a poll's painting: a window of plain widgets where the main window
// has the five that a moving encoder's poll changes (the blinker, the raw view's line, the two
// position panels and the dial), each filling the area a poll repaints with a new colour: four
// marked for painting, the dial repainted at once, one paint and flush for all of them as in a
// poll. No text, no exchange, no logic: what the widget toolkit costs however little is drawn.
// The pixels go on the X connection, as the program sends them.
//
// Usage: paint_floor MS SECONDS X_PID
// Ticks every MS ms; after 2 s, over SECONDS, prints its own and the X server's processor time
// per tick in µs and, preloaded with bench/alloc_count, its allocations per tick (else -1).
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"

namespace {

class Plain : public QWidget {
 public:
  Plain(QWidget* parent, const QRect& place, const QRect& changes)
      : QWidget(parent), changes_(changes) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(place);
  }
  void Change(bool now) {
    colour_ = colour_ == Qt::white ? QColor(Qt::yellow) : QColor(Qt::white);
    if (now)
      repaint(changes_);
    else
      update(changes_);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.fillRect(event->rect(), colour_);
  }

 private:
  QRect changes_;
  QColor colour_ = Qt::white;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: paint_floor MS SECONDS X_PID\n");
    return 2;
  }
  const int ms = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const pid_t x = std::atoi(argv[3]);
  ::setenv("QT_XCB_NO_MITSHM", "1", 1);
  QApplication app(argc, argv);
  QWidget window;
  window.resize(537, 410);
  // The main window's places, and what a typical poll repaints of each.
  std::vector<Plain*> changing = {
      new Plain(&window, {72, 126, 9, 11}, {1, 1, 7, 9}),         // blinker, its inside
      new Plain(&window, {8, 332, 200, 80}, {0, 26, 200, 13}),    // raw view, a new line
      new Plain(&window, {182, 48, 120, 33}, {40, 0, 50, 33}),    // counts, changed digits
      new Plain(&window, {182, 85, 120, 33}, {30, 0, 70, 33}),    // degrees, changed digits
      new Plain(&window, {182, 133, 100, 100}, {45, 0, 55, 55}),  // dial, the needle's area
  };
  window.show();

  long ticks = 0;
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++ticks;
    for (size_t i = 0; i < changing.size(); ++i) changing[i]->Change(i + 1 == changing.size());
  });
  timer.start(ms);

  struct Mark {
    long ticks, allocations;
    double programUs, xUs;
  };
  // Preloaded with bench/alloc_count, its count; else -1.
  const char* allocFile = std::getenv("LD_PRELOAD") ? std::getenv("TOVRA2_ALLOC_FILE") : nullptr;
  auto mark = [&] {
    return Mark{ticks, allocFile ? Allocations(::getpid(), allocFile) : -1, RunTimeUs(::getpid()),
                RunTimeUs(x)};
  };
  Mark start{};
  QTimer::singleShot(2000, [&] { start = mark(); });
  QTimer::singleShot(2000 + static_cast<int>(seconds * 1000), [&] {
    const Mark end = mark();
    const double n = static_cast<double>(end.ticks - start.ticks);
    std::printf("%.1f %.1f %.1f\n", (end.programUs - start.programUs) / n,
                (end.xUs - start.xUs) / n,
                start.allocations < 0 ? -1.0 : (end.allocations - start.allocations) / n);
    app.quit();
  });
  return app.exec();
}
