#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <string>

#include "widgets/control.h"

namespace platform {

// Where a window of `frame` lands when its edges within `distance` pixels of the work area's
// edges snap to them.
QPoint SnapToWorkArea(const QRect& frame, const QRect& workArea, int distance);

// A top-level window.
class TForm : public QWidget {
 public:
  TForm();
  ~TForm() override;
  std::string Caption() const { return windowTitle().toStdString(); }
  void SetCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }
  // A client area of fixed size: a single border, no maximise button, not resizable.
  void SetClientSize(int width, int height);
  // While dragged, the window snaps to the screen's work-area edges within `distance` pixels
  // (where the desktop lets a program place its window).
  void SetScreenSnap(int distance) { snap_ = distance; }
  // With key preview on, OnKeyDown sees every key pressed in the window before the focused
  // control does; the key goes on to that control.
  void SetKeyPreview(bool on) { keyPreview_ = on; }
  TKeyEvent OnKeyDown;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool keyPreview_ = false;
  int snap_ = 0;
  bool snapping_ = false;
};

}  // namespace platform
