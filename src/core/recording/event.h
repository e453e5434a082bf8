// What happens beside the records of a recording: an encoder found or lost, another encoder met
// while searching, a time without records, an operation started or finished, the wall clock
// stepped. Written as JSON lines among the records.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/protocol/profile.h"

namespace recording {

// An encoder answered: where, at what rate, and which one. The texts as the program shows them
// (the port's designation, the device's fields made printable).
struct Found {
  std::string port;
  int32_t baudRate = 0;
  std::string serialNumber;
  std::string partNumber;
  bool operator==(const Found&) const = default;
};

// The encoder found on `port` at `rate` as its identity says: its fields as the program shows
// them.
Found FoundOf(const std::string& port, uint32_t rate, const protocol::Identity& identity);

// The encoder stopped answering: what was missing ("no whole reply to \"s\" within 200 ms").
struct Lost {
  std::string what;
  bool operator==(const Lost&) const = default;
};

// No records from `from` to `to`.
struct Gap {
  std::chrono::system_clock::time_point from;
  std::chrono::system_clock::time_point to;
  bool operator==(const Gap&) const = default;
};

// An operation on the encoder ("zero", "multiturn reset", ...): started, or finished with its
// outcome ("done", "refused: the shaft turns", ...).
struct Operation {
  enum class Stage { kStarted, kFinished };
  std::string name;
  Stage stage = Stage::kStarted;
  std::string outcome;  // when finished
  bool operator==(const Operation&) const = default;
};

// The wall clock stepped (set by hand, or by NTP) by more than a second while recording: how far
// it stood from the recording's time line before and after, in ms (wall clock minus time line).
// The records' times stay on the time line; this says where the wall clock went.
struct ClockStep {
  int64_t oldOffsetMs = 0;
  int64_t newOffsetMs = 0;
  bool operator==(const ClockStep&) const = default;
};

// While the encoder lost was searched for, another encoder answered (where, at what rate, which
// one) and was not read: seen, when it first answered; left, when a whole search through the
// ports no longer met it where it was seen (its port gone, silent, or another one there).
struct Another {
  enum class Stage { kSeen, kLeft };
  Found encoder;
  Stage stage = Stage::kSeen;
  bool operator==(const Another&) const = default;
};

struct Event {
  std::chrono::system_clock::time_point utc;
  std::optional<uint64_t> elapsedMs;  // since the recording started, where known
  std::variant<Found, Lost, Gap, Operation, ClockStep, Another> what;
  bool operator==(const Event&) const = default;
};

// The bytes of an event's text written at most (UTF-8): a longer one is cut at a character and
// ends in "...". So an event's line is never longer than a bound the program knows
// (recording::LongestLine).
inline constexpr size_t kEventTextBytes = 256;

// A JSON object on one line (no newline): "event" ("found", "lost", "gap", "operation",
// "clock", "another"), "utc" and, where known, "elapsed_ms", beside the kind's fields: "port",
// "baud_rate", "serial_number", "part_number"; "what"; "from", "to"; "name", "stage" ("started",
// "finished") and, when finished, "outcome"; "old_offset_ms", "new_offset_ms"; for another
// encoder, "stage" ("seen", "left") and the fields of "found". Texts are written with JSON's
// escapes, each at most kEventTextBytes.
// With a `serial` (a file of several encoders), an event other than "found" and "another" (which
// name an encoder of their own) carries the encoder's "serial_number" too.
std::string EventJsonLine(const Event& event, const std::string& serial = {});

}  // namespace recording
