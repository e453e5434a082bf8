#include "scope/ring/ring_picture.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "scope/reading/reference.h"
#include "scope/reading/time_text.h"

namespace scope {

namespace {

constexpr int kBins = recording::RingProfile::kBins;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The means' pen, and the dots' radius.
constexpr double kLineWidth = 2;
constexpr double kDotRadius = 2.5;

// The box of two points grown by `margin`.
QRectF Around(QPointF a, QPointF b, double margin) {
  return QRectF(a, b).normalized().adjusted(-margin, -margin, margin, margin);
}

// Copies the pixels of `area` (in pixels of `to`'s device pixel ratio) from `from`, an image of
// the same size and format.
void Copy(QImage& to, const QImage& from, const QRegion& area) {
  const qreal ratio = to.devicePixelRatio();
  const QRect bounds = to.rect();
  for (const QRect& r : area) {
    const QRect device = QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio)
                             .toAlignedRect() &
                         bounds;
    const auto bytes = static_cast<size_t>(device.width()) * 4;
    for (int y = device.top(); y <= device.bottom(); ++y)
      std::memcpy(to.scanLine(y) + device.left() * 4, from.constScanLine(y) + device.left() * 4,
                  bytes);
  }
}

}  // namespace

QColor Faint(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

RingPicture::RingPicture(QColor colour, bool antialiased)
    : colour_(colour), antialiased_(antialiased) {
  for (auto* values : {&curves_.min, &curves_.mean, &curves_.max, &curves_.broken})
    values->fill(kNaN);
}

RingPicture::~RingPicture() = default;

void RingPicture::Resize(QSize size, qreal ratio) {
  if (size == size_ && ratio == ratio_) return;
  size_ = size;
  ratio_ = ratio;
  whole_ = true;
}

void RingPicture::SetScale(const RingScale& scale) {
  if (scale == scale_) return;
  scale_ = scale;
  whole_ = true;
}

RingPicture::Place RingPicture::PlaceOf(const RingCurves& curves, int bin) const {
  Place place;
  const double min = curves.min[RingBin(bin)], mean = curves.mean[RingBin(bin)];
  const double max = curves.max[RingBin(bin)], broken = curves.broken[RingBin(bin)];
  if (std::isnan(mean)) return place;
  place.fill = {At(bin, min), At(bin, max), At(bin + 1, max), At(bin + 1, min)};
  place.mean = At(bin + 0.5, mean);
  // A pixel more for the smoothing; the line's corners and caps half its width further.
  double left = place.fill[0].x(), right = left, top = place.fill[0].y(), bottom = top;
  for (const QPointF& p : place.fill) {
    left = std::min(left, p.x());
    right = std::max(right, p.x());
    top = std::min(top, p.y());
    bottom = std::max(bottom, p.y());
  }
  place.fillBox = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-1, -1, 1, 1);
  const double line = kLineWidth + 1;
  const double before = curves.mean[RingBin(bin - 1)], next = curves.mean[RingBin(bin + 1)];
  place.lineBox = Around(std::isnan(before) ? At(bin, mean) : place.mean,
                         std::isnan(next) ? At(bin + 1, mean) : At(bin + 1.5, next), line)
                      .united(Around(place.mean, place.mean, line));
  if (Unrolled() && bin == kBins - 1 && !std::isnan(next))
    place.wrapBox = Around(At(-0.5, mean), At(0.5, next), line);
  if (!std::isnan(broken)) {
    const QPointF dot = At(bin + 0.5, broken);
    const double r = kDotRadius + 1;
    place.dotBox = QRectF(dot.x() - r, dot.y() - r, 2 * r, 2 * r);
  }
  return place;
}

QRegion RingPicture::Show(const RingCurves& curves) {
  drawn_ = Draw(curves);
  return drawn_;
}

QRegion RingPicture::Draw(const RingCurves& curves) {
  const QRect all(QPoint(0, 0), size_);
  if (whole_) {
    curves_ = curves;
    const QSize pixels = (QSizeF(size_) * ratio_).toSize();
    if (pixels.isEmpty()) return {};  // not laid out yet
    whole_ = false;
    Layout();
    background_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    background_.setDevicePixelRatio(ratio_);
    background_.fill(Qt::transparent);
    {
      QPainter painter(&background_);
      DrawBackground(painter);
      DrawUnder(painter);
    }
    image_ = background_.copy();
    image_.setDevicePixelRatio(ratio_);
    for (int bin = 0; bin < kBins; ++bin) places_[RingBin(bin)] = PlaceOf(curves_, bin);
    {
      QPainter painter(&image_);
      DrawBins(painter);
    }
    redrawn_ = kBins;
    return QRegion(all);
  }
  std::bitset<kBins> changed;
  for (int bin = 0; bin < kBins; ++bin)
    if (!curves.SameBin(curves_, bin)) changed.set(RingBin(bin));
  redrawn_ = static_cast<int>(changed.count());
  if (changed.none()) return {};
  // Where a changed bin was drawn and is drawn now: its fill, its dot, its lines to and from
  // the bins beside it.
  QRegion area;
  const auto add = [&](const QRectF& box) {
    if (!box.isEmpty()) area += box.toAlignedRect();
  };
  // A bin's line depends on the bins beside it.
  std::bitset<kBins> moved;
  for (int bin = 0; bin < kBins; ++bin)
    if (changed[RingBin(bin - 1)] || changed[RingBin(bin)] || changed[RingBin(bin + 1)])
      moved.set(RingBin(bin));
  const auto addMoved = [&] {
    for (int bin = 0; bin < kBins; ++bin) {
      if (!moved[RingBin(bin)]) continue;
      const Place& place = places_[RingBin(bin)];
      for (const QRectF* box : {&place.fillBox, &place.lineBox, &place.wrapBox, &place.dotBox})
        add(*box);
    }
  };
  addMoved();
  curves_ = curves;
  for (int bin = 0; bin < kBins; ++bin)
    if (moved[RingBin(bin)]) places_[RingBin(bin)] = PlaceOf(curves_, bin);
  addMoved();
  area &= all;
  if (area.isEmpty()) return area;

  Copy(image_, background_, area);
  QPainter painter(&image_);
  painter.setClipRegion(area);
  DrawBins(painter, &area);
  return area;
}

void RingPicture::Draw(QPainter& painter) const {
  DrawBackground(painter);
  DrawUnder(painter);
  DrawBins(painter);
}

void RingPicture::SetUnder(std::optional<RingCurves> under) {
  const auto same = [](const RingCurves& a, const RingCurves& b) {
    for (int bin = 0; bin < kBins; ++bin)
      if (!a.SameBin(b, bin)) return false;
    return true;
  };
  if (under.has_value() == under_.has_value() && (!under || same(*under, *under_))) return;
  under_ = std::move(under);
  whole_ = true;
}

void RingPicture::DrawUnder(QPainter& painter) const {
  if (!under_) return;
  std::array<Place, kBins> places;
  for (int bin = 0; bin < kBins; ++bin) places[RingBin(bin)] = PlaceOf(*under_, bin);
  DrawCurves(painter, *under_, places, Paler(colour_), nullptr);
}

void RingPicture::DrawBins(QPainter& painter, const QRegion* only) const {
  DrawCurves(painter, curves_, places_, colour_, only);
}

void RingPicture::DrawBackground(QPainter&) const {}

void RingPicture::DrawCurves(QPainter& painter, const RingCurves& curves,
                             const std::array<Place, kBins>& places, QColor colour,
                             const QRegion* only) const {
  painter.save();
  painter.setClipRect(Area(), painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
  painter.setRenderHint(QPainter::Antialiasing, antialiased_);
  const auto& mean = curves.mean;
  const auto read = [&](int bin) { return !std::isnan(mean[RingBin(bin)]); };
  // A part is drawn where it reaches into the area drawn again. Those left out lie wholly
  // outside it, so the pixels inside come out as a whole redraw makes them.
  const QRect bounds = only ? only->boundingRect() : QRect();
  const auto wanted = [&](const QRectF& box) {
    if (box.isEmpty()) return false;
    if (!only) return true;
    const QRect pixels = box.toAlignedRect();
    return pixels.intersects(bounds) && only->intersects(pixels);
  };

  // Each bin read from its least to its greatest value, as one shape: no seams between bins.
  QPainterPath fills;
  fills.setFillRule(Qt::WindingFill);
  for (const Place& place : places)
    if (wanted(place.fillBox)) {
      fills.moveTo(place.fill[0]);
      for (size_t i = 1; i < place.fill.size(); ++i) fills.lineTo(place.fill[i]);
      fills.closeSubpath();
    }
  painter.fillPath(fills, Faint(colour, 70));

  // The means: a line through the bins' middles, each run of bins read drawn out to its
  // outer edges (a bin alone a line across it). Each bin draws its part, from its left edge or
  // its middle to the next bin's middle or its right edge; the parts drawn are joined where
  // they follow one another. Round the circle from after a part left out (or all the way
  // round); across from 0° to 360°, the line going on beyond each edge.
  // Unrolled, the first bin's part begins at the left edge, beyond it, from the last bin's mean.
  const auto wraps = [&](int bin) { return Unrolled() && bin == 0 && read(-1); };
  const auto drawn = [&](int bin) {
    return read(bin) && (wanted(places[RingBin(bin)].lineBox) ||
                         (wraps(bin) && wanted(places[RingBin(-1)].wrapBox)));
  };
  QPainterPath line;
  bool on = false;  // the line goes on from where the last part ended
  const auto part = [&](int bin) {
    if (!drawn(bin)) {
      on = false;
      return;
    }
    const double m = mean[RingBin(bin)];
    const QPointF& middle = places[RingBin(bin)].mean;
    if (wraps(bin)) {
      line.moveTo(At(-0.5, mean[RingBin(-1)]));
      line.lineTo(middle);
    } else if (!read(bin - 1)) {
      line.moveTo(At(bin, m));
      line.lineTo(middle);
    } else if (!on) {
      line.moveTo(middle);
    }
    on = read(bin + 1);
    if (!on)
      line.lineTo(At(bin + 1, m));
    else if (Unrolled() && bin == kBins - 1)
      line.lineTo(At(kBins + 0.5, mean[0]));
    else
      line.lineTo(places[RingBin(bin + 1)].mean);
  };
  if (Unrolled()) {
    for (int bin = 0; bin < kBins; ++bin) part(bin);
  } else {
    int start = 0;
    while (start < kBins && drawn(start - 1)) ++start;
    if (start == kBins) {
      line.moveTo(places[0].mean);
      for (int bin = 1; bin < kBins; ++bin) line.lineTo(places[RingBin(bin)].mean);
      line.closeSubpath();
    } else {
      for (int i = 0; i < kBins; ++i) part(start + i);
    }
  }
  // Stroked here and filled: QPainter::strokePath cuts a line at the clip first, which moves
  // its edges a little, and a line redrawn in part would not come out as one drawn whole.
  QPainterPath stroke = QPainterPathStroker(QPen(colour, kLineWidth)).createStroke(line);
  stroke.setFillRule(Qt::WindingFill);
  painter.fillPath(stroke, colour);

  // The values that break a limit.
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kRingLimitColour);
  for (const Place& place : places)
    if (wanted(place.dotBox)) {
      const QPointF centre = place.dotBox.center();
      painter.drawEllipse(centre, kDotRadius, kDotRadius);
    }
  painter.restore();
}

PolarPicture::PolarPicture(QString title, QColor colour)
    : RingPicture(colour, true), title_(std::move(title)) {}

void PolarPicture::SetStyle(const QFont& font, const QPalette& palette) {
  if (font == font_ && palette == palette_) return;
  font_ = font;
  palette_ = palette;
  Invalidate();
}

void PolarPicture::SetBands(std::vector<ValueSpan> bands) {
  if (bands == bands_) return;
  bands_ = std::move(bands);
  Invalidate();
}

double PolarPicture::Radius(double value) const {
  const RingScale& s = Scale();
  const double share = (value / 2 - s.from / 2) / (s.to / 2 - s.from / 2);
  return inner_ + std::clamp(std::isnan(share) ? 0.0 : share, 0.0, 1.0) * (outer_ - inner_);
}

QPointF PolarPicture::Spoke(double degrees, double radius) const {
  const double a = degrees * std::numbers::pi / 180;
  return {centre_.x() + radius * std::sin(a), centre_.y() - radius * std::cos(a)};
}

QPointF PolarPicture::At(double degrees, double value) const {
  return Spoke(degrees, Radius(value));
}

void PolarPicture::Layout() {
  const QFontMetricsF metrics(font_);
  const double text = std::ceil(metrics.height());
  const double gap = std::ceil(text / 3);
  const QSizeF size(Size());
  const QLocale locale = ChartLocale(QLocale());
  const RingScale& s = Scale();
  labels_.clear();
  const auto label = [&](QRectF box, QString what, Qt::Alignment align) {
    labels_.push_back({box, std::move(what), align});
  };
  // The title above, the scale's circles below, each on a line of its own.
  label(QRectF(0, 0, metrics.horizontalAdvance(title_) + 1, text), title_,
        Qt::AlignLeft | Qt::AlignVCenter);
  const auto number = [&](double value) { return locale.toString(value, 'g', 6); };
  const QString scale = QString::fromUtf8("Circles %1 \u00B7 %2 \u00B7 %3")
                            .arg(number(s.from), number(s.from / 2 + s.to / 2), number(s.to));
  label(QRectF(0, size.height() - text, metrics.horizontalAdvance(scale) + 1, text), scale,
        Qt::AlignLeft | Qt::AlignVCenter);

  // The circles as large as the angles' labels outside them leave room for, each label as far
  // out as its box needs to stay clear of the outer circle by `gap`.
  const double top = text + gap, bottom = size.height() - text - gap;
  const double halfWidth = size.width() / 2, halfHeight = std::max(0.0, bottom - top) / 2;
  struct Angle {
    int degrees;
    QString text;
    double width, sin, cos, reach;  // reach: the box's half extent towards the centre
  };
  std::vector<Angle> angles;
  double radius = std::min(halfWidth, halfHeight);
  for (int degrees = 0; degrees < 360; degrees += 45) {
    const double a = degrees * std::numbers::pi / 180;
    Angle angle{
        degrees, locale.toString(degrees) + QString::fromUtf8("°"), 0, std::sin(a), -std::cos(a),
        0};
    angle.width = std::ceil(metrics.horizontalAdvance(angle.text)) + 2;
    angle.reach = std::abs(angle.sin) * angle.width / 2 + std::abs(angle.cos) * text / 2;
    if (std::abs(angle.sin) > 1e-9)
      radius =
          std::min(radius, (halfWidth - angle.width / 2) / std::abs(angle.sin) - gap - angle.reach);
    if (std::abs(angle.cos) > 1e-9)
      radius = std::min(radius, (halfHeight - text / 2) / std::abs(angle.cos) - gap - angle.reach);
    angles.push_back(angle);
  }
  outer_ = std::max(4.0, std::floor(radius));
  inner_ = outer_ / 4;
  centre_ = QPointF(std::round(halfWidth), std::round(top + halfHeight));
  for (const Angle& angle : angles) {
    const double distance = outer_ + gap + angle.reach;
    const QPointF at(centre_.x() + distance * angle.sin, centre_.y() + distance * angle.cos);
    label(QRectF(at.x() - angle.width / 2, at.y() - text / 2, angle.width, text), angle.text,
          Qt::AlignCenter);
  }
  boxes_.clear();
  for (const Label& l : labels_) boxes_.push_back(l.box);
}

void PolarPicture::DrawBackground(QPainter& p) const {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(QPointF(0, 0), QSizeF(Size())), palette_.base());
  // The limits' bands.
  for (const ValueSpan& band : bands_) {
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    const double from = Radius(band.from), to = Radius(band.to);
    ring.addEllipse(centre_, to, to);
    ring.addEllipse(centre_, from, from);
    p.fillPath(ring, Faint(kRingLimitColour, 40));
  }
  // The grid: the scale's ends and its middle, and a spoke every 45°.
  p.setPen(QPen(palette_.mid().color(), 1));
  p.setBrush(Qt::NoBrush);
  for (const double r : {inner_, (inner_ + outer_) / 2, outer_}) p.drawEllipse(centre_, r, r);
  for (int degrees = 0; degrees < 360; degrees += 45)
    p.drawLine(Spoke(degrees, inner_), Spoke(degrees, outer_));
  p.setFont(font_);
  p.setPen(palette_.text().color());
  for (const Label& l : labels_) p.drawText(l.box, static_cast<int>(l.align), l.text);
  p.restore();
}

UnrolledPicture::UnrolledPicture(QColor colour) : RingPicture(colour, false) {}

QPointF UnrolledPicture::At(double degrees, double value) const {
  // As QCPAxis::coordToPixel maps them, within the picture.
  const RingScale& s = Scale();
  const QSize size = Size();
  const double share = (value / 2 - s.from / 2) / (s.to / 2 - s.from / 2);
  const double y = (size.height() - 1) - share * size.height();
  constexpr double kFar = 1e5;  // pixels: beyond any screen, within what a painter takes
  return {degrees / kBins * size.width(), std::clamp(std::isnan(y) ? 0.0 : y, -kFar, kFar)};
}

QRectF UnrolledPicture::Area() const {
  const QSize size = Size();
  return QRectF(1, 0, std::max(0, size.width() - 1), std::max(0, size.height() - 1));
}

// ---- The widgets --------------------------------------------------------------------------

}  // namespace scope
