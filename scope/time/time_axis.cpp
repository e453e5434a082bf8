#include "scope/time/time_axis.h"

#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QRect>
#include <QStringList>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "scope/reading/time_text.h"
#include "system/local_time.h"

namespace scope {

namespace {

// ---- Date formats ----

// A date format's pieces: fields (a run of one letter) and the text between them.
struct Piece {
  QString text;
  QChar field;  // the field's letter; null for text between fields
};

std::vector<Piece> Pieces(const QString& format) {
  std::vector<Piece> pieces;
  const auto between = [&](const QString& text) {
    if (!pieces.empty() && pieces.back().field.isNull())
      pieces.back().text += text;
    else
      pieces.push_back({text, QChar()});
  };
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    qsizetype end = i + 1;
    if (c == '\'') {
      // A quoted text, '' in it a quote, to its closing quote.
      while (end < format.size() && format[end] != '\'') ++end;
      end = std::min(end + 1, format.size());
      between(format.mid(i, end - i));
    } else if (c.unicode() < 128 && c.isLetter()) {
      while (end < format.size() && format[end] == c) ++end;
      pieces.push_back({format.mid(i, end - i), c});
    } else {
      between(QString(c));
    }
    i = end;
  }
  return pieces;
}

QString Joined(const std::vector<Piece>& pieces) {
  QString text;
  for (const Piece& p : pieces) text += p.text;
  return text;
}

}  // namespace

QString DateWithoutYear(const QString& format) {
  std::vector<Piece> pieces = Pieces(format);
  const auto isYear = [](const Piece& p) { return p.field == 'y'; };
  const auto isField = [](const Piece& p) { return !p.field.isNull(); };
  for (auto year = std::find_if(pieces.begin(), pieces.end(), isYear); year != pieces.end();
       year = std::find_if(pieces.begin(), pieces.end(), isYear)) {
    const bool fieldAfter = std::any_of(year + 1, pieces.end(), isField);
    if (fieldAfter) {
      // Leading or between: the year and the text up to the next field go.
      const auto end = year + 1 != pieces.end() && !isField(*(year + 1)) ? year + 2 : year + 1;
      pieces.erase(year, end);
      continue;
    }
    // Last: the year and all after it go, and the text between it and the field before it but
    // for a dot right after that field.
    pieces.erase(year, pieces.end());
    if (!pieces.empty() && !isField(pieces.back()) &&
        std::any_of(pieces.begin(), pieces.end(), isField)) {
      if (pieces.back().text.startsWith('.'))
        pieces.back().text = ".";
      else
        pieces.pop_back();
    }
  }
  if (!std::any_of(pieces.begin(), pieces.end(), isField)) return "d MMM";
  return Joined(pieces);
}

QString DateWithFullYear(const QString& format) {
  std::vector<Piece> pieces = Pieces(format);
  for (Piece& p : pieces)
    if (p.field == 'y') p.text = "yyyy";
  return Joined(pieces);
}

namespace {

// ---- Time ----

constexpr int64_t kSecond = 1000, kMinute = 60 * kSecond, kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;

enum class Unit { kMs, kDays, kMonths, kYears };
struct Step {
  Unit unit;
  int64_t count;
  int subTicks;  // between two ticks
};
// clang-format off
constexpr Step kSteps[] = {
    {Unit::kMs, 1, 0}, {Unit::kMs, 2, 1}, {Unit::kMs, 5, 4}, {Unit::kMs, 10, 1},
    {Unit::kMs, 20, 1}, {Unit::kMs, 50, 4}, {Unit::kMs, 100, 1}, {Unit::kMs, 200, 1},
    {Unit::kMs, 500, 4},
    {Unit::kMs, kSecond, 1}, {Unit::kMs, 2 * kSecond, 1}, {Unit::kMs, 5 * kSecond, 4},
    {Unit::kMs, 10 * kSecond, 1}, {Unit::kMs, 15 * kSecond, 2}, {Unit::kMs, 30 * kSecond, 2},
    {Unit::kMs, kMinute, 3}, {Unit::kMs, 2 * kMinute, 1}, {Unit::kMs, 5 * kMinute, 4},
    {Unit::kMs, 10 * kMinute, 1}, {Unit::kMs, 15 * kMinute, 2}, {Unit::kMs, 30 * kMinute, 2},
    {Unit::kMs, kHour, 3}, {Unit::kMs, 2 * kHour, 1}, {Unit::kMs, 3 * kHour, 2},
    {Unit::kMs, 6 * kHour, 1}, {Unit::kMs, 12 * kHour, 1},
    {Unit::kDays, 1, 3}, {Unit::kDays, 2, 1}, {Unit::kDays, 7, 6}, {Unit::kDays, 14, 1},
    {Unit::kMonths, 1, 0}, {Unit::kMonths, 2, 1}, {Unit::kMonths, 3, 2}, {Unit::kMonths, 6, 1},
    {Unit::kYears, 1, 3}, {Unit::kYears, 2, 1}, {Unit::kYears, 5, 4}, {Unit::kYears, 10, 1},
    {Unit::kYears, 20, 1}, {Unit::kYears, 50, 4}, {Unit::kYears, 100, 1},
    {Unit::kYears, 200, 1}, {Unit::kYears, 500, 4}, {Unit::kYears, 1000, 1},
};
// clang-format on

double ApproxMs(const Step& step) {
  const auto count = static_cast<double>(step.count);
  switch (step.unit) {
    case Unit::kMs:
      return count;
    case Unit::kDays:
      return count * kDay;
    case Unit::kMonths:
      return count * 30.44 * kDay;
    case Unit::kYears:
      return count * 365.25 * kDay;
  }
  return count;
}

// The local time's offset from UTC at the instant `ms`, in ms.
int64_t OffsetMs(int64_t ms) {
  return int64_t{platform::LocalTime(ms).offsetFromUtc()} * 1000;
}

int64_t FloorTo(int64_t ms, int64_t step) {
  return (ms >= 0 ? ms : ms - step + 1) / step * step;
}

// The first instant at or after `ms` whose local time is a whole multiple of `step` (which
// divides a day); a step of the offset from UTC on the way is gone through.
int64_t NextTick(int64_t ms, int64_t step) {
  for (;;) {
    const int64_t offset = OffsetMs(ms);
    const int64_t tick = FloorTo(ms + offset + step - 1, step) - offset;
    if (OffsetMs(tick) == offset) return tick;
    // The offset changes before it: from its first instant of the new one on.
    int64_t low = ms, high = tick;  // `offset` at low, another at high
    while (high - low > 1) {
      const int64_t middle = low + (high - low) / 2;
      (OffsetMs(middle) == offset ? low : high) = middle;
    }
    ms = high;
  }
}

// The last instant at or before `ms` whose local time is a whole multiple of `step`.
int64_t PreviousTick(int64_t ms, int64_t step) {
  for (;;) {
    const int64_t offset = OffsetMs(ms);
    const int64_t tick = FloorTo(ms + offset, step) - offset;
    if (OffsetMs(tick) == offset) return tick;
    // The offset changes after it: from the last instant of the one before on.
    int64_t low = tick, high = ms;  // another offset at low, `offset` at high
    while (high - low > 1) {
      const int64_t middle = low + (high - low) / 2;
      (OffsetMs(middle) == offset ? high : low) = middle;
    }
    ms = low;
  }
}

// The step's ticks from the last at or before `fromMs` to the first at or after `toMs`, in local
// time; at most `cap` of them (none if more).
std::optional<std::vector<int64_t>> StepTicks(const Step& step, int64_t fromMs, int64_t toMs,
                                              size_t cap) {
  std::vector<int64_t> ticks;
  const auto add = [&](int64_t ms) {
    if (ticks.empty() || ms > ticks.back()) ticks.push_back(ms);
    return ticks.size() <= cap && (ticks.empty() || ticks.back() < toMs);
  };
  const auto addLocal = [&](const QDateTime& at) {
    return at.isValid() ? add(at.toMSecsSinceEpoch()) : ticks.size() <= cap;
  };
  const QDate start = platform::LocalTime(fromMs).date();
  switch (step.unit) {
    case Unit::kMs: {
      // Through the instants, an offset from UTC at a time: each tick an instant whose local
      // time is a whole multiple of the step, in either pass of a local time that comes twice
      // (the clock set back), none in a local time the clock skips.
      for (int64_t at = PreviousTick(fromMs, step.count);; at = NextTick(at + 1, step.count))
        if (!add(at)) break;
      break;
    }
    case Unit::kDays: {
      QDate date = start.addDays(-(start.toJulianDay() % step.count));
      while (addLocal(date.startOfDay(Qt::LocalTime))) date = date.addDays(step.count);
      break;
    }
    case Unit::kMonths: {
      const int month =
          (start.month() - 1) / static_cast<int>(step.count) * static_cast<int>(step.count) + 1;
      QDate date(start.year(), month, 1);
      while (addLocal(date.startOfDay(Qt::LocalTime)))
        date = date.addMonths(static_cast<int>(step.count));
      break;
    }
    case Unit::kYears: {
      QDate date(start.year() / static_cast<int>(step.count) * static_cast<int>(step.count), 1, 1);
      while (addLocal(date.startOfDay(Qt::LocalTime)))
        date = date.addYears(static_cast<int>(step.count));
      break;
    }
  }
  if (ticks.size() > cap) return std::nullopt;
  return ticks;
}

// A tick label's size as QCustomPlot draws it (its font a twentieth of a point larger).
QFont DrawnFont(QFont font) {
  if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() + 0.05);
  return font;
}

int LabelWidth(const QFontMetrics& metrics, const QString& text) {
  return metrics.boundingRect(QRect(), Qt::TextDontClip | Qt::AlignHCenter, text).width();
}

QString TimeFormat(const Step& step, const QLocale& locale) {
  if (step.count < kSecond) return QString("hh:mm:ss'%1'zzz").arg(locale.decimalPoint());
  if (step.count < kMinute) return "hh:mm:ss";
  return "hh:mm";
}

}  // namespace

TimeTicks MakeTimeTicks(double fromS, double toS, const TimeAxisRoom& room, const QFont& font,
                        const QLocale& locale) {
  if (!std::isfinite(fromS) || !std::isfinite(toS) || toS <= fromS || room.pixels <= 0) return {};
  const double fromMs = fromS * 1000, toMs = toS * 1000;
  const auto from = static_cast<int64_t>(std::floor(fromMs));
  const auto to = static_cast<int64_t>(std::ceil(toMs));
  const double spanMs = toMs - fromMs;
  const QFontMetrics metrics(DrawnFont(font));
  const QDate firstDate = platform::LocalTime(from).date(),
              lastDate = platform::LocalTime(to).date();
  const bool dates = firstDate != lastDate;
  // Where the view's ends lie at different offsets from UTC (the clock set forward or back in
  // it), the offset goes under the first label and each at another offset than the tick's
  // before, so that the two passes of an hour that comes twice tell apart.
  const bool offsets =
      platform::LocalTime(from).offsetFromUtc() != platform::LocalTime(to).offsetFromUtc();
  const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
  const QString dateFormat = firstDate.year() != lastDate.year() ? DateWithFullYear(shortDate)
                                                                 : DateWithoutYear(shortDate);
  const auto pixel = [&](double ms) { return (ms - fromMs) / spanMs * room.pixels; };

  // The finest step whose labels are `gap` apart.
  const auto ticksApart = [&](double gap) {
    TimeTicks made;
    for (const Step& step : kSteps) {
      const bool last = &step == std::end(kSteps) - 1;
      const double stepPixels = ApproxMs(step) / spanMs * room.pixels;
      const QString timeFormat = TimeFormat(step, locale);
      // Steps whose labels could not be apart even without dates are not tried.
      if (!last && step.unit == Unit::kMs &&
          stepPixels <
              LabelWidth(metrics, locale.toString(platform::LocalTime(from).time(), timeFormat)) +
                  gap)
        continue;
      const auto cap = static_cast<size_t>(spanMs / ApproxMs(step)) + 4;
      const std::optional<std::vector<int64_t>> ticks = StepTicks(step, from, to, cap);
      if (!ticks) continue;

      // The labels of the ticks within the view, and where each lies.
      QVector<double> shown;
      QVector<QString> labels;
      std::vector<std::pair<double, int>> drawn;  // the labels drawn: middle, width
      std::optional<QDate> before;                // the tick's before
      std::optional<int> offsetBefore;            // and its offset
      for (const int64_t tick : *ticks) {
        const QDateTime at = platform::LocalTime(tick);
        const std::optional<QDate> previous = std::exchange(before, at.date());
        const std::optional<int> previousOffset = std::exchange(offsetBefore, at.offsetFromUtc());
        if (static_cast<double>(tick) < fromMs || static_cast<double>(tick) > toMs) continue;
        QString text;
        if (step.unit == Unit::kYears) {
          text = locale.toString(at.date(), "yyyy");
        } else if (step.unit != Unit::kMs) {
          text = locale.toString(at.date(), dateFormat);
        } else {
          text = locale.toString(at.time(), timeFormat);
          QStringList under;
          if (dates && (drawn.empty() || previous != at.date()))
            under << locale.toString(at.date(), dateFormat);
          if (offsets && (drawn.empty() || previousOffset != at.offsetFromUtc())) under << Zone(at);
          if (!under.isEmpty()) text += "\n" + under.join(' ');
        }
        // Left out where the plot's edge would cut it, as QCustomPlot does.
        const int width = LabelWidth(metrics, text);
        const double middle = pixel(static_cast<double>(tick));
        const double left = middle + static_cast<int>(-width / 2.0);
        if (left < -room.beforeStart || left + width > room.pixels + room.afterEnd) text.clear();
        if (!text.isEmpty()) drawn.emplace_back(middle, width);
        shown.push_back(static_cast<double>(tick) / 1000);
        labels.push_back(text);
      }
      bool apart = true;
      for (size_t i = 1; i < drawn.size() && apart; ++i)
        apart = drawn[i].first - drawn[i - 1].first >=
                (drawn[i].second + drawn[i - 1].second) / 2.0 + gap;
      if (!apart && !last) continue;

      made.ticks = shown;
      made.labels = labels;
      made.stepMs = ApproxMs(step);
      // Sub-ticks between each two ticks, in the view.
      for (size_t i = 1; i < ticks->size(); ++i) {
        const auto a = static_cast<double>((*ticks)[i - 1]);
        const auto b = static_cast<double>((*ticks)[i]);
        for (int k = 1; k <= step.subTicks; ++k) {
          const double at = a + (b - a) * k / (step.subTicks + 1);
          if (at >= fromMs && at <= toMs) made.subTicks.push_back(at / 1000);
        }
      }
      break;
    }
    return made;
  };
  // Two labels a character apart rather than one comfortably.
  const TimeTicks comfortable = ticksApart(2.0 * metrics.height());
  const auto drawn = [](const TimeTicks& ticks) {
    return std::count_if(ticks.labels.begin(), ticks.labels.end(),
                         [](const QString& label) { return !label.isEmpty(); });
  };
  if (drawn(comfortable) >= 2) return comfortable;
  TimeTicks close = ticksApart(metrics.averageCharWidth());
  return drawn(close) >= 2 ? close : comfortable;
}

TimeTicker::TimeTicker(QCPAxis* labelled) : axis_(labelled) {}

void TimeTicker::SetLabelled(QCPAxis* labelled) {
  axis_ = labelled;
}

TimeAxisRoom TimeTicker::Room() const {
  if (!axis_ || !axis_->axisRect() || !axis_->parentPlot()) return {tickCount() * 100, 0, 0};
  const QCPAxisRect& rect = *axis_->axisRect();
  const QRect viewport = axis_->parentPlot()->viewport();
  return {rect.width(), rect.left() - viewport.left(),
          viewport.right() - (rect.left() + rect.width())};
}

bool TimeTicker::Stale() const {
  return any_ && Room() != room_;
}

void TimeTicker::generate(const QCPRange& range, const QLocale& locale, QChar, int,
                          QVector<double>& ticks, QVector<double>* subTicks,
                          QVector<QString>* tickLabels) {
  const TimeAxisRoom room = Room();
  const QFont font = axis_ ? axis_->tickLabelFont() : QFont();
  if (!any_ || range.lower != fromS_ || range.upper != toS_ || room != room_ || font != font_ ||
      locale != locale_) {
    made_ = MakeTimeTicks(range.lower, range.upper, room, font, locale);
    fromS_ = range.lower;
    toS_ = range.upper;
    room_ = room;
    font_ = font;
    locale_ = locale;
    any_ = true;
  }
  ticks = made_.ticks;
  if (subTicks) *subTicks = made_.subTicks;
  if (tickLabels) *tickLabels = made_.labels;
}

void KeepFitted(QCustomPlot& plot, const QSharedPointer<TimeTicker>& ticker) {
  QObject::connect(&plot, &QCustomPlot::afterLayout, &plot, [&plot, weak = ticker.toWeakRef()] {
    const QSharedPointer<TimeTicker> fitted = weak.toStrongRef();
    if (!fitted || !fitted->Stale()) return;
    // An axis rect's first phase of a replot makes its axes' ticks.
    for (QCPAxisRect* rect : plot.axisRects()) rect->update(QCPLayoutElement::upPreparation);
  });
}

// ---- Values ----

namespace {

constexpr double kMantissas[] = {1, 2, 2.5, 5};
constexpr double kEdgePixels = 2;  // the data's least distance from a range's ends

bool Whole(double x) {
  return std::abs(x - std::round(x)) <= 1e-9 * std::max(1.0, std::abs(x));
}

bool Fits(double step, double resolution) {
  return resolution <= 0 || (step >= resolution * (1 - 1e-9) && Whole(step / resolution));
}

// The decimals `step` is written with: the fewest that show its multiples exactly.
int Decimals(double step) {
  int decimals = 0;
  while (decimals < 12 && !Whole(step * std::pow(10.0, decimals))) ++decimals;
  return decimals;
}

// The sub-ticks between two ticks `step` apart: whole multiples of the resolution.
int SubTicks(double step, double resolution) {
  const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  std::vector<int> counts = {4, 1};
  if (std::abs(mantissa - 2) < 1e-6) counts = {1};
  if (Whole(mantissa) && static_cast<int>(std::round(mantissa)) % 3 == 0) counts = {2, 1};
  for (int count : counts)
    if (Fits(step / (count + 1), resolution)) return count;
  return 0;
}

// The values and limits together; whether there are any.
bool Fold(double& least, double& most, std::span<const double> include) {
  bool any = std::isfinite(least) && std::isfinite(most) && least <= most;
  for (double value : include) {
    if (!std::isfinite(value)) continue;
    least = any ? std::min(least, value) : value;
    most = any ? std::max(most, value) : value;
    any = true;
  }
  return any;
}

// The scale with ticks `step` apart over [least, most], if its labels are kLabelSpacing apart
// (or there is only one).
std::optional<ValueScale> Fit(double least, double most, double step, AxisSpace space,
                              bool fromZero) {
  double m = std::floor(least / step + 0.5);
  double n = std::max(m, std::ceil(most / step - 0.5));
  ValueScale scale;
  for (int round = 0; round < 4; ++round) {
    scale.lower = (m - 0.5) * step;
    scale.upper = (n + 0.5) * step;
    scale.first = m * step;
    const bool zero = fromZero && scale.lower < 0;
    if (zero) {
      // 0 at the bottom; a tick there would have its label cut.
      scale.lower = 0;
      scale.first = std::max(m, 1.0) * step;
      n = std::max(n, 1.0);
      scale.upper = (n + 0.5) * step;
    }
    const double perUnit = space.pixels / (scale.upper - scale.lower);
    if (!zero && (least - scale.lower) * perUnit < kEdgePixels) {
      m -= 1;
      continue;
    }
    if ((scale.upper - most) * perUnit < kEdgePixels) {
      n += 1;
      continue;
    }
    break;
  }
  scale.last = n * step;
  scale.step = step;
  scale.decimals = Decimals(step);
  scale.space = space;
  const double apart = step * space.pixels / (scale.upper - scale.lower);
  const bool one = scale.last - scale.first < step / 2;
  if (apart < kLabelSpacing * space.labelHeight && !one) return std::nullopt;
  return scale;
}

// Whether `scale` does on an axis of `space`: its labels inside, apart, and no further apart
// than a scale of its own would have them (those are apart by less than the next finer step's
// 2.5 times kLabelSpacing).
bool Holds(const ValueScale& scale, AxisSpace space) {
  const double perUnit = space.pixels / (scale.upper - scale.lower);
  const bool one = scale.last - scale.first < scale.step / 2;
  const double apart = scale.step * perUnit / space.labelHeight;
  return (one || apart >= kLabelSpacing) && apart < 4 &&
         (scale.first - scale.lower) * perUnit >= space.labelHeight / 2 &&
         (scale.upper - scale.last) * perUnit >= space.labelHeight / 2;
}

}  // namespace

ValueScale RoundScale(double least, double most, AxisSpace space, Quantity quantity,
                      std::span<const double> include) {
  if (!Fold(least, most, include)) least = most = 0;
  space.pixels = std::max(space.pixels, 1.0);
  space.labelHeight = std::max(space.labelHeight, 1.0);
  const bool fromZero = quantity.nonNegative && least >= 0;
  // A flat line, or nearly: 1 % of its value (at least the resolution) either way.
  const double middle = (least + most) / 2;
  double spread = std::abs(middle) * 0.01;
  if (quantity.resolution > 0) spread = std::max(spread, quantity.resolution);
  if (spread == 0) spread = 1;
  if (most - least < 2 * spread) {
    least = std::min(least, middle - spread);
    most = std::max(most, middle + spread);
    if (fromZero) least = std::max(least, 0.0);
  }
  const double steps = std::max(1.0, space.pixels / (kLabelSpacing * space.labelHeight));
  const int start = static_cast<int>(std::floor(std::log10((most - least) / steps))) - 1;
  for (int e = start; e < start + 400; ++e) {
    for (const double mantissa : kMantissas) {
      const double step = mantissa * std::pow(10.0, e);
      if (!Fits(step, quantity.resolution)) continue;
      if (const std::optional<ValueScale> scale = Fit(least, most, step, space, fromZero))
        return *scale;
    }
  }
  return {};
}

ValueScale FollowScale(const ValueScale& previous, double least, double most, AxisSpace space,
                       Quantity quantity, std::span<const double> include) {
  if (!Fold(least, most, include))
    return previous.step > 0 ? previous : RoundScale(least, most, space, quantity);
  const ValueScale own = RoundScale(least, most, space, quantity);
  if (previous.step <= 0) return own;
  const double height = own.upper - own.lower;
  if (least >= previous.lower && most <= previous.upper && Holds(previous, own.space)) {
    if (height * 2 < previous.upper - previous.lower) return own;
    ValueScale kept = previous;
    kept.space = own.space;
    return kept;
  }
  // Out of it: as much room on the side they left by as keeps the range within twice their own
  // (which the next values keep while they stay inside), so that values going on that way stay
  // inside for long.
  for (const double room : {1.0, 0.5, 0.25}) {
    double lower = least, upper = most;
    if (most > previous.upper) upper += room * height;
    if (least < previous.lower) lower -= room * height;
    if (quantity.nonNegative && least >= 0) lower = std::max(lower, 0.0);
    const ValueScale roomy = RoundScale(lower, upper, space, quantity);
    if (roomy.upper - roomy.lower <= 2 * height) return roomy;
  }
  return own;
}

ValueScale FixedScale(double lower, double upper, double step, AxisSpace space) {
  ValueScale scale;
  scale.lower = lower;
  scale.upper = upper;
  scale.space = space;
  if (!(upper > lower) || !(step > 0)) return scale;
  const double perUnit = std::max(space.pixels, 1.0) / (upper - lower);
  const double inset = space.labelHeight / 2 / perUnit;
  for (double every = step;; every *= 2) {
    scale.step = every;
    scale.first = std::ceil((lower + inset) / every - 1e-9) * every;
    scale.last = std::floor((upper - inset) / every + 1e-9) * every;
    if (scale.last - scale.first < every * 1.5 ||
        every * perUnit >= kLabelSpacing * space.labelHeight)
      break;
  }
  scale.decimals = Decimals(step);
  return scale;
}

QString ValueText(double value, int decimals, const QLocale& locale) {
  if (std::abs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0;
  return locale.toString(value, 'f', decimals);
}

void ValueTicker::generate(const QCPRange& range, const QLocale& locale, QChar, int,
                           QVector<double>& ticks, QVector<double>* subTicks,
                           QVector<QString>* tickLabels) {
  ticks.clear();
  if (subTicks) subTicks->clear();
  if (tickLabels) tickLabels->clear();
  const double size = range.upper - range.lower;
  if (!(size > 0) || !std::isfinite(size)) return;
  const double near = 1e-9 * size;
  double step, first, last;
  int decimals;
  if (scale_.step > 0 && std::abs(range.lower - scale_.lower) <= near &&
      std::abs(range.upper - scale_.upper) <= near) {
    step = scale_.step;
    first = scale_.first;
    last = scale_.last;
    decimals = scale_.decimals;
  } else {
    // Round ticks about tickCount() of them.
    const double wanted = size / std::max(1, tickCount());
    step = 0;
    for (int e = static_cast<int>(std::floor(std::log10(wanted))) - 1; step == 0; ++e)
      for (const double mantissa : kMantissas) {
        const double candidate = mantissa * std::pow(10.0, e);
        if (candidate >= wanted * (1 - 1e-9) && Fits(candidate, quantity_.resolution)) {
          step = candidate;
          break;
        }
      }
    first = std::ceil(range.lower / step - 1e-9) * step;
    last = std::floor(range.upper / step + 1e-9) * step;
    decimals = Decimals(step);
  }
  const auto count = static_cast<int>(std::round((last - first) / step));
  for (int k = 0; k <= count; ++k) {
    // Multiples of the step, not sums of it, so that 0.1 steps stay on their values.
    const double at = std::round(first / step + k) * step;
    ticks.push_back(at);
    if (tickLabels) tickLabels->push_back(ValueText(at, decimals, locale));
  }
  if (subTicks) {
    const int between = SubTicks(step, quantity_.resolution);
    const double sub = step / (between + 1);
    for (int k = -(between + 1); k <= (count + 1) * (between + 1); ++k) {
      if (k % (between + 1) == 0) continue;
      const double at = first + k * sub;
      if (at >= range.lower && at <= range.upper) subTicks->push_back(at);
    }
  }
}

}  // namespace scope
