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

// The instant `typed` stands for, local times in `zone`. With a date: that date's time. Without
// one: the first instant at that time of day from `from` on that is not after `to`; where there is
// none, the one on the day of `from` (local, or UTC). A local time that a change to daylight
// saving time skips is taken as the instant after the skip; one that the change back repeats, as
// the first of the two.
std::chrono::system_clock::time_point Resolve(const TypedTime& typed, const QTimeZone& zone,
                                              std::chrono::system_clock::time_point from,
                                              std::chrono::system_clock::time_point to);

}  // namespace recording
