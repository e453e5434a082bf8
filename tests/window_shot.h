// The real window on an X display (Xvfb), as the screenshot tests photograph it.
#pragma once

#include <QDir>
#include <QImage>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <QWidget>
#include <cstdio>

// `window` at the screen's top-left corner, shown, and `settleMs` later painted; false when it
// never was shown.
inline bool ShowAtOrigin(QWidget& window, int settleMs = 300) {
  window.move(0, 0);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window, 30000)) return false;
  if (settleMs > 0) QTest::qWait(settleMs);
  return true;
}

// The screen's pixels in `area` (logical coordinates, as many pixels as the screen's scale
// makes of them), saved as `name` in the screenshot folder.
inline QImage SaveScreen(const QWidget& on, const QRect& area, const QString& name) {
  const QImage shot =
      on.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
  QDir().mkpath(QStringLiteral(TOVRA2_SCREENSHOT_DIR));
  const QString file = QStringLiteral(TOVRA2_SCREENSHOT_DIR "/") + name;
  if (!shot.save(file)) return {};
  std::printf("screenshot: %s\n", qPrintable(file));
  return shot;
}

// The client area of `window` as the screen shows it, saved as `name`.
inline QImage SaveWindow(const QWidget& window, const QString& name) {
  return SaveScreen(window, QRect(window.mapToGlobal(QPoint(0, 0)), window.size()), name);
}
