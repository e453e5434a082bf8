/*
 * Makes a top-level window. Its constructor installs it as an application-wide event filter, which
 * the destructor removes again, so that eventFilter sees key presses meant for its child widgets
 * and passes each to OnKeyDown through Deliver. moveEvent snaps the dragged frame to the screen's
 * work area with SnapToWorkArea, and closeEvent ends the application's loops.
 */
#include "widgets/form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMoveEvent>
#include <QScreen>
#include <cstdlib>

#include "system/application.h"
#include "widgets/control_p.h"

namespace platform {

TForm::TForm() : QWidget(nullptr) {
  qApp->installEventFilter(this);
}

TForm::~TForm() {
  qApp->removeEventFilter(this);
}

void TForm::SetClientSize(int width, int height) {
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(width, height);
}

QPoint SnapToWorkArea(const QRect& frame, const QRect& work, int distance) {
  QPoint at = frame.topLeft();
  // The left edge wins over the right when both are near. With work right 1919, frame width 400
  // and frame right 1915 within distance, x becomes 1919 - 400 + 1 = 1520, so the frame's right
  // edge lands on 1919.
  if (std::abs(frame.left() - work.left()) <= distance) {
    at.setX(work.left());
  } else if (std::abs(frame.right() - work.right()) <= distance) {
    at.setX(work.right() - frame.width() + 1);
  }
  if (std::abs(frame.top() - work.top()) <= distance) {
    at.setY(work.top());
  } else if (std::abs(frame.bottom() - work.bottom()) <= distance) {
    at.setY(work.bottom() - frame.height() + 1);
  }
  return at;
}

void TForm::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  // snapping_ keeps the move() below from starting a second snap while it runs.
  if (snap_ <= 0 || snapping_ || !isVisible() || !screen()) return;
  const QRect frame = frameGeometry();
  const QPoint at = SnapToWorkArea(frame, screen()->availableGeometry(), snap_);
  if (at == frame.topLeft()) return;
  snapping_ = true;
  move(at);
  snapping_ = false;
}

void TForm::closeEvent(QCloseEvent* event) {
  // A search or a pause in progress ends promptly once the window is being closed.
  Application.Terminate();
  QWidget::closeEvent(event);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (keyPreview_ && OnKeyDown && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A press reaches the filter once per widget on its way up from the focused control;
    // take it at that first stop only (the window itself when nothing in it has the focus).
    QWidget* focus = QApplication::focusWidget();
    QWidget* first = (focus && focus->window() == this) ? focus : this;
    if (watched == first) {
      TShiftState shift = 0;
      const auto mods = key->modifiers();
      if (mods & Qt::ShiftModifier) shift |= ssShift;
      if (mods & Qt::ControlModifier) shift |= ssCtrl;
      if (mods & Qt::AltModifier) shift |= ssAlt;
      if (mods & Qt::MetaModifier) shift |= ssMeta;
      // Only the low 16 bits of Qt's key code are kept; Qt::Key_A (0x41) stays 0x41.
      const auto code = static_cast<uint16_t>(key->key() & 0xFFFF);
      Deliver(this, [this, code, shift] {
        // The handler gets a copy to change, so a change never reaches Qt's event.
        uint16_t pressed = code;
        if (OnKeyDown) OnKeyDown(this, pressed, shift);
      });
    }
  }
  // Nothing is consumed here, so the press still reaches the focused control.
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform
