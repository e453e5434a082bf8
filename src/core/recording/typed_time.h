// Times as a person types them: "03:12", "03:12:05.250", "2026-12-12 03:12:05", local time, or
// UTC with a "Z" after it ("2026-12-12T03:12:05Z", as the recordings write it). The same for
// every face: the command line's --from and --to, and the scope's Go to time.
#pragma once

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <chrono>
#include <optional>
#include <string_view>

namespace recording {

// A time as typed: its date where one was given, its time of day, and whether it is UTC.
struct TypedTime {
  std::optional<QDate> date;
  QTime time;
  bool utc = false;
  bool operator==(const TypedTime&) const = default;
};

// What ParseTypedTime takes, for the message of an option or a dialog.
inline constexpr const char* kTypedTimeIs =
    "a time such as 03:12, 03:12:05, 2026-12-12 03:12:05 (local time) or 2026-12-12T03:12:05Z "
    "(UTC)";

// `text` (blanks about it passed over) as a time: [DATE[ |T]]HH:MM[:SS[.fff]][Z], DATE as
// YYYY-MM-DD; nothing for any other text (a time that does not exist, 24:00, letters, ...).
std::optional<TypedTime> ParseTypedTime(std::string_view text);

// The instant `typed` stands for, local times in `zone`. Of the instants it names (on its date,
// or without one on every day; two where the clock is set back over it and it comes twice; where
// the clock is set forward past it, the instant the clock jumped), the first at or after `from`
// that is not after `to`; where there is none, the first it names on its date, or on the day of
// `from` (local, or UTC).
std::chrono::system_clock::time_point Resolve(const TypedTime& typed, const QTimeZone& zone,
                                              std::chrono::system_clock::time_point from,
                                              std::chrono::system_clock::time_point to);

// A stretch typed as a start and an end: [from, to).
struct TypedStretch {
  std::chrono::system_clock::time_point from, to;
};
// The stretch `from` to `to` of a recording or a view [first, end], as every face reads --from
// and --to: `from` resolved within it (`first` where not given); `to` the first instant at or
// after that which it names, in either pass of a time the clock comes to twice, on that day or a
// later one (so 23:50 to 00:10 crosses midnight, and 02:30 to 02:15 on the night the clock goes
// back ends at the second 02:15, 45 minutes on); `end` where not given. A `to` before `from`
// (a date given) or at it (the same time, or both skipped into the same jump) is for the caller
// to refuse.
TypedStretch ResolveStretch(const std::optional<TypedTime>& from,
                            const std::optional<TypedTime>& to, const QTimeZone& zone,
                            std::chrono::system_clock::time_point first,
                            std::chrono::system_clock::time_point end);

// Whether `typed`, resolved to `at`, is a local time the clock skipped that day (taken as the
// instant it jumped).
bool Skipped(const TypedTime& typed, const QTimeZone& zone,
             std::chrono::system_clock::time_point at);

}  // namespace recording
