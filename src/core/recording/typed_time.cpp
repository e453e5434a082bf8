#include "core/recording/typed_time.h"

#include <QDateTime>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace recording {

namespace {

// Longer texts are no time: the longest form, "2026-12-12T03:12:05.250Z", has 24 characters.
constexpr size_t kLongestText = 64;
// The years a time point of the system clock holds whole (to 2262-04-11).
constexpr int kFirstYear = 1970, kLastYear = 2261;
constexpr int64_t kDayMs = 86'400'000;

bool Blank(char c) {
  return c == ' ' || c == '\t';
}

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads `digits` digits at the start of `text` (at least `least` of them where `digits` is a
// range's top), moving past them.
std::optional<int> Digits(std::string_view& text, size_t least, size_t most,
                          size_t* read = nullptr) {
  size_t n = 0;
  int value = 0;
  while (n < most && n < text.size() && Digit(text[n])) value = value * 10 + (text[n++] - '0');
  if (n < least) return std::nullopt;
  text.remove_prefix(n);
  if (read) *read = n;
  return value;
}

bool Take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The instant as ms since the epoch; within what the system clock holds.
std::chrono::system_clock::time_point FromMs(int64_t ms) {
  using std::chrono::system_clock;
  constexpr int64_t kMost =
      std::chrono::duration_cast<std::chrono::milliseconds>(system_clock::duration::max()).count() -
      1;
  return system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::milliseconds(std::clamp(ms, -kMost, kMost))));
}

int64_t ToMs(std::chrono::system_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

// The zone's offset from UTC at the instant `ms`, in ms.
int64_t OffsetMs(const QTimeZone& zone, int64_t ms) {
  return int64_t{zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC))} * 1000;
}

// The instants `time` on `date` names in `zone`, in order: one; two where the clock is set back
// over it (it comes twice); where the clock is set forward past it, the instant the clock jumped.
std::vector<int64_t> InstantsMs(QDate date, QTime time, const QTimeZone& zone) {
  // The local time read as if it were UTC; an instant is that less the offset then.
  const int64_t local = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
  if (!zone.isValid()) return {local};
  // The offsets a day before and after: a zone changes its offset at most once in between.
  const int64_t before = OffsetMs(zone, local - kDayMs);
  const int64_t after = OffsetMs(zone, local + kDayMs);
  std::vector<int64_t> found;
  for (const int64_t offset : {before, after}) {
    const int64_t at = local - offset;
    if (OffsetMs(zone, at) == offset && std::find(found.begin(), found.end(), at) == found.end())
      found.push_back(at);
  }
  std::sort(found.begin(), found.end());
  if (!found.empty()) return found;
  // Skipped: the first instant of the new offset, between the local time read at each offset.
  int64_t low = local - after, high = local - before;  // offset `before` at low, `after` at high
  if (low > high) std::swap(low, high);
  while (high - low > 1) {
    const int64_t middle = low + (high - low) / 2;
    (OffsetMs(zone, middle) == after ? high : low) = middle;
  }
  return {high};
}

}  // namespace

std::optional<TypedTime> ParseTypedTime(std::string_view text) {
  if (text.size() > kLongestText) return std::nullopt;
  while (!text.empty() && Blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && Blank(text.back())) text.remove_suffix(1);

  TypedTime typed;
  // A date first where the text starts with four digits and a dash.
  if (text.size() >= 5 && std::all_of(text.begin(), text.begin() + 4, Digit) && text[4] == '-') {
    const auto year = Digits(text, 4, 4);
    std::optional<int> month, day;
    if (Take(text, '-')) month = Digits(text, 2, 2);
    if (month && Take(text, '-')) day = Digits(text, 2, 2);
    if (!day || *year < kFirstYear || *year > kLastYear) return std::nullopt;
    const QDate date(*year, *month, *day);
    if (!date.isValid()) return std::nullopt;
    typed.date = date;
    if (!Take(text, ' ') && !Take(text, 'T')) return std::nullopt;
  }
  const auto hour = Digits(text, 1, 2);
  if (!hour || !Take(text, ':')) return std::nullopt;
  const auto minute = Digits(text, 2, 2);
  if (!minute) return std::nullopt;
  int second = 0, ms = 0;
  if (Take(text, ':')) {
    const auto seconds = Digits(text, 2, 2);
    if (!seconds) return std::nullopt;
    second = *seconds;
    if (Take(text, '.')) {
      size_t read = 0;
      const auto fraction = Digits(text, 1, 3, &read);
      if (!fraction) return std::nullopt;
      ms = *fraction * (read == 1 ? 100 : read == 2 ? 10 : 1);
    }
  }
  typed.utc = Take(text, 'Z');
  if (!text.empty()) return std::nullopt;
  if (!QTime::isValid(*hour, *minute, second, ms)) return std::nullopt;
  typed.time = QTime(*hour, *minute, second, ms);
  return typed;
}

std::chrono::system_clock::time_point Resolve(const TypedTime& typed, const QTimeZone& zone,
                                              std::chrono::system_clock::time_point from,
                                              std::chrono::system_clock::time_point to) {
  const QTimeZone in = typed.utc || !zone.isValid() ? QTimeZone::utc() : zone;
  const int64_t fromMs = ToMs(from), toMs = ToMs(to);
  // Its date, or the day of `from` (local, or UTC) and the days after it while within the range.
  const QDate first = typed.date ? *typed.date : QDateTime::fromMSecsSinceEpoch(fromMs, in).date();
  for (int day = 0; day <= (typed.date ? 0 : 2); ++day)
    for (const int64_t at : InstantsMs(first.addDays(day), typed.time, in)) {
      if (at > toMs) return FromMs(InstantsMs(first, typed.time, in).front());
      if (at >= fromMs) return FromMs(at);
    }
  return FromMs(InstantsMs(first, typed.time, in).front());
}

TypedStretch ResolveStretch(const std::optional<TypedTime>& from,
                            const std::optional<TypedTime>& to, const QTimeZone& zone,
                            std::chrono::system_clock::time_point first,
                            std::chrono::system_clock::time_point end) {
  TypedStretch stretch{first, end};
  if (from) stretch.from = Resolve(*from, zone, first, end);
  // Any day on from there: a day is at most 25 hours long.
  if (to) stretch.to = Resolve(*to, zone, stretch.from, stretch.from + std::chrono::days(3));
  return stretch;
}

bool Skipped(const TypedTime& typed, const QTimeZone& zone,
             std::chrono::system_clock::time_point at) {
  if (typed.utc || !zone.isValid()) return false;
  return QDateTime::fromMSecsSinceEpoch(ToMs(at), zone).time() != typed.time;
}

}  // namespace recording
