/*
 * Works out a recording's statistics over a stretch of its time axis, a slice of records at a
 * time, and writes them for people, as CSV or as JSON. Measuring's constructor turns the events
 * into sorted cut and loss places and works out the encoder's absence up front. Step then feeds
 * records to Take piece by piece, in increasing index order, which the forward-only nextCut_ and
 * nextLoss_ cursors require. Take adds each record's time to the flag and limit spells and its
 * values to running sums. Once every piece is taken, Step turns the sums into means and
 * deviations, FinishAngle derives the circular figures, and the serial numbers are gathered.
 */
#include "core/recording/statistics.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <tuple>
#include <utility>
#include <variant>

#include "core/recording/format.h"
#include "core/recording/without_encoder.h"
#include "system/local_time.h"
#include "system/printable.h"
#include "system/text_columns.h"

namespace recording {

namespace {

// A series' value in a record, where it holds one.
std::optional<long double> ValueOf(const Record& r, size_t series) {
  switch (static_cast<Series>(series)) {
    case Series::kDegrees:
      return r.degrees;
    case Series::kMultiturn:
      return r.multiturn;
    case Series::kSpeed:
      // An unread speed gives no value, so that record adds nothing to the speed series, its count
      // included.
      return r.speed ? std::optional<long double>(*r.speed) : std::nullopt;
    case Series::kTemperature:
      return r.temperature;
    case Series::kSignalLevel:
      return r.signalLevel;
    case Series::kAirGap:
      return r.airGap;
  }
  // Only an index outside the enumerators gets here; having no value, Take skips it.
  return std::nullopt;
}

// The decimals a series' least and greatest value are written with, as the records are; its
// mean and deviation get those given here.
constexpr int kValueDecimals[kSeriesCount] = {2, 0, 0, 0, 0, 0};
// Indexed by Series, so the angle is entry 0; the text, CSV and JSON writers all use these tables,
// so they agree on decimals.
constexpr int kMeanDecimals[kSeriesCount] = {3, 2, 1, 2, 1, 1};
// The significant digits every written figure is given with.
constexpr int kSignificant = 15;

// The bits of the status word that are flags, and each bit's flag in protocol::kStatusFlags.
constexpr uint16_t kAnyFlag = [] {
  // The OR of every flag's mask: Take ignores status bits outside it.
  uint16_t any = 0;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags) any |= flag.mask;
  return any;
}();
// Filled at the lowest set bit of each flag's mask; entries for bits that are no flag stay 0 but
// are never read, since Take looks only at bits within kAnyFlag.
constexpr std::array<uint8_t, 16> kFlagOfBit = [] {
  std::array<uint8_t, 16> of{};
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    of[static_cast<size_t>(std::countr_zero(protocol::kStatusFlags[f].mask))] =
        static_cast<uint8_t>(f);
  return of;
}();

// An angle in [0, 360): -0 and what rounds to 360 as 0.
double OnCircle(double degrees) {
  // Most readings already lie inside the circle and pass unchanged; 0 and -0 fall through to the
  // wrapping below.
  if (degrees > 0 && degrees < 360) return degrees;  // as read
  // fmod keeps the sign, so negatives are lifted by 360; a tiny negative such as -1e-20 lifts to
  // exactly 360.0 and is then taken as 0. Infinities give NaN, which passes through to the caller.
  double on = std::fmod(degrees, 360.0);
  if (on < 0) on += 360;
  return on >= 360 || on == 0 ? 0.0 : on;
}

// `degrees` as the statistics give it: 0 where it would be written as 360 to `decimals`.
double ShownOnCircle(double degrees, int decimals) {
  // Example with 2 decimals: 359.996 scales to 35999.6, rounds to 36000 and becomes 0; 359.994
  // rounds to 35999 and is kept.
  return std::round(degrees * std::pow(10.0, decimals)) >= 360 * std::pow(10.0, decimals) ? 0.0
                                                                                          : degrees;
}

constexpr double kRadians = std::numbers::pi / 180;

}  // namespace

// A record stands for [its place, the next record's place), cut short by the first loss or gap
// start at or after its place. An event placed at a record's place is taken as after it: a loss
// there leaves the record no time, and the first record after the loss is the first placed later.
Measuring::Measuring(const Store& store, std::span<const Event> events,
                     std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                     int64_t toMs, std::optional<int64_t> endMs)
    : Measuring(
          store, events, placesMs, limits, fromMs, toMs,
          [&] {
            // A single piece over the whole stretch; a reversed stretch (toMs < fromMs) becomes an
            // empty piece at fromMs.
            const auto [first, end] = store.IndicesIn(fromMs, toMs);
            return std::vector<AxisPiece>{{fromMs, std::max(fromMs, toMs), first, end}};
          }(),
          endMs) {}

Measuring::Measuring(const Store& store, std::span<const Event> events,
                     std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                     int64_t toMs, std::vector<AxisPiece> pieces, std::optional<int64_t> endMs)
    : store_(store),
      events_(events),
      placesMs_(placesMs),
      limits_(limits),
      pieces_(std::move(pieces)) {
  result_.fromMs = fromMs;
  result_.toMs = toMs;
  // Every degree starts empty, least above greatest, so FinishAngle can tell held degrees by least
  // <= greatest.
  degrees_.fill(
      {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()});
  // A spell exists only for a limit given; Take and all three writers test for its presence.
  if (limits_.minSignal) result_.signalBelow = Spell{};
  if (limits_.airGap) result_.airGapOutside = Spell{};
  // The count is fixed here: the last of these records stands for no time even if more are
  // appended while stepping.
  count_ = store_.Count();
  for (const AxisPiece& piece : pieces_) {
    // result_.ms sums the pieces' lengths; total_ sums the records to be taken in the stretch,
    // which Share divides by.
    result_.ms += piece.toMs - piece.fromMs;
    total_ += piece.end - piece.first;
  }

  // The recording ends at its last place, a record's or an event's.
  const size_t eventCount = std::min(events_.size(), placesMs_.size());
  std::vector<int64_t> places(eventCount);
  // With no records, the lowest value lets any event's place become the last place.
  int64_t lastPlace = count_ > 0 ? store_.PlaceOf(count_ - 1) : std::numeric_limits<int64_t>::min();
  for (size_t e = 0; e < eventCount; ++e) {
    // Places are rounded to whole ms, as records' places are compared in Take.
    places[e] = std::llround(placesMs_[e]);
    lastPlace = std::max(lastPlace, places[e]);
  }
  for (size_t e = 0; e < eventCount; ++e) {
    const int64_t at = places[e];
    if (std::holds_alternative<Lost>(events_[e].what)) {
      losses_.push_back(at);
      // A loss both cuts the time of the record before it and makes the record after it start
      // afresh.
      cuts_.push_back(at);
    } else if (const auto* gap = std::get_if<Gap>(&events_[e].what)) {
      // The gap's start is moved onto the axis by the offset between the event's place and its own
      // time. Example: placed at 4000, its utc at 10000, the gap from 9000: the cut is at 3000.
      cuts_.push_back(EpochMs(gap->from) + at - EpochMs(events_[e].utc));
    }
  }
  // Take walks both lists forward only, so they must be in order.
  std::sort(cuts_.begin(), cuts_.end());
  std::sort(losses_.begin(), losses_.end());
  std::vector<std::pair<int64_t, int64_t>> stretches;
  stretches.reserve(pieces_.size());
  for (const AxisPiece& piece : pieces_) stretches.emplace_back(piece.fromMs, piece.toMs);
  // Without endMs, a loss still going on counts up to the last place found above.
  result_.withoutEncoder =
      WithoutEncoderIn(store_, events_, placesMs_, stretches, endMs.value_or(lastPlace));
  // With no pieces Step finishes at once.
  if (!pieces_.empty()) BeginPiece();
}

void Measuring::BeginPiece() {
  const AxisPiece& piece = pieces_[piece_];
  next_ = piece.first;
  // The record before the piece counts from its start.
  if (piece.first > 0) Take(piece.first - 1, false);
}

void Measuring::Take(size_t i, bool inStretch) {
  const int64_t place = store_.PlaceOf(i);
  // The first record, and the first after a loss, have no record before them.
  bool afresh = i == 0;
  // Only losses strictly before this place are passed: a loss at the same place stays ahead, so it
  // cuts this record to no time and makes the next record afresh.
  for (; nextLoss_ < losses_.size() && losses_[nextLoss_] < place; ++nextLoss_) afresh = true;
  if (afresh) {
    lastStatus_.reset();
    lastSignalBelow_ = false;
    lastAirGapSide_ = 0;
  }
  // Cuts before the place are passed; one at the place itself stays next and leaves the record no
  // time.
  for (; nextCut_ < cuts_.size() && cuts_[nextCut_] < place; ++nextCut_) {
  }
  // Example: place 1000, next record 1500, a gap starting at 1200, piece [1100, 2000): end 1200,
  // and the time counted is 1200 - 1100 = 100 ms.
  int64_t end = i + 1 < count_ ? store_.PlaceOf(i + 1) : place;
  if (nextCut_ < cuts_.size()) end = std::min(end, cuts_[nextCut_]);
  end = std::min(end, pieces_[piece_].toMs);
  const int64_t ms = std::max<int64_t>(0, end - std::max(place, pieces_[piece_].fromMs));

  const Record r = store_.At(i);
  // After a reset every flag that is on counts as coming on.
  const uint16_t before = lastStatus_.value_or(0);
  // The flags on, a bit at a time.
  for (uint16_t on = r.status & kAnyFlag; on != 0; on &= static_cast<uint16_t>(on - 1)) {
    const int bit = std::countr_zero(on);
    Spell& flag = result_.flags[kFlagOfBit[bit]];
    flag.ms += ms;
    // Only counted where the record before had the bit off, and only inside the stretch.
    if (inStretch && !(before & (1u << bit))) ++flag.count;
  }
  lastStatus_ = r.status;
  if (limits_.minSignal) {
    const bool below = r.signalLevel < *limits_.minSignal;
    if (below) {
      result_.signalBelow->ms += ms;
      // A run of records below the limit counts once, at its first record.
      if (inStretch && !lastSignalBelow_) ++result_.signalBelow->count;
    }
    lastSignalBelow_ = below;
  }
  if (limits_.airGap) {
    const int side = r.airGap < limits_.airGap->first    ? -1
                     : r.airGap > limits_.airGap->second ? 1
                                                         : 0;
    if (side != 0) {
      result_.airGapOutside->ms += ms;
      // Going straight from below to above starts a new run, so that change counts again.
      if (inStretch && side != lastAirGapSide_) ++result_.airGapOutside->count;
    }
    lastAirGapSide_ = side;
  }
  // The record before a piece gives time only: no count, no values.
  if (!inStretch) return;

  ++result_.records;
  for (size_t s = 0; s < kSeriesCount; ++s) {
    const std::optional<long double> value = ValueOf(r, s);
    if (!value) continue;
    SeriesStatistics& out = result_.series[s];
    if (static_cast<Series>(s) == Series::kDegrees) {
      // Round the circle: as a unit vector, and in its degree.
      const double on = OnCircle(static_cast<double>(*value));
      // NaN or infinite readings are skipped and left out of the count.
      if (!std::isfinite(on)) continue;
      ++out.count;
      cosines_ += std::cos(on * kRadians);
      sines_ += std::sin(on * kRadians);
      // The degree a reading falls in, clamped to 359 against a value just under 360 rounding up
      // on conversion.
      Degree& degree = degrees_[std::min<size_t>(static_cast<size_t>(on), 359)];
      degree.least = std::min(degree.least, on);
      degree.greatest = std::max(degree.greatest, on);
      continue;
    }
    Sums& sums = sums_[s];
    const auto v = static_cast<double>(*value);
    // Sums are kept as differences from the first value, for precision where values are large and
    // close together; least and greatest start from it too.
    if (out.count++ == 0) {
      sums.origin = *value;
      out.least = out.greatest = v;
    } else {
      out.least = std::min(out.least, v);
      out.greatest = std::max(out.greatest, v);
    }
    const long double d = *value - sums.origin;
    sums.sum += d;
    sums.squares += d * d;
  }
}

Spell WithoutEncoderIn(const Store& store, std::span<const Event> events,
                       std::span<const double> placesMs,
                       std::span<const std::pair<int64_t, int64_t>> stretches, int64_t endMs) {
  WithoutEncoder without;
  const size_t count = store.Count();
  for (size_t e = 0; e < std::min(events.size(), placesMs.size()); ++e) {
    const int64_t at = std::llround(placesMs[e]);
    if (std::holds_alternative<Lost>(events[e].what)) {
      // The loss runs to the first record the store indexes at or after one ms past it; with none
      // it is still going on.
      const size_t after = store.IndicesIn(at + 1, at + 1).first;
      without.Lost(at, after < count ? std::optional(store.PlaceOf(after)) : std::nullopt);
    } else if (const auto* gap = std::get_if<Gap>(&events[e].what)) {
      // On the axis as its event is placed.
      const int64_t shift = at - EpochMs(events[e].utc);
      // Both ends of the gap are shifted by the same event offset the constructor uses for its
      // cuts, so both ways of finding the figure agree.
      without.Gap(EpochMs(gap->from) + shift, EpochMs(gap->to) + shift);
    }
  }
  // The time and onsets as WithoutEncoder counts them over the stretches.
  return {without.Ms(stretches, endMs), without.Began(stretches)};
}

Spell WithoutEncoderIn(const Store& store, std::span<const Event> events,
                       std::span<const double> placesMs, int64_t fromMs, int64_t toMs,
                       int64_t endMs) {
  const std::pair<int64_t, int64_t> stretch{fromMs, toMs};
  // A single stretch as a span of one.
  return WithoutEncoderIn(store, events, placesMs, {&stretch, 1}, endMs);
}

bool Measuring::Step(size_t records) {
  // Later calls return done without finishing again.
  if (done_) return true;
  while (piece_ < pieces_.size()) {
    const size_t end = pieces_[piece_].end;
    // The records budget caps the slice; with the maximum budget, min keeps this from overflowing.
    const size_t stop = next_ + std::min(records, end - next_);
    records -= stop - next_;
    taken_ += stop - next_;
    for (; next_ < stop; ++next_) Take(next_, true);
    // The budget ran out inside this piece; the next call resumes at next_.
    if (next_ < end) return false;
    // The next piece's preceding record is taken here without touching the budget.
    if (++piece_ < pieces_.size()) BeginPiece();
    // The budget is spent exactly at a piece boundary: stop here and resume next call.
    if (records == 0 && piece_ < pieces_.size()) return false;
  }
  for (size_t s = 0; s < kSeriesCount; ++s) {
    SeriesStatistics& out = result_.series[s];
    // A series with no values keeps all its figures 0.
    if (out.count == 0) continue;
    if (static_cast<Series>(s) == Series::kDegrees) {
      FinishAngle(out);
      continue;
    }
    const auto n = static_cast<long double>(out.count);
    // The mean is origin plus the mean difference; the variance is the mean squared difference
    // less the mean difference squared, clamped at 0 against rounding. Example: 100, 102, 104:
    // differences 0, 2, 4, sum 6, squares 20; shift 2, mean 102, variance 20/3 - 4 = 8/3,
    // deviation about 1.633.
    const long double shift = sums_[s].sum / n;
    out.mean = static_cast<double>(sums_[s].origin + shift);
    out.deviation =
        static_cast<double>(std::sqrt(std::max(0.0L, sums_[s].squares / n - shift * shift)));
  }
  result_.limits = limits_;
  // The encoders: of each piece of the axis measured, the one found last at or before its start
  // and each found in it.
  std::vector<std::string>& serials = result_.serialNumbers;
  // Each serial number is added once, in the order first met.
  const auto take = [&serials](const Found* found) {
    if (found && std::find(serials.begin(), serials.end(), found->serialNumber) == serials.end())
      serials.push_back(found->serialNumber);
  };
  const size_t eventCount = std::min(events_.size(), placesMs_.size());
  const auto found = [&](size_t e) { return std::get_if<Found>(&events_[e].what); };
  const Found* current = nullptr;
  size_t e = 0;  // the events are in the order of their places, the pieces in the axis's
  for (const AxisPiece& piece : pieces_) {
    // Events up to and at the piece's start, those between pieces included, only update which
    // encoder was current.
    for (; e < eventCount && placesMs_[e] <= static_cast<double>(piece.fromMs); ++e)
      if (found(e)) current = found(e);
    take(current);
    // Each encoder found inside the piece is added and becomes current for the pieces after.
    for (; e < eventCount && placesMs_[e] < static_cast<double>(piece.toMs); ++e)
      if (found(e)) take(current = found(e));
  }
  done_ = true;
  return true;
}

void Measuring::FinishAngle(SeriesStatistics& out) const {
  const long double n = static_cast<long double>(out.count);
  // R, the length of the mean unit vector: 1 where all readings agree.
  const auto length = static_cast<double>(std::hypot(cosines_, sines_) / n);
  // Below kBalanced there is no mean direction; mean and deviation are left 0.
  out.balanced = length < kBalanced;
  if (!out.balanced) {
    // atan2 gives (-180, 180] degrees; OnCircle wraps it into [0, 360), and a mean that would be
    // written as 360 becomes 0.
    out.mean = ShownOnCircle(
        OnCircle(std::atan2(static_cast<double>(sines_), static_cast<double>(cosines_)) / kRadians),
        kMeanDecimals[0]);
    // The clamp guards against R rounding slightly above 1, which would make the log positive.
    out.deviation = std::sqrt(std::max(0.0, -2 * std::log(length))) / kRadians;
  }
  // The degrees holding readings, and the widest gap between readings going up round the circle:
  // from the greatest of one such degree to the least of the next (round to the first again).
  std::vector<size_t> held;
  // The held degrees in increasing order; never empty here, since Step calls this only with a
  // nonzero count and every counted reading fills a degree.
  for (size_t d = 0; d < degrees_.size(); ++d)
    if (degrees_[d].least <= degrees_[d].greatest) held.push_back(d);
  double widest = -1;
  size_t after = 0;  // the gap is before held[after]
  for (size_t k = 0; k < held.size(); ++k) {
    const size_t next = (k + 1) % held.size();
    // The last held degree wraps to the first, adding 360; with a single held degree that gap is
    // its own least - greatest + 360.
    const double gap =
        degrees_[held[next]].least - degrees_[held[k]].greatest + (next <= k ? 360 : 0);
    // Strictly wider, so on a tie the first gap found is kept.
    if (gap > widest) {
      widest = gap;
      after = next;
    }
  }
  // Within a half circle: the arc's ends; else the lowest and highest.
  const bool arc = widest > 180;
  out.least = degrees_[held[arc ? after : 0]].least;
  out.greatest =
      degrees_[held[arc ? (after + held.size() - 1) % held.size() : held.size() - 1]].greatest;
  // An end that would be written as 360 shows as 0.
  out.least = ShownOnCircle(out.least, kValueDecimals[0]);
  out.greatest = ShownOnCircle(out.greatest, kValueDecimals[0]);
}

double Measuring::Share() const {
  if (done_) return 1;
  // Nothing to take: 0 rather than a division by zero.
  if (total_ == 0) return 0;
  return static_cast<double>(taken_) / static_cast<double>(total_);
}

Statistics Measure(const Store& store, std::span<const Event> events,
                   std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                   int64_t toMs, std::optional<int64_t> endMs) {
  Measuring measuring(store, events, placesMs, limits, fromMs, toMs, endMs);
  // An unbounded budget takes every record in one call.
  measuring.Step(std::numeric_limits<size_t>::max());
  return measuring.Result();
}

const char* SeriesKey(Series series) {
  // The CSV and JSON keys; with '_' as blanks, also the text table's names.
  switch (series) {
    case Series::kDegrees:
      return "angle";
    case Series::kMultiturn:
      return "multiturn";
    case Series::kSpeed:
      return "speed";
    case Series::kTemperature:
      return "temperature";
    case Series::kSignalLevel:
      return "signal_level";
    case Series::kAirGap:
      return "air_gap";
  }
  return "";
}

const char* SeriesUnit(Series series) {
  switch (series) {
    case Series::kDegrees:
      return "\u00B0";
    case Series::kMultiturn:
      return "turns";
    case Series::kSpeed:
      return "counts/s";
    case Series::kTemperature:
      return "\u00B0C";
    case Series::kSignalLevel:
      return "";
    case Series::kAirGap:
      return "\u00B5m";
  }
  return "";
}

namespace {

using platform::NumberSeparators;

std::string Whole(uint64_t n, const NumberSeparators& separators) {
  // 20 significant digits hold any uint64 exactly.
  return protocol::NumberText(static_cast<long double>(n), 20, 0, separators);
}

// "2026-12-12 03:12:05.250 UTC+01:00", local time.
std::string LocalText(int64_t ms, const NumberSeparators& separators) {
  const QDateTime at = platform::LocalTime(ms);
  // The locale's decimal separator goes between seconds and milliseconds.
  return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString() + separators.decimal +
         at.toString(QStringLiteral("zzz")).toStdString() + " " + platform::UtcOffsetText(at);
}

// "3.500 s", "2 min 03.500 s", "1 h 02 min 03.500 s".
std::string DurationText(int64_t ms, const NumberSeparators& separators) {
  // Negative lengths are written as 0.
  ms = std::max<int64_t>(ms, 0);
  const int64_t hours = ms / 3600000, minutes = ms / 60000 % 60;
  // Seconds within the minute, with three decimals.
  const std::string seconds = protocol::NumberText((ms % 60000) / 1000.0L, 6, 3, separators);
  if (hours == 0 && minutes == 0) return seconds + " s";
  std::string text;
  if (hours > 0)
    text = Whole(static_cast<uint64_t>(hours), separators) + " h " + (minutes < 10 ? "0" : "");
  // Example: 123500 ms: 2 minutes, 3500 ms left, under 10000, so "2 min 03.500 s".
  text += std::to_string(minutes) + " min " + (ms % 60000 < 10000 ? "0" : "");
  return text + seconds + " s";
}

std::string SpellText(const Spell& spell, const NumberSeparators& separators) {
  return DurationText(spell.ms, separators) + ", " + Whole(spell.count, separators) +
         (spell.count == 1 ? " time" : " times");
}

std::string Padded(const std::string& text, size_t width, bool right) {
  // Width is measured in characters, so the degree and micro signs count once; text already wider
  // is left unpadded.
  const std::string blanks(width - std::min(width, platform::Characters(text)), ' ');
  return right ? blanks + text : text + blanks;
}

std::string PeopleName(Series series) {
  std::string name = SeriesKey(series);
  std::replace(name.begin(), name.end(), '_', ' ');
  const std::string unit = SeriesUnit(series);
  // Example: "air gap (µm)"; the signal level, having no unit, is just "signal level".
  return unit.empty() ? name : name + " (" + unit + ")";
}

// A number as short as reads back the same: "150", "150.5".
std::string Shortest(double value) {
  char text[32];
  // to_chars gives the shortest text that reads back the same value; on failure the field is left
  // empty.
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

// Text from outside as a CSV field: printable and bounded to `chars`, quoted where it holds a
// comma, a quote or a blank at either end, after a "'" where a spreadsheet would take it for a
// formula.
std::string CsvText(std::string_view text, size_t chars) {
  std::string field = platform::Printable(text, chars);
  // A leading =, +, - or @ gets a "'" first, so a spreadsheet reads it as text.
  if (!field.empty() && std::string_view("=+-@").find(field.front()) != std::string_view::npos)
    field.insert(0, "'");
  // Left bare unless it holds a comma or quote or starts or ends with a blank.
  if (field.find_first_of(",\"") == std::string::npos &&
      (field.empty() || (field.front() != ' ' && field.back() != ' ')))
    return field;
  std::string quoted = "\"";
  // Quotes inside a quoted field are doubled, as CSV reads them.
  for (const char c : field) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

QJsonValue Number(long double value, int decimals) {
  return MachineNumber(value, kSignificant, decimals);
}

QJsonObject SpellJson(const Spell& spell) {
  return {{"ms", static_cast<qint64>(spell.ms)}, {"count", static_cast<qint64>(spell.count)}};
}

}  // namespace

std::string LocalTimeText(int64_t ms, const platform::NumberSeparators& separators) {
  return LocalText(ms, separators);
}

std::string LengthText(int64_t ms, const platform::NumberSeparators& separators) {
  return DurationText(ms, separators);
}

std::string StatisticsText(const Statistics& statistics,
                           const platform::NumberSeparators& separators) {
  const auto& s = separators;
  std::string text = "from    " + LocalText(statistics.fromMs, s) + "\n" + "to      " +
                     LocalText(statistics.toMs, s) + "\n" + "length  " +
                     DurationText(statistics.ms, s) + ", " + Whole(statistics.records, s) +
                     (statistics.records == 1 ? " record" : " records") + "\n\n";
  // A table: a row a series, numbers right-aligned under their headings.
  std::vector<std::array<std::string, 6>> rows = {
      {"", "records", "least", "mean", "greatest", "deviation"}};
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const SeriesStatistics& series = statistics.series[i];
    // "-" where the series has no values, or the angle has no mean.
    const auto number = [&](double value, int decimals, bool given = true) {
      return series.count == 0 || !given ? std::string("-")
                                         : protocol::NumberText(value, kSignificant, decimals, s);
    };
    rows.push_back({PeopleName(static_cast<Series>(i)), Whole(series.count, s),
                    number(series.least, kValueDecimals[i]),
                    number(series.mean, kMeanDecimals[i], !series.balanced),
                    number(series.greatest, kValueDecimals[i]),
                    number(series.deviation, kMeanDecimals[i], !series.balanced)});
  }
  // Column widths in characters, over the heading row and every series row.
  std::array<size_t, 6> widths{};
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], platform::Characters(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c)
      line += (c == 0 ? "" : "  ") + Padded(row[c], widths[c], c > 0);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  text +=
      "angle: circular mean and deviation sqrt(-2 ln R); least to greatest going up round the\n"
      "  circle: the arc of the readings within a half circle (else the lowest and highest)\n";
  // Series entry 0 is the angle.
  if (statistics.series[0].balanced) text += "  no mean: the readings balance round the circle\n";
  text += "\nwithout the encoder: " + SpellText(statistics.withoutEncoder, s) + "\n";
  if (statistics.signalBelow)
    text += "signal level below the limit: " + SpellText(*statistics.signalBelow, s) + "\n";
  if (statistics.airGapOutside)
    text += "air gap outside the limits: " + SpellText(*statistics.airGapOutside, s) + "\n";
  std::string flags;
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    if (statistics.flags[f].ms > 0 || statistics.flags[f].count > 0)
      flags += "  " + FlagName(protocol::kStatusFlags[f]) + ": " +
               SpellText(statistics.flags[f], s) + "\n";
  text += flags.empty() ? "flags on: none" : "flags on:\n" + flags;
  // The text ends without a newline.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Written into the CSV unquoted, so it must stay free of commas and quotes.
const char* const kAngleFigures =
    "circular mean and deviation sqrt(-2 ln R) in degrees; least to greatest going up round the "
    "circle: the arc of the readings within a half circle (else the lowest and highest); no mean "
    "where they balance round the circle";

std::string StatisticsCsv(const Statistics& statistics, std::string_view source) {
  const auto& s = kMachineNumbers;
  const auto time = [](int64_t ms) {
    return IsoUtc(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms)));
  };
  const Limits& limits = statistics.limits;
  std::string serials;
  for (const std::string& serial : statistics.serialNumbers)
    serials += "," + CsvText(serial, platform::kShownChars);
  std::string csv =
      "source," + (source.empty() ? "live" : CsvText(source, platform::kShownPathChars)) + "\n" +
      "serial_number" + serials + "\n" + "from," + time(statistics.fromMs) + "\n" + "to," +
      time(statistics.toMs) + "\n" + "length_ms," +
      std::to_string(std::max<int64_t>(0, statistics.ms)) + "\n" + "records," +
      std::to_string(statistics.records) + "\n" + "min_signal," +
      (limits.minSignal ? std::to_string(*limits.minSignal) : "") + "\n" + "air_gap_min_um," +
      (limits.airGap ? Shortest(limits.airGap->first) : "") + "\n" + "air_gap_max_um," +
      (limits.airGap ? Shortest(limits.airGap->second) : "") + "\n" + "angle_figures," +
      kAngleFigures + "\n\n";
  csv += "quantity,unit,count,least,mean,greatest,deviation,ms\n";
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const SeriesStatistics& series = statistics.series[i];
    const auto key = static_cast<Series>(i);
    csv += std::string(SeriesKey(key)) + "," + SeriesUnit(key) + "," + std::to_string(series.count);
    if (series.count == 0) {
      // Five empty fields: least, mean, greatest, deviation and ms.
      csv += ",,,,,\n";
      continue;
    }
    for (const auto& [value, decimals, given] :
         {std::tuple(series.least, kValueDecimals[i], true),
          std::tuple(series.mean, kMeanDecimals[i], !series.balanced),
          std::tuple(series.greatest, kValueDecimals[i], true),
          std::tuple(series.deviation, kMeanDecimals[i], !series.balanced)})
      (csv += ',') += given ? protocol::NumberText(value, kSignificant, decimals, s) : "";
    // The trailing comma leaves the ms column empty for a series.
    csv += ",\n";
  }
  const auto spell = [&](const std::string& name, const Spell& spell) {
    // A spell row: its name, empty unit, count, four empty figure fields, then the ms.
    csv += name + ",," + std::to_string(spell.count) + ",,,,," + std::to_string(spell.ms) + "\n";
  };
  spell("without_encoder", statistics.withoutEncoder);
  if (statistics.signalBelow) spell("signal_below", *statistics.signalBelow);
  if (statistics.airGapOutside) spell("air_gap_outside", *statistics.airGapOutside);
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    spell(FlagName(protocol::kStatusFlags[f]), statistics.flags[f]);
  return csv;
}

QJsonObject StatisticsJson(const Statistics& statistics, std::string_view source) {
  const auto time = [](int64_t ms) {
    return QString::fromStdString(
        IsoUtc(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))));
  };
  QJsonObject series;
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const SeriesStatistics& one = statistics.series[i];
    const auto key = static_cast<Series>(i);
    const auto number = [&](double value, int decimals, bool given = true) {
      // null where the series has no values, or where the angle has no mean.
      return one.count == 0 || !given ? QJsonValue() : Number(value, decimals);
    };
    QJsonObject figures{{"unit", QString::fromUtf8(SeriesUnit(key))},
                        {"count", static_cast<qint64>(one.count)},
                        {"least", number(one.least, kValueDecimals[i])},
                        {"mean", number(one.mean, kMeanDecimals[i], !one.balanced)},
                        {"greatest", number(one.greatest, kValueDecimals[i])},
                        {"deviation", number(one.deviation, kMeanDecimals[i], !one.balanced)}};
    if (key == Series::kDegrees) figures["circular"] = true;
    series[SeriesKey(key)] = figures;
  }
  QJsonObject flags;
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    flags[QString::fromStdString(FlagName(protocol::kStatusFlags[f]))] =
        SpellJson(statistics.flags[f]);
  const Limits& limits = statistics.limits;
  QJsonValue signalBelow, airGapOutside;
  if (statistics.signalBelow) {
    QJsonObject spell = SpellJson(*statistics.signalBelow);
    // "min" and "max" are set only where the limit was given.
    if (limits.minSignal) spell["min"] = static_cast<qint64>(*limits.minSignal);
    signalBelow = spell;
  }
  if (statistics.airGapOutside) {
    QJsonObject spell = SpellJson(*statistics.airGapOutside);
    if (limits.airGap) {
      spell["min"] = limits.airGap->first;
      spell["max"] = limits.airGap->second;
    }
    airGapOutside = spell;
  }
  QJsonArray serials;
  for (const std::string& serial : statistics.serialNumbers)
    serials.append(QString::fromStdString(platform::Printable(serial, platform::kShownChars)));
  return {
      {"source", source.empty() ? QJsonValue()
                                : QJsonValue(QString::fromStdString(
                                      platform::Printable(source, platform::kShownPathChars)))},
      {"serial_numbers", serials},
      {"from", time(statistics.fromMs)},
      {"to", time(statistics.toMs)},
      {"ms", static_cast<qint64>(std::max<int64_t>(0, statistics.ms))},
      {"records", static_cast<qint64>(statistics.records)},
      {"series", series},
      {"without_encoder", SpellJson(statistics.withoutEncoder)},
      {"limits", QJsonObject{{"signal_below", signalBelow}, {"air_gap_outside", airGapOutside}}},
      {"flags", flags}};
}

}  // namespace recording
