#include "scope/ring/ring_view.h"

#include <qcustomplot.h>

#include <QAction>
#include <QBoxLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QToolButton>
#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <variant>

#include "core/protocol/number_text.h"
#include "scope/reading/reading.h"
#include "scope/reading/reference.h"
#include "scope/reading/time_text.h"
#include "scope/ring/mounting_panel.h"

namespace scope {

namespace {

constexpr int kBins = recording::RingProfile::kBins;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLargest = std::numeric_limits<double>::max();
// The means' pen, and the dots' radius.
constexpr double kLineWidth = 2;
constexpr double kDotRadius = 2.5;

// The bands' and the bins' fill: the colour, faint.
QColor Faint(QColor colour, int alpha) {
  colour.setAlpha(alpha);
  return colour;
}

bool Same(double a, double b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

// The index of bin `bin`, round the circle.
size_t Bin(int bin) {
  return static_cast<size_t>((bin % kBins + kBins) % kBins);
}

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

// A widget's font at the pixel size it shows in: the same size on an image and in a drawing.
QFont PixelFont(const QWidget& widget) {
  QFont font = widget.font();
  font.setPixelSize(std::max(1, widget.fontInfo().pixelSize()));
  return font;
}

}  // namespace

bool RingCurves::SameBin(const RingCurves& other, int bin) const {
  const size_t at = Bin(bin);
  return Same(min[at], other.min[at]) && Same(mean[at], other.mean[at]) &&
         Same(max[at], other.max[at]) && Same(broken[at], other.broken[at]);
}

RingCurves CurvesOf(const recording::RingProfile& profile, recording::RingQuantity quantity,
                    const RingLimits& limits) {
  const recording::RingViolations broken =
      recording::Violations(profile, limits.minSignal, limits.airGap);
  const bool gap = quantity == recording::RingQuantity::kAirGap;
  RingCurves c;
  for (int bin = 0; bin < kBins; ++bin) {
    const auto at = static_cast<size_t>(bin);
    const recording::RingCell cell = profile.Cell(bin);
    if (cell.count == 0) {
      c.min[at] = c.mean[at] = c.max[at] = c.broken[at] = kNaN;
      continue;
    }
    c.min[at] = gap ? static_cast<double>(cell.minAirGap) : cell.minSignal;
    c.mean[at] = gap ? cell.meanAirGap : cell.meanSignal;
    c.max[at] = gap ? static_cast<double>(cell.maxAirGap) : cell.maxSignal;
    c.broken[at] = kNaN;
    if (gap && broken[at].airGap)
      c.broken[at] = cell.minAirGap < limits.airGap->first ? c.min[at] : c.max[at];
    if (!gap && broken[at].lowSignal) c.broken[at] = c.min[at];
  }
  return c;
}

std::optional<ValueSpan> ExtentOf(const RingCurves& curves, std::optional<double> low,
                                  std::optional<double> high) {
  double least = std::numeric_limits<double>::infinity();
  double most = -least;
  for (int bin = 0; bin < kBins; ++bin) {
    const auto at = static_cast<size_t>(bin);
    if (std::isnan(curves.mean[at])) continue;
    least = std::min(least, curves.min[at]);
    most = std::max(most, curves.max[at]);
  }
  for (const std::optional<double>& limit : {low, high})
    if (limit) {
      least = std::min(least, *limit);
      most = std::max(most, *limit);
    }
  if (least > most) return std::nullopt;
  return ValueSpan{least, most};
}

double RingStep(double least) {
  if (!(least > 0) || !std::isfinite(least)) return 1;
  const double power = std::pow(10.0, std::floor(std::log10(least)));
  for (const double times : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    const double step = times * power;
    if (step >= least) return std::isfinite(step) ? step : least;
  }
  return least;
}

RingScale RingScaleOf(std::optional<ValueSpan> extent) {
  if (!extent) return {};
  double least = extent->from, most = extent->to;
  if (least == most) {
    const double pad = std::max(std::abs(least) / 20, 0.5);
    least = std::max(least - pad, -kLargest);
    most = std::min(most + pad, kLargest);
  }
  // In halves: the span of any two finite values is finite.
  const double half = most / 2 - least / 2;
  const double step = RingStep(half * 2 / 5);
  const double margin = half / 5;
  const double low = std::max(least - margin, -kLargest);
  const double high = std::min(most + margin, kLargest);
  RingScale scale{std::max(std::floor(low / step) * step, -kLargest),
                  std::min(std::ceil(high / step) * step, kLargest), step};
  if (extent->from >= 0) scale.from = std::max(scale.from, 0.0);
  return scale;
}

RingScale KeptRingScale(const std::optional<RingScale>& shown, std::optional<ValueSpan> extent) {
  if (shown && (!extent || shown->Holds(*extent))) return *shown;
  return RingScaleOf(extent);
}

double RingTickStep(ValueSpan span, double pixels, double label) {
  const double half = span.to / 2 - span.from / 2;
  if (!(pixels > 0)) return RingStep(2 * half);
  return RingStep(half * (4 * label / pixels));
}

std::vector<ValueSpan> LimitBands(ValueSpan range, std::optional<double> low,
                                  std::optional<double> high) {
  std::vector<ValueSpan> bands;
  if (low && *low > range.from) bands.push_back({range.from, std::min(*low, range.to)});
  if (high && *high < range.to) bands.push_back({std::max(*high, range.from), range.to});
  return bands;
}

std::string CoverageText(const recording::RingProfile& profile,
                         const platform::NumberSeparators& separators) {
  std::string text = std::to_string(profile.CoveredBins()) + " of " + std::to_string(kBins) +
                     "\u00B0 read (" +
                     protocol::NumberText(profile.Coverage() * 100, 9, 1, separators) + " %), " +
                     std::to_string(profile.Count()) + " readings";
  if (profile.Skipped() > 0)
    text += "; " + std::to_string(profile.Skipped()) + " without a position left out";
  return text;
}

// ---- The pictures -------------------------------------------------------------------------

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
  const double min = curves.min[Bin(bin)], mean = curves.mean[Bin(bin)];
  const double max = curves.max[Bin(bin)], broken = curves.broken[Bin(bin)];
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
  const double before = curves.mean[Bin(bin - 1)], next = curves.mean[Bin(bin + 1)];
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
    for (int bin = 0; bin < kBins; ++bin) places_[Bin(bin)] = PlaceOf(curves_, bin);
    {
      QPainter painter(&image_);
      DrawBins(painter);
    }
    redrawn_ = kBins;
    return QRegion(all);
  }
  std::bitset<kBins> changed;
  for (int bin = 0; bin < kBins; ++bin)
    if (!curves.SameBin(curves_, bin)) changed.set(Bin(bin));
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
    if (changed[Bin(bin - 1)] || changed[Bin(bin)] || changed[Bin(bin + 1)]) moved.set(Bin(bin));
  const auto addMoved = [&] {
    for (int bin = 0; bin < kBins; ++bin) {
      if (!moved[Bin(bin)]) continue;
      const Place& place = places_[Bin(bin)];
      for (const QRectF* box : {&place.fillBox, &place.lineBox, &place.wrapBox, &place.dotBox})
        add(*box);
    }
  };
  addMoved();
  curves_ = curves;
  for (int bin = 0; bin < kBins; ++bin)
    if (moved[Bin(bin)]) places_[Bin(bin)] = PlaceOf(curves_, bin);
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
  for (int bin = 0; bin < kBins; ++bin) places[Bin(bin)] = PlaceOf(*under_, bin);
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
  const auto read = [&](int bin) { return !std::isnan(mean[Bin(bin)]); };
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
    return read(bin) &&
           (wanted(places[Bin(bin)].lineBox) || (wraps(bin) && wanted(places[Bin(-1)].wrapBox)));
  };
  QPainterPath line;
  bool on = false;  // the line goes on from where the last part ended
  const auto part = [&](int bin) {
    if (!drawn(bin)) {
      on = false;
      return;
    }
    const double m = mean[Bin(bin)];
    const QPointF& middle = places[Bin(bin)].mean;
    if (wraps(bin)) {
      line.moveTo(At(-0.5, mean[Bin(-1)]));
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
      line.lineTo(places[Bin(bin + 1)].mean);
  };
  if (Unrolled()) {
    for (int bin = 0; bin < kBins; ++bin) part(bin);
  } else {
    int start = 0;
    while (start < kBins && drawn(start - 1)) ++start;
    if (start == kBins) {
      line.moveTo(places[0].mean);
      for (int bin = 1; bin < kBins; ++bin) line.lineTo(places[Bin(bin)].mean);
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

// A polar picture on the screen: painted from the picture's image, the area of what changed.
class PolarRing : public QWidget {
 public:
  PolarRing(QString title, QColor colour, QWidget* parent)
      : QWidget(parent), picture_(std::move(title), colour) {
    setMinimumSize(100, 100);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  PolarPicture& Picture() { return picture_; }

  // Draws `curves`; the area drawn, asked to be painted.
  QRegion Show(const RingCurves& curves, const RingScale& scale, std::vector<ValueSpan> bands) {
    Fit();
    picture_.SetScale(scale);
    picture_.SetBands(std::move(bands));
    const QRegion area = picture_.Show(curves);
    if (!area.isEmpty()) update(area);
    return area;
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    Fit();
    if (picture_.Whole()) {
      picture_.Show(picture_.Curves());
      if (event->region() != QRegion(rect())) update();
    }
    QPainter p(this);
    const qreal ratio = picture_.Ratio();
    for (const QRect& r : event->region())
      p.drawImage(r, picture_.Image(),
                  QRectF(QPointF(r.topLeft()) * ratio, QSizeF(r.size()) * ratio));
  }

 private:
  void Fit() {
    picture_.Resize(size(), devicePixelRatioF());
    picture_.SetStyle(PixelFont(*this), palette());
  }

  PolarPicture picture_;
};

// The unrolled plots: QCustomPlot's axes, grid and limits' bands, with each quantity's bins
// painted over its axes' area from a picture of its own. Its value axes' ticks as many as
// their height leaves room for.
class UnrolledPlot : public QCustomPlot {
 public:
  explicit UnrolledPlot(QWidget* parent)
      : QCustomPlot(parent), signal_(kRingSignalColour), airGap_(kRingAirGapColour) {}

  UnrolledPicture& Picture(int row) { return row == 0 ? signal_ : airGap_; }

  // Draws `curves` on row `row`; the area drawn (the plot's pixels), asked to be painted.
  QRegion Show(int row, const RingCurves& curves) {
    UnrolledPicture& picture = Picture(row);
    const QRegion area = picture.Show(curves).translated(axisRect(row)->rect().topLeft());
    if (!area.isEmpty()) update(area);
    return area;
  }

 protected:
  void updateLayout() override {
    QCustomPlot::updateLayout();
    bool again = false;
    for (int row = 0; row < axisRectCount(); ++row) {
      QCPAxisRect* rect = axisRect(row);
      for (QCPAxis* axis : {rect->axis(QCPAxis::atLeft), rect->axis(QCPAxis::atBottom)}) {
        auto* ticker = dynamic_cast<QCPAxisTickerFixed*>(axis->ticker().data());
        if (!ticker) continue;
        const QFontMetricsF metrics(axis->tickLabelFont());
        const bool across = axis->axisType() == QCPAxis::atBottom;
        // The angles every 45° where their labels fit, else every 90°.
        const double step =
            across ? (rect->width() >= 8 * 2 * metrics.horizontalAdvance("360") ? 45 : 90)
                   : RingTickStep({axis->range().lower, axis->range().upper}, rect->height(),
                                  metrics.height());
        if (step != ticker->tickStep()) {
          ticker->setTickStep(step);
          again = true;
        }
      }
    }
    // The ticks made again for the steps the new layout gives.
    if (again) QCustomPlot::updateLayout();
    for (int row = 0; row < std::min(axisRectCount(), 2); ++row)
      Picture(row).Resize(axisRect(row)->rect().size(), devicePixelRatioF());
  }

  void paintEvent(QPaintEvent* event) override {
    QCustomPlot::paintEvent(event);
    QPainter p(this);
    bool whole = false;
    for (int row = 0; row < std::min(axisRectCount(), 2); ++row) {
      UnrolledPicture& picture = Picture(row);
      if (picture.Whole()) {
        picture.Show(picture.Curves());
        whole = true;
      }
      const QRect place(axisRect(row)->rect().topLeft(), picture.Size());
      const qreal ratio = picture.Ratio();
      for (const QRect& r : event->region()) {
        const QRect part = r & place;
        if (part.isEmpty()) continue;
        p.drawImage(
            part, picture.Image(),
            QRectF(QPointF(part.topLeft() - place.topLeft()) * ratio, QSizeF(part.size()) * ratio));
      }
    }
    if (whole && event->region() != QRegion(rect())) update();
  }

 private:
  UnrolledPicture signal_, airGap_;
};

// The two polar rings, one above the other where that leaves them more room, else side by side.
class PolarPair : public QWidget {
 public:
  explicit PolarPair(QWidget* parent) : QWidget(parent), box_(new QBoxLayout(Direction(), this)) {
    box_->setContentsMargins(0, 0, 0, 0);
  }
  void Add(QWidget* ring) { box_->addWidget(ring, 1); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (box_->direction() != Direction()) box_->setDirection(Direction());
  }

 private:
  QBoxLayout::Direction Direction() const {
    return height() >= width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  }
  QBoxLayout* box_;
};

// The report and the change from a reference beside it where the view is wide enough for both,
// else under it: the change never makes the window wider.
class ReportRow : public QWidget {
 public:
  ReportRow(QWidget* report, QLabel* change, QWidget* parent)
      : QWidget(parent),
        report_(report),
        change_(change),
        box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    box_->setContentsMargins(0, 0, 0, 0);
    // The report as wide as the view leaves it, as without a change beside it.
    box_->addWidget(report, 1);
    box_->addWidget(change);
  }
  // Laid out again for a change of the texts.
  void Arrange() {
    const int both =
        report_->sizeHint().width() + 2 * box_->spacing() + change_->sizeHint().width();
    const QBoxLayout::Direction direction =
        change_->isHidden() || width() >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (box_->direction() != direction) box_->setDirection(direction);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Arrange();
  }

 private:
  QWidget* report_;
  QLabel* change_;
  QBoxLayout* box_;
};

// ---- The view -----------------------------------------------------------------------------

RingView::RingView(QWidget* parent)
    : QWidget(parent),
      coverage_(new QLabel(this)),
      clear_(new QAction("Clear", this)),
      tolerances_(new QAction("Tolerances\u2026", this)),
      unrolled_(new UnrolledPlot(this)),
      signal_{recording::RingQuantity::kSignalLevel, {}, {}, nullptr},
      airGap_{recording::RingQuantity::kAirGap, {}, {}, nullptr},
      polars_(new PolarPair(this)),
      panel_(new MountingPanel(this)) {
  clear_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  clear_->setShortcutContext(Qt::WindowShortcut);
  clear_->setToolTip("Forget the readings by angle and start again (Ctrl+L)");
  connect(clear_, &QAction::triggered, this, &RingView::Clear);
  addAction(clear_);
  auto* clear = new QToolButton(this);
  clear->setDefaultAction(clear_);
  clear->setFocusPolicy(Qt::NoFocus);
  tolerances_->setToolTip("The eccentricity, signal level and air gap the mounting is judged by");
  auto* tolerances = new QToolButton(this);
  tolerances->setDefaultAction(tolerances_);
  tolerances->setFocusPolicy(Qt::NoFocus);
  coverage_->setTextFormat(Qt::PlainText);
  coverage_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* top = new QHBoxLayout;
  top->addWidget(coverage_);
  top->addStretch(1);
  top->addWidget(tolerances);
  top->addWidget(clear);

  QCustomPlot& plot = *unrolled_;
  plot.setLocale(ChartLocale(QLocale()));
  plot.plotLayout()->clear();
  auto* margins = new QCPMarginGroup(&plot);
  const struct {
    Shown* shown;
    const char* title;
    QColor colour;
  } quantities[] = {{&signal_, "Signal level", kRingSignalColour},
                    {&airGap_, "Air gap (µm)", kRingAirGapColour}};
  for (int row = 0; row < 2; ++row) {
    const auto& q = quantities[row];
    auto* rect = new QCPAxisRect(&plot);
    plot.plotLayout()->addElement(row, 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    QCPAxis* x = rect->axis(QCPAxis::atBottom);
    QCPAxis* y = rect->axis(QCPAxis::atLeft);
    for (QCPAxis* axis : {x, y}) {
      QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
      ticker->setScaleStrategy(QCPAxisTickerFixed::ssNone);
      ticker->setTickStep(axis == x ? 45 : 0.2);
      axis->setTicker(ticker);
    }
    x->setRange(0, kBins);
    y->setRange(0, 1);
    x->setLabel(row == 1 ? QString::fromUtf8("Angle (°)") : QString());
    y->setLabel(QString::fromUtf8(q.title));
    Shown& s = *q.shown;
    for (size_t i = 0; i < s.bands.size(); ++i) {
      auto* band = new QCPItemRect(&plot);
      band->setLayer("grid");
      band->setClipAxisRect(rect);
      for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
        corner->setAxisRect(rect);
        corner->setAxes(x, y);
      }
      band->setPen(QPen(Faint(kRingLimitColour, 160), 1, Qt::DashLine));
      band->setBrush(Faint(kRingLimitColour, 40));
      band->setVisible(false);
      s.bands[i] = band;
    }
    s.polar = new PolarRing(QString::fromUtf8(q.title), q.colour, polars_);
    static_cast<PolarPair*>(polars_)->Add(s.polar);
  }

  auto* plots = new QHBoxLayout;
  plots->addWidget(unrolled_, 3);
  plots->addWidget(polars_, 2);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(plots, 1);
  // The change from a reference beside the report, while there is one.
  change_ = new QLabel(this);
  change_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  change_->setTextFormat(Qt::PlainText);  // a file's name
  change_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  change_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  change_->setMinimumWidth(1);  // the window not made wider for it
  change_->hide();
  reportRow_ = new ReportRow(panel_, change_, this);
  layout->addWidget(reportRow_);

  redraw_.setTimerType(Qt::CoarseTimer);
  redraw_.setInterval(kRingRedrawMs);
  connect(&redraw_, &QTimer::timeout, this, &RingView::Refresh);
  reportWait_.setSingleShot(true);
  reportWait_.setInterval(kRingReportMs);
  connect(&reportWait_, &QTimer::timeout, this, [this] {
    if (reportDirty_ && Showing()) ShowReport();
  });
}

RingView::~RingView() = default;

QCustomPlot& RingView::Unrolled() {
  return *unrolled_;
}

const PolarPicture& RingView::Polar(recording::RingQuantity quantity) const {
  return (quantity == recording::RingQuantity::kSignalLevel ? signal_ : airGap_).polar->Picture();
}

const UnrolledPicture& RingView::Across(recording::RingQuantity quantity) const {
  return unrolled_->Picture(quantity == recording::RingQuantity::kSignalLevel ? 0 : 1);
}

void RingView::Add(const recording::Record& record) {
  Changed(FeedRing(*mounting_, record));
}

void RingView::Add(const recording::Event& event) {
  if (FeedRing(*mounting_, event)) Changed(true);
}

void RingView::Show(recording::MountingProfile& mounting) {
  mounting_ = &mounting;
  Changed(true);
}

void RingView::Changed(bool rescale) {
  dirty_ = reportDirty_ = true;
  if (rescale) rescale_ = true;
}

void RingView::SetLimits(const RingLimits& limits) {
  limits_ = limits;
  dirty_ = rescale_ = reportDirty_ = true;
  if (Showing()) ShowReport();
}

void RingView::SetMaxEccentricity(std::optional<double> micrometres) {
  maxEccentricity_ = micrometres;
  reportDirty_ = true;
  // The user's change shown at once.
  if (Showing()) ShowReport();
}

recording::Tolerances RingView::Tolerances() const {
  return {maxEccentricity_, limits_.minSignal, limits_.airGap};
}

void RingView::SetCalibration(const protocol::CalibrationStatus& status) {
  calibration_ = status;
  dirty_ = reportDirty_ = true;
}

void RingView::Clear() {
  mounting_->Restart(recording::RingStart::kCleared);
  dirty_ = reportDirty_ = rescale_ = true;
  reportWait_.stop();
  Refresh();
}

bool RingView::Showing() const {
  return isVisible() && !window()->isMinimized();
}

void RingView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  redraw_.start();
  Refresh();
  if (reportDirty_ && !reportWait_.isActive()) ShowReport();
}

void RingView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  redraw_.stop();
}

QRegion RingView::Draw(Shown& shown, std::optional<double> low, std::optional<double> high) {
  const RingCurves curves = CurvesOf(Profile(), shown.quantity, limits_);
  // A reference's under them, the scale reaching its values too.
  std::optional<ValueSpan> extent = ExtentOf(curves, low, high);
  std::optional<RingCurves> under;
  if (reference_) {
    under = CurvesOf(*reference_, shown.quantity, {});
    if (const std::optional<ValueSpan> its = ExtentOf(*under, {}, {}))
      extent = extent ? ValueSpan{std::min(extent->from, its->from), std::max(extent->to, its->to)}
                      : its;
  }
  const RingScale scale = KeptRingScale(rescale_ ? std::nullopt : shown.scale, extent);
  const int row = shown.quantity == recording::RingQuantity::kSignalLevel ? 0 : 1;
  const std::vector<ValueSpan> bands = LimitBands(scale.Span(), low, high);
  UnrolledPicture& across = unrolled_->Picture(row);
  QRegion area;
  if (!shown.scale || scale != *shown.scale || rescale_) {
    // A new scale, or new limits: the axis and its bands, and the plot laid out again.
    shown.scale = scale;
    unrolled_->axisRect(row)->axis(QCPAxis::atLeft)->setRange(scale.from, scale.to);
    for (size_t i = 0; i < shown.bands.size(); ++i) {
      QCPItemRect* band = shown.bands[i];
      band->setVisible(i < bands.size());
      if (i >= bands.size()) continue;
      band->topLeft->setCoords(-1, bands[i].to);
      band->bottomRight->setCoords(kBins + 1, bands[i].from);
    }
    across.SetScale(scale);
    unrolled_->replot(QCustomPlot::rpQueuedRefresh);
    area += QRect(unrolled_->pos(), unrolled_->size());
  }
  across.SetUnder(under);
  shown.polar->Picture().SetUnder(under);
  area += unrolled_->Show(row, curves).translated(unrolled_->pos());
  area += shown.polar->Show(curves, scale, bands).translated(shown.polar->mapTo(this, QPoint()));
  return area;
}

bool RingView::Refresh() {
  if (!dirty_ || !Showing()) return false;
  dirty_ = false;
  std::optional<double> minSignal;
  if (limits_.minSignal) minSignal = *limits_.minSignal;
  repainted_ = Draw(signal_, minSignal, std::nullopt);
  std::optional<double> gapLow, gapHigh;
  if (limits_.airGap) {
    gapLow = limits_.airGap->first;
    gapHigh = limits_.airGap->second;
  }
  repainted_ += Draw(airGap_, gapLow, gapHigh);
  rescale_ = false;
  if (const QString coverage = Coverage(); coverage != coverage_->text()) {
    coverage_->setText(coverage);
    FitText(*coverage_);
  }
  if (reportDirty_ && !reportWait_.isActive()) ShowReport();
  return true;
}

void RingView::ShowReport() {
  reportDirty_ = false;
  const recording::MountingReport report = recording::Mounting(Profile());
  panel_->Show(report, calibration_, CoversText(*mounting_),
               VerdictOf(Profile(), report, Tolerances(), platform::SeparatorsOf(QLocale())));
  ShowChange();  // beside the report as wide as it is now
  reportWait_.start();
}

QString RingView::ReportText() const {
  // Made afresh: the panel is drawn only while it shows.
  const recording::MountingReport report = recording::Mounting(Profile());
  const platform::NumberSeparators separators = platform::SeparatorsOf(QLocale());
  return MountingText(report, separators, CoversText(*mounting_)) + "\n\n" +
         VerdictOf(Profile(), report, Tolerances(), separators) + "\n\n" +
         CalibrationText(calibration_) +
         (reference_ ? "\n\n" + ChangeFromText(referenceName_, *reference_, Profile()) : QString());
}

void RingView::SetReference(const recording::RingProfile* reference, const QString& name) {
  if (!reference && !reference_) return;
  reference_ = reference;
  referenceName_ = name;
  dirty_ = reportDirty_ = rescale_ = true;
  if (!reference) ShowChange();  // gone at once
}

QString RingView::ReferenceChange() const {
  return change_->isHidden() ? QString() : change_->text();
}

void RingView::ShowChange() {
  change_->setVisible(reference_ != nullptr);
  if (!reference_) {
    change_->clear();
  } else if (const QString text = ChangeFromText(referenceName_, *reference_, Profile());
             text != change_->text()) {
    change_->setText(text);
  }
  reportRow_->Arrange();
}

QString RingView::Coverage() const {
  return QString::fromStdString(CoverageText(Profile(), platform::SeparatorsOf(QLocale())));
}

void RingView::Render(QCPPainter& painter) {
  if (reportDirty_) ShowReport();  // a drawing holds the report as it is now
  painter.save();
  const auto text = [&](const QLabel& label) {
    if (!label.isVisibleTo(this)) return;
    painter.setFont(label.font());
    painter.setPen(label.palette().color(QPalette::WindowText));
    painter.drawText(
        QRect(label.mapTo(this, label.contentsRect().topLeft()), label.contentsRect().size()),
        static_cast<int>(label.alignment()), label.text());
  };
  text(*coverage_);
  for (const QLabel* label : panel_->findChildren<QLabel*>()) text(*label);
  text(*change_);

  // A picture not drawn since its size or scale changed is laid out first.
  const auto draw = [&](RingPicture& picture, QPoint at) {
    if (picture.Whole()) picture.Show(picture.Curves());
    painter.save();
    painter.translate(at);
    painter.setClipping(false);
    picture.Draw(painter);
    painter.restore();
  };
  const QPoint plot = unrolled_->mapTo(this, QPoint());
  painter.save();
  painter.translate(plot);
  unrolled_->toPainter(&painter, unrolled_->width(), unrolled_->height());
  painter.restore();
  for (int row = 0; row < 2; ++row)
    draw(unrolled_->Picture(row), plot + unrolled_->axisRect(row)->rect().topLeft());
  for (const Shown* shown : {&signal_, &airGap_})
    draw(shown->polar->Picture(), shown->polar->mapTo(this, QPoint()));
  painter.restore();
}

}  // namespace scope
