/*
 * Turns each chart's line, given as points in pixel columns, into one vertical stroke per column,
 * and paints those strokes as layers of images over the widgets below. SetLayers swaps in the new
 * layers and redraws only the columns whose strokes changed, or a whole layer when its area,
 * colour, column count or the screen's pixel ratio changed. paintEvent then copies the images into
 * the updated region and calls the over and painted callbacks. RenderVectors draws the same
 * strokes as rectangles instead, for vector output.
 */
#include "scope/time/column_canvas.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace scope {

// Example with thickness 1: from column 2 at row 10 to column 4 at row 20, column 2 gets rows
// 10–12, column 3 rows 12–17 and column 4 rows 17–20.
std::vector<Stroke> Strokes(std::span<const PixelPoint> points, int columns, int rows,
                            int thickness) {
  std::vector<Stroke> strokes(static_cast<size_t>(std::max(columns, 0)));
  // Column `c` stroked from row a to row b, within the rows.
  const auto extend = [&](int c, double a, double b) {
    // Points outside the columns still shape the join through the visible ones, but never touch a
    // stroke themselves.
    if (c < 0 || c >= columns) return;
    Stroke& s = strokes[static_cast<size_t>(c)];
    const auto top = static_cast<int>(std::floor(std::min(a, b)));
    // The thickness reaches downward from the line's lower end, so a flat line still covers
    // `thickness` rows.
    const auto bottom = static_cast<int>(std::floor(std::max(a, b))) + thickness - 1;
    const bool empty = s.Empty();
    s.top = std::max(0, empty ? top : std::min(s.top, top));
    s.bottom = std::min(rows - 1, empty ? bottom : std::max(s.bottom, bottom));
    // A stroke that the clipping to the rows left empty is reset to the default.
    if (s.Empty()) s = Stroke{};
  };
  std::optional<PixelPoint> last;
  for (const PixelPoint& p : points) {
    // A break ends the line, so no join is drawn across it.
    if (p.breaks) {
      last.reset();
      continue;
    }
    if (last && p.column > last->column) {
      // The join: in each column it passes, from where it enters to where it leaves.
      const double a = last->column, b = p.column;
      const auto rowAt = [&](double x) {
        return last->row + (p.row - last->row) * (x - a) / (b - a);
      };
      const int from = std::max(last->column, 0), to = std::min(p.column, columns - 1);
      for (int c = from; c <= to; ++c)
        extend(c, rowAt(std::max(a, c - 0.5)), rowAt(std::min(b, c + 0.5)));
    } else {
      // A point in the same column as the last one adds the span between them. Any other point
      // starts fresh at its own row.
      extend(p.column, last && last->column == p.column ? last->row : p.row, p.row);
    }
    last = p;
  }
  return strokes;
}

ColumnCanvas::ColumnCanvas(QWidget* parent) : QWidget(parent) {
  // Mouse events pass through to the plot underneath. With no system background, unpainted pixels
  // stay see-through.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

QRegion ColumnCanvas::SetLayers(std::vector<Layer> layers) {
  QRegion changed;
  const double ratio = devicePixelRatioF();
  // A change in the screen's pixel ratio or in the number of layers makes every image stale, so
  // everything is redrawn.
  const bool all = ratio != ratio_ || layers.size() != layers_.size();
  ratio_ = ratio;
  const std::vector<Layer> old = std::exchange(layers_, std::move(layers));
  images_.resize(layers_.size());
  for (size_t i = 0; i < layers_.size(); ++i) {
    const Layer& now = layers_[i];
    const int columns = static_cast<int>(now.strokes.size());
    // A short-circuit keeps old[i] from being read when the layer counts differ.
    if (all || old[i].area != now.area || old[i].colour != now.colour ||
        old[i].strokes.size() != now.strokes.size()) {
      // Drawn whole, where it was and where it is.
      if (i < old.size()) changed += old[i].area;
      changed += now.area;
      images_[i] = QImage(static_cast<int>(std::ceil(now.area.width() * ratio_)),
                          static_cast<int>(std::ceil(now.area.height() * ratio_)),
                          QImage::Format_ARGB32_Premultiplied);
      Draw(i, 0, columns);
      continue;
    }
    // The runs of columns whose strokes changed, drawn again.
    const std::vector<Stroke>& before = old[i].strokes;
    // Runs of neighbouring changed columns are merged into a single rectangle for the repaint.
    for (int c = 0; c < columns;) {
      if (now.strokes[static_cast<size_t>(c)] == before[static_cast<size_t>(c)]) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < columns &&
             now.strokes[static_cast<size_t>(end)] != before[static_cast<size_t>(end)])
        ++end;
      Draw(i, c, end);
      changed += QRect(now.area.left() + c, now.area.top(), end - c, now.area.height());
      c = end;
    }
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
  // The image is premultiplied, so the faint colour must be premultiplied too.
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
      // Rows outside the stroke are cleared to transparent, so what was drawn there before is
      // erased.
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
    // The image's pixel ratio lets drawImage scale it back to the layer's logical size.
    image.setDevicePixelRatio(ratio_);
    painter.drawImage(layers_[i].area.topLeft(), image);
  }
  // The over callback paints above every layer, and painted_ is told afterwards.
  if (over_) over_(painter);
  if (painted_) painted_();
}

void ColumnCanvas::RenderVectors(QPainter& painter) const {
  painter.save();
  // The layers' areas are in this widget's coordinates; translating by pos() maps them into its
  // parent's.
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
