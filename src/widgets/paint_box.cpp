/*
 * Drawing for a paint box. TCanvas wraps a QPainter with a pen, a brush colour, a font colour and
 * a pen position, and TPaintBox hands one to its OnPaintFace and OnPaint handlers while painting.
 * On each paint event the face (a button-face fill, then OnPaintFace) is drawn onto the widget. At
 * a whole-number, pixel-aligned scale it is instead kept in a pixmap that is redrawn only when
 * size, scale or font change. OnPaint then draws over the face on every paint. Arcs are plotted
 * pixel by pixel through ArcPixels.
 */
#include "widgets/paint_box.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "widgets/control_p.h"

namespace platform {

void TCanvas::UsePen() {
  if (Pen.Style == psClear) {
    painter_.setPen(Qt::NoPen);
    return;
  }
  QPen pen(ToQColor(Pen.Color));
  pen.setWidth(Pen.Width);
  painter_.setPen(pen);
}

// Outline pixels of the ellipse in columns x1..x2-1 and rows y1..y2-1 (x1=0, x2=11 gives cx=5,
// a=5), kept where their angle lies within the span; empty when x2-x1 or y2-y1 is 1 or less.
std::vector<QPoint> ArcPixels(int x1, int y1, int x2, int y2, double startDegrees,
                              double spanDegrees) {
  const double cx = (x1 + x2 - 1) / 2.0;
  const double cy = (y1 + y2 - 1) / 2.0;
  const double a = (x2 - x1 - 1) / 2.0;
  const double b = (y2 - y1 - 1) / 2.0;
  std::vector<QPoint> outline;
  if (a <= 0 || b <= 0) return outline;
  // Sample by columns and by rows: together an outline without gaps.
  for (int x = x1; x <= x2 - 1; ++x) {
    // Clamped so that rounding just past ±1 never gives sqrt a negative argument.
    const double u = std::clamp((x - cx) / a, -1.0, 1.0);
    const double h = b * std::sqrt(1.0 - u * u);
    outline.emplace_back(x, static_cast<int>(std::lround(cy - h)));
    outline.emplace_back(x, static_cast<int>(std::lround(cy + h)));
  }
  for (int y = y1; y <= y2 - 1; ++y) {
    const double v = std::clamp((y - cy) / b, -1.0, 1.0);
    const double w = a * std::sqrt(1.0 - v * v);
    outline.emplace_back(static_cast<int>(std::lround(cx - w)), y);
    outline.emplace_back(static_cast<int>(std::lround(cx + w)), y);
  }
  // Sorted by column then row, so unique drops the points both passes produced.
  std::sort(outline.begin(), outline.end(), [](const QPoint& p, const QPoint& q) {
    return p.x() != q.x() ? p.x() < q.x() : p.y() < q.y();
  });
  outline.erase(std::unique(outline.begin(), outline.end()), outline.end());

  std::vector<QPoint> arc;
  for (const QPoint& p : outline) {
    // Screen y grows downwards; angles count counter-clockwise from three o'clock.
    double angle = std::atan2(cy - p.y(), p.x() - cx) * 180.0 / M_PI - startDegrees;
    while (angle < 0) angle += 360.0;
    while (angle >= 360.0) angle -= 360.0;
    // With start 90 and span 180, the bottom point (270, giving 180) is kept and the three o'clock
    // point (0, giving 270) is dropped: the left half.
    if (angle <= spanDegrees) arc.push_back(p);
  }
  return arc;
}

// The arc runs counter-clockwise from the ray toward (x3,y3) to the ray toward (x4,y4), both taken
// from the box's centre.
void TCanvas::Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) {
  const double cx = (x1 + x2) / 2.0;
  const double cy = (y1 + y2) / 2.0;
  const double start = std::atan2(cy - y3, x3 - cx) * 180.0 / M_PI;
  const double end = std::atan2(cy - y4, x4 - cx) * 180.0 / M_PI;
  // Equal start and end rays make the span 360, a full ellipse.
  double span = end - start;
  while (span <= 0) span += 360.0;
  UsePen();
  // A dial draws the same arc on every paint: its pixels are worked out once.
  struct Key {
    int x1, y1, x2, y2;
    double start, span;
    bool operator==(const Key&) const = default;
  };
  // One cache for the whole program: arcs that differ, drawn in turn, recompute each time, and so
  // does an empty result.
  static Key last{};
  static std::vector<QPoint> pixels;
  const Key key{x1, y1, x2, y2, start, span};
  if (pixels.empty() || !(key == last)) {
    pixels = ArcPixels(x1, y1, x2, y2, start, span);
    last = key;
  }
  painter_.drawPoints(pixels.data(), static_cast<int>(pixels.size()));
}

// The text's cell is filled with the brush colour before the UTF-8 text is written top-left in
// FontColor.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QFontMetrics metrics(painter_.font());
  const QRect cell(x, y, metrics.horizontalAdvance(s), metrics.height());
  painter_.fillRect(cell, ToQColor(Brush.Color));
  painter_.setPen(ToQColor(FontColor));
  painter_.drawText(cell, Qt::AlignLeft | Qt::AlignTop, s);
}

void TCanvas::MoveTo(int x, int y) {
  penX_ = x;
  penY_ = y;
}

// The pen moves to the end point, so successive LineTo calls draw a connected path.
void TCanvas::LineTo(int x, int y) {
  UsePen();
  painter_.drawLine(penX_, penY_, x, y);
  penX_ = x;
  penY_ = y;
}

TPaintBox::TPaintBox(QWidget* parent) : TControl(parent) {
  // Its paint covers its whole rectangle: nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The canvas lives on this stack frame, so canvas_ points at it only while the handler runs.
void TPaintBox::RunOnCanvas(QPainter& painter, const TNotifyEvent& handler) {
  painter.setFont(font());
  TCanvas canvas(painter);
  canvas.Brush.Color = Color();
  canvas_ = &canvas;
  if (handler) Guarded([&] { handler(this); });
  canvas_ = nullptr;
}

void TPaintBox::PaintFace(QPainter& painter) {
  painter.fillRect(rect(), ToQColor(clBtnFace));
  RunOnCanvas(painter, OnPaintFace);
}

// The area is clipped to the box before repainting.
void TPaintBox::RepaintArea(const QRect& area) {
  // A part at a fractional scale is rounded otherwise than the whole.
  if (Whole(devicePixelRatioF()))
    repaint(area & rect());
  else
    repaint();
}

void TPaintBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The picture is copied pixel for pixel only where the box starts on a device pixel, at a
  // whole-number scale; elsewhere the face is drawn as it would be without it.
  const QTransform& device = painter.deviceTransform();
  const qreal scale = devicePixelRatioF();
  // Caching needs a face handler and a device transform that is only this scale plus whole-pixel
  // offsets.
  const bool whole = OnPaintFace && Whole(scale) && device.type() <= QTransform::TxScale &&
                     device.m11() == scale && device.m22() == scale && Whole(device.dx()) &&
                     Whole(device.dy());
  if (whole) {
    // For example, a 100x20 box at scale 2 takes a 200x40 pixmap.
    const QSize pixels = size() * static_cast<int>(scale);
    if (face_.size() != pixels || face_.devicePixelRatio() != scale || faceFont_ != font()) {
      face_ = QPixmap(pixels);
      face_.setDevicePixelRatio(scale);
      faceFont_ = font();
      QPainter facePainter(&face_);
      PaintFace(facePainter);
    }
    painter.drawPixmap(0, 0, face_);
  } else {
    PaintFace(painter);
  }
  // OnPaint runs on every paint, over the face whether it was cached or drawn directly.
  RunOnCanvas(painter, OnPaint);
}

}  // namespace platform
