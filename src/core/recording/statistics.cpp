#include "core/recording/statistics.h"

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <variant>

#include "core/recording/format.h"
#include "core/recording/without_encoder.h"

namespace recording {

namespace {

int64_t EpochMs(std::chrono::system_clock::time_point at) {
  return std::chrono::floor<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// A series' value in a record, where it holds one.
std::optional<long double> ValueOf(const Record& r, size_t series) {
  switch (static_cast<Series>(series)) {
    case Series::kDegrees:
      return r.degrees;
    case Series::kMultiturn:
      return r.multiturn;
    case Series::kSpeed:
      return r.speed ? std::optional<long double>(*r.speed) : std::nullopt;
    case Series::kTemperature:
      return r.temperature;
    case Series::kSignalLevel:
      return r.signalLevel;
    case Series::kAirGap:
      return r.airGap;
  }
  return std::nullopt;
}

// The decimals a series' least and greatest value are written with, as the records are; its
// mean and deviation get those given here.
constexpr int kValueDecimals[kSeriesCount] = {2, 0, 0, 0, 0, 0};
constexpr int kMeanDecimals[kSeriesCount] = {3, 2, 1, 2, 1, 1};
constexpr int kSignificant = 15;

// The bits of the status word that are flags, and each bit's flag in protocol::kStatusFlags.
constexpr uint16_t kAnyFlag = [] {
  uint16_t any = 0;
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags) any |= flag.mask;
  return any;
}();
constexpr std::array<uint8_t, 16> kFlagOfBit = [] {
  std::array<uint8_t, 16> of{};
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    of[static_cast<size_t>(std::countr_zero(protocol::kStatusFlags[f].mask))] =
        static_cast<uint8_t>(f);
  return of;
}();

}  // namespace

// A record stands for [its place, the next record's place), cut short by the first loss or gap
// start at or after its place. An event placed at a record's place is taken as after it: a loss
// there leaves the record no time, and the first record after the loss is the first placed later.
Measuring::Measuring(const Store& store, std::span<const Event> events,
                     std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                     int64_t toMs, std::optional<int64_t> endMs)
    : store_(store), events_(events), placesMs_(placesMs), limits_(limits) {
  result_.fromMs = fromMs;
  result_.toMs = toMs;
  if (limits_.minSignal) result_.signalBelow = Spell{};
  if (limits_.airGap) result_.airGapOutside = Spell{};
  count_ = store_.Count();
  std::tie(first_, end_) = store_.IndicesIn(fromMs, toMs);
  next_ = first_;

  // The recording ends at its last place, a record's or an event's.
  const size_t eventCount = std::min(events_.size(), placesMs_.size());
  std::vector<int64_t> places(eventCount);
  int64_t lastPlace = count_ > 0 ? store_.PlaceOf(count_ - 1) : std::numeric_limits<int64_t>::min();
  for (size_t e = 0; e < eventCount; ++e) {
    places[e] = std::llround(placesMs_[e]);
    lastPlace = std::max(lastPlace, places[e]);
  }
  for (size_t e = 0; e < eventCount; ++e) {
    const int64_t at = places[e];
    if (std::holds_alternative<Lost>(events_[e].what)) {
      losses_.push_back(at);
      cuts_.push_back(at);
    } else if (const auto* gap = std::get_if<Gap>(&events_[e].what)) {
      cuts_.push_back(EpochMs(gap->from) + at - EpochMs(events_[e].utc));
    }
  }
  std::sort(cuts_.begin(), cuts_.end());
  std::sort(losses_.begin(), losses_.end());
  result_.withoutEncoder =
      WithoutEncoderIn(store_, events_, placesMs_, fromMs, toMs, endMs.value_or(lastPlace));

  // The record before the stretch counts from its start.
  if (first_ > 0) Take(first_ - 1, false);
}

void Measuring::Take(size_t i, bool inStretch) {
  const int64_t place = store_.PlaceOf(i);
  // The first record, and the first after a loss, have no record before them.
  bool afresh = i == 0;
  for (; nextLoss_ < losses_.size() && losses_[nextLoss_] < place; ++nextLoss_) afresh = true;
  if (afresh) {
    lastStatus_.reset();
    lastSignalBelow_ = false;
    lastAirGapSide_ = 0;
  }
  for (; nextCut_ < cuts_.size() && cuts_[nextCut_] < place; ++nextCut_) {
  }
  int64_t end = i + 1 < count_ ? store_.PlaceOf(i + 1) : place;
  if (nextCut_ < cuts_.size()) end = std::min(end, cuts_[nextCut_]);
  end = std::min(end, result_.toMs);
  const int64_t ms = std::max<int64_t>(0, end - std::max(place, result_.fromMs));

  const Record r = store_.At(i);
  const uint16_t before = lastStatus_.value_or(0);
  // The flags on, a bit at a time.
  for (uint16_t on = r.status & kAnyFlag; on != 0; on &= static_cast<uint16_t>(on - 1)) {
    const int bit = std::countr_zero(on);
    Spell& flag = result_.flags[kFlagOfBit[bit]];
    flag.ms += ms;
    if (inStretch && !(before & (1u << bit))) ++flag.count;
  }
  lastStatus_ = r.status;
  if (limits_.minSignal) {
    const bool below = r.signalLevel < *limits_.minSignal;
    if (below) {
      result_.signalBelow->ms += ms;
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
      if (inStretch && side != lastAirGapSide_) ++result_.airGapOutside->count;
    }
    lastAirGapSide_ = side;
  }
  if (!inStretch) return;

  ++result_.records;
  for (size_t s = 0; s < kSeriesCount; ++s) {
    const std::optional<long double> value = ValueOf(r, s);
    if (!value) continue;
    SeriesStatistics& out = result_.series[s];
    Sums& sums = sums_[s];
    const auto v = static_cast<double>(*value);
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
                       std::span<const double> placesMs, int64_t fromMs, int64_t toMs,
                       int64_t endMs) {
  WithoutEncoder without;
  const size_t count = store.Count();
  for (size_t e = 0; e < std::min(events.size(), placesMs.size()); ++e) {
    const int64_t at = std::llround(placesMs[e]);
    if (std::holds_alternative<Lost>(events[e].what)) {
      const size_t after = store.IndicesIn(at + 1, at + 1).first;
      without.Lost(at, after < count ? std::optional(store.PlaceOf(after)) : std::nullopt);
    } else if (const auto* gap = std::get_if<Gap>(&events[e].what)) {
      // On the axis as its event is placed.
      const int64_t shift = at - EpochMs(events[e].utc);
      without.Gap(EpochMs(gap->from) + shift, EpochMs(gap->to) + shift);
    }
  }
  return {without.Ms(fromMs, toMs, endMs), without.Began(fromMs, toMs)};
}

bool Measuring::Step(size_t records) {
  if (done_) return true;
  const size_t stop = next_ + std::min(records, end_ - next_);
  for (; next_ < stop; ++next_) Take(next_, true);
  if (next_ < end_) return false;
  for (size_t s = 0; s < kSeriesCount; ++s) {
    SeriesStatistics& out = result_.series[s];
    if (out.count == 0) continue;
    const auto n = static_cast<long double>(out.count);
    const long double shift = sums_[s].sum / n;
    out.mean = static_cast<double>(sums_[s].origin + shift);
    out.deviation =
        static_cast<double>(std::sqrt(std::max(0.0L, sums_[s].squares / n - shift * shift)));
  }
  done_ = true;
  return true;
}

double Measuring::Share() const {
  if (done_) return 1;
  if (end_ == first_) return 0;
  return static_cast<double>(next_ - first_) / static_cast<double>(end_ - first_);
}

Statistics Measure(const Store& store, std::span<const Event> events,
                   std::span<const double> placesMs, const Limits& limits, int64_t fromMs,
                   int64_t toMs, std::optional<int64_t> endMs) {
  Measuring measuring(store, events, placesMs, limits, fromMs, toMs, endMs);
  measuring.Step(std::numeric_limits<size_t>::max());
  return measuring.Result();
}

const char* SeriesKey(Series series) {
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
  return protocol::NumberText(static_cast<long double>(n), 20, 0, separators);
}

// "UTC", "UTC+01:00": a local time's offset from UTC.
std::string Zone(const QDateTime& at) {
  const int offset = at.offsetFromUtc() / 60;
  if (offset == 0) return "UTC";
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return text;
}

// "2026-12-12 03:12:05.250 UTC+01:00", local time.
std::string LocalText(int64_t ms, const NumberSeparators& separators) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
  return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toStdString() + separators.decimal +
         at.toString(QStringLiteral("zzz")).toStdString() + " " + Zone(at);
}

// "3.500 s", "2 min 03.500 s", "1 h 02 min 03.500 s".
std::string DurationText(int64_t ms, const NumberSeparators& separators) {
  ms = std::max<int64_t>(ms, 0);
  const int64_t hours = ms / 3600000, minutes = ms / 60000 % 60;
  const std::string seconds = protocol::NumberText((ms % 60000) / 1000.0L, 6, 3, separators);
  if (hours == 0 && minutes == 0) return seconds + " s";
  std::string text;
  if (hours > 0)
    text = Whole(static_cast<uint64_t>(hours), separators) + " h " + (minutes < 10 ? "0" : "");
  text += std::to_string(minutes) + " min " + (ms % 60000 < 10000 ? "0" : "");
  return text + seconds + " s";
}

std::string SpellText(const Spell& spell, const NumberSeparators& separators) {
  return DurationText(spell.ms, separators) + ", " + Whole(spell.count, separators) +
         (spell.count == 1 ? " time" : " times");
}

// Characters of UTF-8 `text`.
size_t Characters(const std::string& text) {
  size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Padded(const std::string& text, size_t width, bool right) {
  const std::string blanks(width - std::min(width, Characters(text)), ' ');
  return right ? blanks + text : text + blanks;
}

std::string PeopleName(Series series) {
  std::string name = SeriesKey(series);
  std::replace(name.begin(), name.end(), '_', ' ');
  const std::string unit = SeriesUnit(series);
  return unit.empty() ? name : name + " (" + unit + ")";
}

QJsonValue Number(long double value, int decimals) {
  return MachineNumber(value, kSignificant, decimals);
}

QJsonObject SpellJson(const Spell& spell) {
  return {{"ms", static_cast<qint64>(spell.ms)}, {"count", static_cast<qint64>(spell.count)}};
}

}  // namespace

std::string StatisticsText(const Statistics& statistics,
                           const platform::NumberSeparators& separators) {
  const auto& s = separators;
  std::string text = "from    " + LocalText(statistics.fromMs, s) + "\n" + "to      " +
                     LocalText(statistics.toMs, s) + "\n" + "length  " +
                     DurationText(statistics.toMs - statistics.fromMs, s) + ", " +
                     Whole(statistics.records, s) +
                     (statistics.records == 1 ? " record" : " records") + "\n\n";
  // A table: a row a series, numbers right-aligned under their headings.
  std::vector<std::array<std::string, 6>> rows = {
      {"", "records", "least", "mean", "greatest", "deviation"}};
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const SeriesStatistics& series = statistics.series[i];
    const auto number = [&](double value, int decimals) {
      return series.count == 0 ? std::string("-")
                               : protocol::NumberText(value, kSignificant, decimals, s);
    };
    rows.push_back({PeopleName(static_cast<Series>(i)), Whole(series.count, s),
                    number(series.least, kValueDecimals[i]), number(series.mean, kMeanDecimals[i]),
                    number(series.greatest, kValueDecimals[i]),
                    number(series.deviation, kMeanDecimals[i])});
  }
  std::array<size_t, 6> widths{};
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Characters(row[c]));
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c)
      line += (c == 0 ? "" : "  ") + Padded(row[c], widths[c], c > 0);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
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
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string StatisticsCsv(const Statistics& statistics) {
  const auto& s = kMachineNumbers;
  std::string csv = "quantity,unit,count,least,mean,greatest,deviation,ms\n";
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const SeriesStatistics& series = statistics.series[i];
    const auto key = static_cast<Series>(i);
    csv += std::string(SeriesKey(key)) + "," + SeriesUnit(key) + "," + std::to_string(series.count);
    if (series.count == 0) {
      csv += ",,,,,\n";
      continue;
    }
    for (const auto& [value, decimals] :
         {std::pair(series.least, kValueDecimals[i]), std::pair(series.mean, kMeanDecimals[i]),
          std::pair(series.greatest, kValueDecimals[i]),
          std::pair(series.deviation, kMeanDecimals[i])})
      (csv += ',') += protocol::NumberText(value, kSignificant, decimals, s);
    csv += ",\n";
  }
  const auto spell = [&](const std::string& name, const Spell& spell) {
    csv += name + ",," + std::to_string(spell.count) + ",,,,," + std::to_string(spell.ms) + "\n";
  };
  spell("without_encoder", statistics.withoutEncoder);
  if (statistics.signalBelow) spell("signal_below", *statistics.signalBelow);
  if (statistics.airGapOutside) spell("air_gap_outside", *statistics.airGapOutside);
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    spell(FlagName(protocol::kStatusFlags[f]), statistics.flags[f]);
  csv.pop_back();
  return csv;
}

QJsonObject StatisticsJson(const Statistics& statistics) {
  const auto time = [](int64_t ms) {
    return QString::fromStdString(
        IsoUtc(std::chrono::system_clock::time_point(std::chrono::milliseconds(ms))));
  };
  QJsonObject series;
  for (size_t i = 0; i < kSeriesCount; ++i) {
    const SeriesStatistics& one = statistics.series[i];
    const auto key = static_cast<Series>(i);
    const auto number = [&](double value, int decimals) {
      return one.count == 0 ? QJsonValue() : Number(value, decimals);
    };
    series[SeriesKey(key)] = QJsonObject{{"unit", QString::fromUtf8(SeriesUnit(key))},
                                         {"count", static_cast<qint64>(one.count)},
                                         {"least", number(one.least, kValueDecimals[i])},
                                         {"mean", number(one.mean, kMeanDecimals[i])},
                                         {"greatest", number(one.greatest, kValueDecimals[i])},
                                         {"deviation", number(one.deviation, kMeanDecimals[i])}};
  }
  QJsonObject flags;
  for (size_t f = 0; f < std::size(protocol::kStatusFlags); ++f)
    flags[QString::fromStdString(FlagName(protocol::kStatusFlags[f]))] =
        SpellJson(statistics.flags[f]);
  const auto limit = [](const std::optional<Spell>& spell) {
    return spell ? QJsonValue(SpellJson(*spell)) : QJsonValue();
  };
  return {{"from", time(statistics.fromMs)},
          {"to", time(statistics.toMs)},
          {"ms", static_cast<qint64>(std::max<int64_t>(0, statistics.toMs - statistics.fromMs))},
          {"records", static_cast<qint64>(statistics.records)},
          {"series", series},
          {"without_encoder", SpellJson(statistics.withoutEncoder)},
          {"limits", QJsonObject{{"signal_below", limit(statistics.signalBelow)},
                                 {"air_gap_outside", limit(statistics.airGapOutside)}}},
          {"flags", flags}};
}

}  // namespace recording
