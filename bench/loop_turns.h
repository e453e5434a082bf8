// The window's event loop watched while a bench works it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

// The longest time between two turns of a 5 ms timer, in ms.
class Turns {
 public:
  Turns() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (since_.isValid()) longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6);
      since_.start();
    });
    timer_.start(5);
  }
  double LongestMs() const { return longest_; }
  // Watched afresh from the next turn.
  void Reset() {
    longest_ = 0;
    since_.invalidate();
  }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  double longest_ = 0;
};
