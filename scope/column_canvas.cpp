/*
 * Turns a chart's line into one vertical stroke per pixel column and paints layers of such
 * strokes. Strokes joins consecutive points across the columns between them and starts afresh at a
 * break. SetLayers compares the new strokes with the last ones, redraws only the changed columns
 * into one picture per layer at the device pixel ratio, and repaints just that region. paintEvent
 * copies the pictures, and RenderVectors draws the same strokes as rectangles into another
 * painter. Stroke rows are device pixels, columns widget pixels.
 */
#include "scope/column_canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace scope {

std::vector<Stroke> Strokes(std::span<const PixelPoint> points, int columns, int rows,
                            int thickness) {
  // One stroke per column; a negative `columns` gives none.
  std::vector<Stroke> strokes(static_cast<size_t>(std::max(columns, 0)));
  // Column `c` stroked from row a to row b, within the rows.
  const auto extend = [&](int c, double a, double b) {
    if (c < 0 || c >= columns) return;
    Stroke& s = strokes[static_cast<size_t>(c)];
    const auto top = static_cast<int>(std::floor(std::min(a, b)));
    // The stroke reaches `thickness` rows down from the lower row: rows 12.5 to 17.5 with
    // thickness 2 cover rows 12 to 18.
    const auto bottom = static_cast<int>(std::floor(std::max(a, b))) + thickness - 1;
    const bool empty = s.Empty();
    // Merged with what the column already holds, then clamped to the rows.
    s.top = std::max(0, empty ? top : std::min(s.top, top));
    s.bottom = std::min(rows - 1, empty ? bottom : std::max(s.bottom, bottom));
    // Clamping can leave nothing of it, and then the column is reset.
    if (s.Empty()) s = Stroke{};
  };
  std::optional<PixelPoint> last;
  for (const PixelPoint& p : points) {
    // A break leaves the next point unjoined to the one before.
    if (p.breaks) {
      last.reset();
      continue;
    }
    // Example: from column 2 row 10 to column 4 row 20, column 2 gets rows 10 to 12.5, column 3
    // gets 12.5 to 17.5 and column 4 gets 17.5 to 20, so the join has no gaps.
    if (last && p.column > last->column) {
      // The join: in each column it passes, from where it enters to where it leaves.
      const double a = last->column, b = p.column;
      const auto rowAt = [&](double x) {
        return last->row + (p.row - last->row) * (x - a) / (b - a);
      };
      // Only columns on the canvas are walked, though the line is still interpolated from points
      // off it.
      const int from = std::max(last->column, 0), to = std::min(p.column, columns - 1);
      for (int c = from; c <= to; ++c)
        extend(c, rowAt(std::max(a, c - 0.5)), rowAt(std::min(b, c + 0.5)));
    } else {
      // In the same column it strokes from the previous row to this one; a first point, or one
      // going back, strokes just its own row.
      extend(p.column, last && last->column == p.column ? last->row : p.row, p.row);
    }
    last = p;
  }
  return strokes;
}

ColumnCanvas::ColumnCanvas(QWidget* parent) : QWidget(parent) {
  // An overlay: the widget below keeps the mouse and focus, and no background is painted under the
  // pictures.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

QRegion ColumnCanvas::SetLayers(std::vector<Layer> layers) {
  QRegion changed;
  const double ratio = devicePixelRatioF();
  // A new device pixel ratio or layer count redraws every layer whole.
  const bool all = ratio != ratio_ || layers.size() != layers_.size();
  ratio_ = ratio;
  images_.resize(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) {
    const Layer& now = layers[i];
    const bool whole = all || now.area != layers_[i].area || now.colour != layers_[i].colour ||
                       now.strokes.size() != layers_[i].strokes.size();
    if (whole) {
      // The old area is added too, so what the layer left behind is repainted.
      if (!all) changed += layers_[i].area;
      changed += now.area;
      continue;
    }
    // The runs of columns whose strokes changed.
    const std::vector<Stroke>& before = layers_[i].strokes;
    for (size_t c = 0; c < now.strokes.size();) {
      if (now.strokes[c] == before[c]) {
        ++c;
        continue;
      }
      size_t end = c + 1;
      while (end < now.strokes.size() && now.strokes[end] != before[end]) ++end;
      // Each run of changed columns is one rectangle, the layer's full height.
      changed += QRect(now.area.left() + static_cast<int>(c), now.area.top(),
                       static_cast<int>(end - c), now.area.height());
      c = end;
    }
  }
  // Drawn into the pictures now, each where it changed.
  std::vector<Layer> old = std::move(layers_);
  layers_ = std::move(layers);
  for (size_t i = 0; i < layers_.size(); ++i) {
    const Layer& layer = layers_[i];
    const QSize size(static_cast<int>(std::ceil(layer.area.width() * ratio_)),
                     static_cast<int>(std::ceil(layer.area.height() * ratio_)));
    const bool whole = all || i >= old.size() || old[i].area != layer.area ||
                       old[i].colour != layer.colour ||
                       old[i].strokes.size() != layer.strokes.size();
    // A picture whose size no longer fits, for example after a resize, is made anew and drawn
    // whole.
    if (whole || images_[i].size() != size) {
      images_[i] = QImage(size, QImage::Format_ARGB32_Premultiplied);
      Draw(i, 0, static_cast<int>(layer.strokes.size()));
      continue;
    }
    for (size_t c = 0; c < layer.strokes.size(); ++c)
      if (layer.strokes[c] != old[i].strokes[c])
        Draw(i, static_cast<int>(c), static_cast<int>(c) + 1);
  }
  if (!changed.isEmpty()) update(changed);
  changed_ = changed;
  return changed;
}

void ColumnCanvas::Draw(size_t index, int from, int to) {
  const Layer& layer = layers_[index];
  QImage& image = images_[index];
  const QRgb full = layer.colour.rgba();
  QColor faint = layer.colour;
  faint.setAlpha(90);
  // The light stroke's colour, premultiplied as the picture's format stores it.
  const QRgb light = qPremultiply(faint.rgba());
  // The device columns of each column.
  std::vector<int> edges(static_cast<size_t>(to - from + 1));
  for (int c = from; c <= to; ++c)
    edges[static_cast<size_t>(c - from)] =
        std::min(image.width(), static_cast<int>(std::floor(c * ratio_)));
  // A row at a time, as the picture lies in memory.
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int c = from; c < to; ++c) {
      const Stroke& s = layer.strokes[static_cast<size_t>(c)];
      // Outside the stroke the pixel is transparent.
      const QRgb pixel = s.top <= y && y <= s.bottom ? (s.light ? light : full) : 0;
      const auto at = static_cast<size_t>(c - from);
      std::fill(row + edges[at], row + edges[at + 1], pixel);
    }
  }
}

void ColumnCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  for (size_t i = 0; i < layers_.size(); ++i) {
    if (!event->region().intersects(layers_[i].area)) continue;
    QImage& image = images_[i];
    // Drawn at the layer's size in widget pixels.
    image.setDevicePixelRatio(ratio_);
    painter.drawImage(layers_[i].area.topLeft(), image);
  }
  // The `over_` callback, when set, draws over the pictures; `painted_` is then told.
  if (over_) over_(painter);
  if (painted_) painted_();
}

void ColumnCanvas::RenderVectors(QPainter& painter) const {
  painter.save();
  // Into the parent's coordinates, where the canvas lies at pos().
  painter.translate(pos());
  painter.setPen(Qt::NoPen);
  for (const Layer& layer : layers_) {
    // A rectangle a run of columns with the same stroke, in the layer's colour or faint.
    QPainterPath full, light;
    const auto& strokes = layer.strokes;
    for (size_t c = 0; c < strokes.size();) {
      size_t end = c + 1;
      while (end < strokes.size() && strokes[end] == strokes[c]) ++end;
      const Stroke& s = strokes[c];
      if (!s.Empty())
        (s.light ? light : full)
            .addRect(QRectF(layer.area.left() + static_cast<double>(c),
                            layer.area.top() + s.top / ratio_, static_cast<double>(end - c),
                            (s.bottom - s.top + 1) / ratio_));
      c = end;
    }
    QColor faint = layer.colour;
    faint.setAlpha(90);
    painter.fillPath(full, layer.colour);
    painter.fillPath(light, faint);
  }
  painter.restore();
}

}  // namespace scope
