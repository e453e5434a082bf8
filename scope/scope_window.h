// The scope's window: the charts of what has been read ("Time") and the ring view ("Ring") on
// tabs, a Pause/Follow toggle (Space) and a status line. Live, it follows the latest seconds while
// the encoder is read on a worker thread; a recording is shown whole, paused.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

#include "core/recording/reader.h"
#include "scope/history.h"
#include "scope/live_source.h"
#include "scope/ring_view.h"
#include "scope/time_view.h"

class QAction;
class QLabel;
class QTabWidget;

namespace scope {

class Charts;

// How often at most the charts are redrawn.
inline constexpr int kRedrawMs = 33;

class ScopeWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Following the latest `spanSeconds` while live.
  explicit ScopeWindow(uint32_t spanSeconds, QWidget* parent = nullptr);
  ~ScopeWindow() override;

  // Reads the encoder as `settings` say, following the latest readings.
  void ReadLive(const LiveSource::Settings& settings);
  // Shows `recording`, read from the file `name`, whole and paused.
  void ShowRecording(const QString& name, const recording::Recording& recording);

  bool Following() const { return following_; }
  void SetFollowing(bool on);
  const History& Read() const { return history_; }
  Charts& Chart() { return *charts_; }
  // The ring view, on the "Ring" tab beside the charts' "Time".
  RingView& Ring() { return *ring_; }
  void ShowRing();
  QString Status() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The redraw timer's tick: the view moved on while following, the charts and the status
  // line redrawn where something changed.
  void Tick();
  // Where the time shown may go now.
  TimeSpan Bounds() const;
  double NowMs() const;

  History history_;
  Source source_;
  std::unique_ptr<LiveSource> live_;
  double liveSinceMs_ = 0;  // when reading began
  double spanMs_;
  bool following_ = true;
  Charts* charts_;
  RingView* ring_;
  QTabWidget* tabs_;
  QAction* toggle_;
  QLabel* status_;
  QTimer redraw_;
};

}  // namespace scope
