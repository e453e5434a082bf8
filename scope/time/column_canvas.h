// The charts' lines and bars as pixel columns, drawn over the plot's axes and kept between
// redraws: a column's pixels are drawn again only where its stroke changed, so that following an
// encoder costs the new columns, not the window. The same strokes give an SVG drawing its paths.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <span>
#include <vector>

namespace scope {

// A column's pixels: rows `top` to `bottom` of its layer, in device pixels; none where top >
// bottom. Light: the colour faint (a flag on in some records of the column only).
struct Stroke {
  int top = 1;
  int bottom = 0;
  bool light = false;
  bool Empty() const { return top > bottom; }
  bool operator==(const Stroke&) const = default;
};

// A point of a line in pixels: its column, its row (device pixels, from the layer's top), or a
// break of the line.
struct PixelPoint {
  int column = 0;
  double row = 0;
  bool breaks = false;
};

// The strokes of the line through `points` (columns ascending), `columns` wide and `rows` high,
// each point `thickness` rows thick: each column strokes from its least to its greatest point,
// and the line from a column's last point to the next column's first is stroked in each column
// it passes, from where it enters the column to where it leaves it. A column is one stroke, so
// that what a column shows depends on its points and its neighbours' alone.
std::vector<Stroke> Strokes(std::span<const PixelPoint> points, int columns, int rows,
                            int thickness = 1);

class ColumnCanvas : public QWidget {
 public:
  // What is drawn in one rectangle of the canvas: a chart's line, or a flag's bars.
  struct Layer {
    QRect area;  // in the canvas's (logical) pixels; a column is one of them wide
    QColor colour;
    std::vector<Stroke> strokes;  // a column each
  };

  explicit ColumnCanvas(QWidget* parent);

  // The layers drawn from now on, in their order (later ones over earlier ones). Repaints only
  // the columns whose strokes changed, whole layers where their area or colour changed; returns
  // what it repaints.
  QRegion SetLayers(std::vector<Layer> layers);
  const std::vector<Layer>& Layers() const { return layers_; }
  // What the last SetLayers repainted.
  const QRegion& Changed() const { return changed_; }
  // Drawn over the layers at each paint: the cursor.
  void SetOver(std::function<void(QPainter&)> over) { over_ = std::move(over); }
  // Called at the end of each paint.
  void SetPainted(std::function<void()> painted) { painted_ = std::move(painted); }
  // The layers as paths into `painter`, at the canvas's place in it: a vector drawing.
  void RenderVectors(QPainter& painter) const;
  // The device pixels per pixel the layers are kept at.
  double Ratio() const { return ratio_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Layer `layer`'s columns [from, to) drawn into its picture.
  void Draw(size_t layer, int from, int to);

  std::vector<Layer> layers_;
  std::vector<QImage> images_;
  double ratio_ = 1;
  QRegion changed_;
  std::function<void(QPainter&)> over_;
  std::function<void()> painted_;
};

}  // namespace scope
