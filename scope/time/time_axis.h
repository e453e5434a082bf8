// The charts' axes. Along the bottom, the time: ticks at whole local units, as many as their
// labels leave room for, the date under the time where the view crosses midnight. Up the side,
// the values: a round range and round ticks with labels at least half a label apart and inside
// the chart's own height, kept while live data stays inside them, so that a chart rarely moves.
#pragma once

#include <qcustomplot.h>

#include <QFont>
#include <QLocale>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QVector>
#include <span>

namespace scope {

// ---- Time ----

// `format`, a date format of QLocale's, without its year and the separators that join it to the
// rest: "dd.MM.yy" → "dd.MM.", "M/d/yy" → "M/d", "yyyy-MM-dd" → "MM-dd", "d.MM.yy 'г'." →
// "d.MM.". A dot right after a day or a month stays: in the locales that write one it marks an
// ordinal. A format without a year comes back as it is.
QString DateWithoutYear(const QString& format);
// `format` with a four-digit year: "dd.MM.yy" → "dd.MM.yyyy"; "yyyy-MM-dd" as it is.
QString DateWithFullYear(const QString& format);

// Where a time axis's labels go: the axis's length, and how far left of its start and right of
// its end a label may reach (to the plot's edges; QCustomPlot leaves out a label it would cut).
struct TimeAxisRoom {
  int pixels = 0;
  int beforeStart = 0;
  int afterEnd = 0;
  bool operator==(const TimeAxisRoom&) const = default;
};

// A time axis's ticks, in seconds since the epoch, and their labels.
struct TimeTicks {
  QVector<double> ticks;     // within the view
  QVector<double> subTicks;  // between them, within the view
  QVector<QString> labels;   // one a tick; empty where a label would be cut by the plot's edge
  double stepMs = 0;         // about (days, months and years are not all of one length)
};

// The ticks of the view [fromS, toS] (seconds since the epoch, UTC) on an axis with `room`,
// labelled in local time in `font` (as an axis draws its labels) and `locale`. The step is the
// finest of 1, 2, 5 … 500 ms, 1, 2, 5, 10, 15, 30 s and min, 1, 2, 3, 6, 12 h, 1, 2, 7, 14
// days, 1, 2, 3, 6 months and 1, 2, 5 … years, counted in local time, at which neighbouring
// labels are apart by twice the font's height. Labels read "hh:mm:ss.zzz" (with the locale's
// decimal point) for steps under a second, "hh:mm:ss" under a minute, "hh:mm" under a day.
// Where the view's ends lie on different local dates the first label and each on a date other
// than the tick's before carry the date on a second line: the locale's short format without
// its year, or with a four-digit year where the ends lie in different years. Where the ends
// lie at different offsets from UTC, the first label and each at another offset than the tick's
// before carry the offset on that line ("UTC+01:00"). Ticks under a day are stepped through the
// instants: both passes of a local time that comes twice get theirs, one the clock skips none.
// Steps of days and months show the date alone, of years the year.
TimeTicks MakeTimeTicks(double fromS, double toS, const TimeAxisRoom& room, const QFont& font,
                        const QLocale& locale);

// The time axes' ticker (keys in seconds since the epoch): MakeTimeTicks for the length and
// the label font of `labelled`, the axis that shows the labels; other axes with the same range
// and width (the charts above it) share its ticks for their grids. Made once per view and size.
class TimeTicker : public QCPAxisTicker {
 public:
  explicit TimeTicker(QCPAxis* labelled);
  // Another axis shows the labels now (the charts' lowest changed).
  void SetLabelled(QCPAxis* labelled);

  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks,
                QVector<QString>* tickLabels) override;

  // The room the labelled axis has as laid out now.
  TimeAxisRoom Room() const;
  // Whether the last ticks were made for other room than the axis has now: the layout changed
  // after they were made (a replot makes the ticks before it lays the plot out).
  bool Stale() const;

 private:
  QPointer<QCPAxis> axis_;
  // The last ticks made and what for.
  double fromS_ = 0, toS_ = 0;
  TimeAxisRoom room_;
  QFont font_;
  QLocale locale_;
  TimeTicks made_;
  bool any_ = false;
};

// Keeps `ticker`'s ticks fitted to its axis on `plot`: after a layout that changed the axis's
// length (a resize, a new margin), the ticks of every axis are made again before the plot is
// drawn, so that even the first frame at a new size has labels that fit.
void KeepFitted(QCustomPlot& plot, const QSharedPointer<TimeTicker>& ticker);

// ---- Values ----

// What is known of a quantity beyond its values.
struct Quantity {
  bool nonNegative = false;  // never below 0 (a signal level, an air gap)
  double resolution = 0;     // its values are whole multiples of this (1: counts), 0: any
};

// A value axis's height and the height of its labels (QFontMetrics(tickLabelFont).height()),
// in pixels.
struct AxisSpace {
  double pixels = 0;
  double labelHeight = 0;
  bool operator==(const AxisSpace&) const = default;
};

// A value axis's range and labelled ticks: from `first` to `last`, `step` apart, written with
// `decimals` decimals. Every label lies inside the range by at least half a label's height.
struct ValueScale {
  double lower = 0, upper = 0;
  double step = 0;  // 0: no scale
  double first = 0, last = 0;
  int decimals = 0;
  AxisSpace space;  // made for
  bool operator==(const ValueScale&) const = default;
};

// The labels' least distance apart, in label heights.
inline constexpr double kLabelSpacing = 1.5;

// A range for the values [least, most] and the values of `include` (limits drawn with them)
// on an axis of `space`: round ticks (1, 2, 2.5 or 5 × 10^n, whole multiples of the quantity's
// resolution) as close as kLabelSpacing allows, the range reaching half a step past the
// outermost ones, the data at least 2 pixels off its edges. Values (nearly) flat get at least
// 1 % of their value either way (at least the resolution, or 1 about 0); a quantity that cannot
// be negative gets no range below 0 unless its values are, its 0 then at the bottom, unlabelled.
// No values (least > most, or not finite): the range about 0.
ValueScale RoundScale(double least, double most, AxisSpace space, Quantity quantity = {},
                      std::span<const double> include = {});

// The range to show now, having shown `previous`: it is kept while the values stay inside it
// and a range of their own (RoundScale) would not be less than half as tall, on an axis of
// another height too while its labels are still inside and 1.5 to 4 label heights apart (as
// RoundScale's are). Values that leave it get a range with room on the side they left by, as
// much as keeps it within twice their own (so that the next values keep it); values that need
// less than half of it get their own. No values: `previous` (if any).
ValueScale FollowScale(const ValueScale& previous, double least, double most, AxisSpace space,
                       Quantity quantity = {}, std::span<const double> include = {});

// A fixed range [lower, upper] with labelled ticks at the multiples of `step` (or of 2, 4, 8 …
// times it, as kLabelSpacing needs) that lie half a label or more inside it: the angle's 0–360°
// with `step` 90 (at least one label, 180, where the chart is low).
ValueScale FixedScale(double lower, double upper, double step, AxisSpace space);

// A value axis's ticker: the ticks of the scale set, when the axis shows its range; on any other
// range round ticks about tickCount() of them, whole multiples of the quantity's resolution
// (resolution 1: whole numbers only, as the multiturn counter's turns). Labels in the plot's
// locale with the scale's decimals.
class ValueTicker : public QCPAxisTicker {
 public:
  explicit ValueTicker(Quantity quantity = {}) : quantity_(quantity) {}

  void Set(const ValueScale& scale) { scale_ = scale; }
  const ValueScale& Scale() const { return scale_; }

  void generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                QVector<double>& ticks, QVector<double>* subTicks,
                QVector<QString>* tickLabels) override;

 private:
  Quantity quantity_;
  ValueScale scale_;
};

// `value` written with `decimals` decimals in `locale`, "-0" as "0".
QString ValueText(double value, int decimals, const QLocale& locale);

}  // namespace scope
