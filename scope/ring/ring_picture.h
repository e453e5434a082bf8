// A ring plot's picture: one quantity's bins drawn into an image kept between refreshes, only
// the area of the bins that changed drawn again; round the circle (PolarPicture) or across the
// angle on a chart's axes (UnrolledPicture).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRectF>
#include <QRegion>
#include <QSize>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "scope/ring/ring_scale.h"

class QPainter;

namespace scope {

// The colours: each quantity's as the time charts draw it, and the limits'.
inline const QColor kRingSignalColour(0x2c, 0xa0, 0x2c);
inline const QColor kRingAirGapColour(0x94, 0x67, 0xbd);
inline const QColor kRingLimitColour(0xcc, 0x00, 0x00);

// The bands' and the bins' fill: `colour`, faint.
QColor Faint(QColor colour, int alpha);

// One quantity's bins drawn into an image of device pixels, kept between refreshes: each bin
// read as a faint fill from its least to its greatest value, the means as a line through the
// bins' middles (each run of bins read drawn out to its edges), the values that break a limit as
// dots, over a background of its own. Show draws only the area of the bins that changed since the
// last Show, and all of it after Resize, SetScale or Invalidate. The area redrawn is drawn exactly
// as a whole redraw draws it.
class RingPicture {
 public:
  RingPicture(QColor colour, bool antialiased);
  virtual ~RingPicture();
  RingPicture(const RingPicture&) = delete;
  RingPicture& operator=(const RingPicture&) = delete;

  // The picture's size in pixels and its device pixels per pixel.
  void Resize(QSize size, qreal ratio);
  QSize Size() const { return size_; }
  qreal Ratio() const { return ratio_; }
  void SetScale(const RingScale& scale);
  const RingScale& Scale() const { return scale_; }
  // All drawn again at the next Show.
  void Invalidate() { whole_ = true; }
  // Curves drawn under the bins in the colour made paler (a reference's), with the background:
  // all drawn again at the next Show where they changed. None: none drawn.
  void SetUnder(std::optional<RingCurves> under);
  const std::optional<RingCurves>& Under() const { return under_; }
  bool Whole() const { return whole_; }

  // Draws `curves` as they differ from the last ones shown; the area drawn (pixels), empty
  // where nothing changed.
  QRegion Show(const RingCurves& curves);
  const RingCurves& Curves() const { return curves_; }
  const QImage& Image() const { return image_; }
  // The bins drawn afresh by the last Show, those that changed or all of them, and the area.
  int BinsRedrawn() const { return redrawn_; }
  const QRegion& Drawn() const { return drawn_; }
  // Draws the picture with `painter` as paths and text, at (0, 0): for a drawing in vectors.
  void Draw(QPainter& painter) const;

 protected:
  // Where the value `value` at the angle `degrees` is drawn (pixels).
  virtual QPointF At(double degrees, double value) const = 0;
  // Whether the means' line goes on past 360° at 0°, drawn at both edges.
  virtual bool Unrolled() const { return false; }
  // The area the bins are drawn in: all of the picture.
  virtual QRectF Area() const { return QRectF(QPointF(0, 0), QSizeF(size_)); }
  // The part that doesn't depend on the bins, drawn first.
  virtual void DrawBackground(QPainter& painter) const;
  // Called before a whole redraw: the layout for the size and scale.
  virtual void Layout() {}
  const QColor colour_;

 private:
  // Where a bin's parts are drawn (pixels), and their boxes with a margin for the pen and the
  // smoothing; empty boxes for parts a bin doesn't have.
  struct Place {
    std::array<QPointF, 4> fill;  // its least and greatest value at its edges
    QPointF mean;                 // at its middle
    QRectF fillBox, dotBox;
    // Of its part of the means' line: from its left edge where the bin before was not read,
    // to the next bin's middle, or to its right edge where that was not read.
    QRectF lineBox;
    QRectF wrapBox;  // unrolled, of the last bin: of its line to the first, at the left edge
  };
  Place PlaceOf(const RingCurves& curves, int bin) const;
  QRegion Draw(const RingCurves& curves);
  // Draws the bins whose parts reach into `only` (all without it).
  void DrawBins(QPainter& painter, const QRegion* only = nullptr) const;
  // The same of `curves` placed at `places`, in `colour`.
  void DrawCurves(QPainter& painter, const RingCurves& curves,
                  const std::array<Place, recording::RingProfile::kBins>& places, QColor colour,
                  const QRegion* only) const;
  // The curves under the bins, whole.
  void DrawUnder(QPainter& painter) const;

  const bool antialiased_;
  QSize size_;
  qreal ratio_ = 1;
  RingScale scale_;
  bool whole_ = true;
  RingCurves curves_{};
  std::array<Place, recording::RingProfile::kBins> places_{};
  std::optional<RingCurves> under_;
  QImage image_;
  QImage background_;
  int redrawn_ = 0;
  QRegion drawn_;
};

// One quantity round the circle: 0° at the top, clockwise; the value outwards from a small
// circle (the scale's least value) to the outer one (its greatest). The angles outside the
// outer circle, the title above the circles, the scale's values below them: no text among the
// bins, none over another.
class PolarPicture : public RingPicture {
 public:
  PolarPicture(QString title, QColor colour);
  // The text's font and the colours; all drawn again at the next Show.
  void SetStyle(const QFont& font, const QPalette& palette);
  // The limits' bands (on the value scale); all drawn again where they changed.
  void SetBands(std::vector<ValueSpan> bands);

  QPointF Centre() const { return centre_; }
  double Inner() const { return inner_; }
  double Outer() const { return outer_; }
  // The boxes of the texts drawn, for the layout's checks: the title, the scale's values and
  // the angles.
  const std::vector<QRectF>& LabelBoxes() const { return boxes_; }

 protected:
  QPointF At(double degrees, double value) const override;
  void DrawBackground(QPainter& painter) const override;
  void Layout() override;

 private:
  double Radius(double value) const;
  QPointF Spoke(double degrees, double radius) const;

  const QString title_;
  QFont font_;
  QPalette palette_;
  std::vector<ValueSpan> bands_;
  QPointF centre_;
  double inner_ = 0, outer_ = 1;
  struct Label {
    QRectF box;
    QString text;
    Qt::Alignment align;
  };
  std::vector<Label> labels_;
  std::vector<QRectF> boxes_;
};

// One quantity across the angle, 0° at the left, over the area of a chart's axes: mapped as
// QCustomPlot maps its axes' coordinates to pixels. The area's left and bottom edges, where the
// axes' lines are, left to them.
class UnrolledPicture : public RingPicture {
 public:
  explicit UnrolledPicture(QColor colour);

 protected:
  QPointF At(double degrees, double value) const override;
  bool Unrolled() const override { return true; }
  QRectF Area() const override;
};

}  // namespace scope
