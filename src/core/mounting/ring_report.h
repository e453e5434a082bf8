// A mounting report as a whole, for a work order: the unit, when, the profile by degree, the
// fitted figures, the tolerances and the verdict, the encoder's own self-calibration figures.
// tovra2-cli ring writes it as JSON; the scope prints it as a page, from the encoder it reads or
// from such a JSON file. Plain C++ and Qt Core.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/mounting/mounting_judgement.h"
#include "core/mounting/ring.h"
#include "core/protocol/calibration.h"

namespace recording {

// Whom and what a report is for, as the person making it gives it; empty where not given.
struct WorkOrder {
  std::string number;  // the work order's
  std::string customer;
  std::string machine;
  std::string operatorName;
  bool operator==(const WorkOrder&) const = default;
};
// A field of a work order as a person gives it (an option, a dialog, the settings): `text` where
// it is a line of at most kWorkOrderChars printable characters (platform::IsPrintable), else
// nothing; then kWorkOrderFieldIs says what it must be.
inline constexpr size_t kWorkOrderChars = 64;
std::optional<std::string> WorkOrderField(std::string_view text);
inline constexpr const char* kWorkOrderFieldIs = "a line of at most 64 printable characters";

struct RingReport {
  // The unit, as the program shows its fields.
  std::string serialNumber;
  std::string partNumber;
  std::string firmware;
  std::chrono::system_clock::time_point at;  // when the report was made
  std::optional<RingSpan> span;              // the turns and times the profile holds
  RingProfile profile;
  MountingReport mounting;  // Mounting(profile)
  Tolerances tolerances;
  MountingVerdict verdict;  // JudgeMounting(profile, mounting, tolerances)
  // where read; one not Reported() is a self-calibration never run
  std::optional<protocol::CalibrationStatus> calibration;
  // The whole turns the profile holds and those asked for; nothing where not known (a report
  // of an earlier version).
  std::optional<TurnsRead> turns;
  WorkOrder order;
};

// The report of `profile` as it stands: its fits and verdict worked out, over `turns`.
RingReport MakeRingReport(std::string serialNumber, std::string partNumber, std::string firmware,
                          std::chrono::system_clock::time_point at, std::optional<RingSpan> span,
                          const RingProfile& profile, const Tolerances& tolerances,
                          const std::optional<protocol::CalibrationStatus>& calibration,
                          const std::optional<TurnsRead>& turns = std::nullopt,
                          WorkOrder order = {});

// As JSON: "report": "tovra2 ring", "version": 1, "serial_number", "part_number", "firmware",
// "utc", "work_order", "customer", "machine", "operator" (null where not given), "turns"
// {"first", "last", "from", "to"}, "whole_turns", "turns_asked", "readings", "left_out",
// "covered" (0 to 1), "bins" [360 × {"count", "mean_deg", "signal" {"min", "mean", "max"},
// "air_gap" {...}}], "eccentricity" {"um", "deg"}, "harmonics" {"air_gap": [...],
// "signal_level": [...]}, "tolerances", "criteria", "verdict" ("pass", "fail", "not judged"),
// "correction" {"turn_to_deg", "move_um"}, "calibration" {..., "run"}; null where a figure is
// not there.
QJsonObject RingReportJson(const RingReport& report);
// A report read back from what RingReportJson wrote: its profile from the bins, its fits and
// verdict worked out again from them. What is wrong where `json` is not such a report (a file
// from outside: at most kMaxReportBytes, texts made printable and bounded). The work order's
// fields and the whole turns may be missing (a report of an earlier version): not given, not
// known.
inline constexpr qsizetype kMaxReportBytes = 4 * 1024 * 1024;
std::variant<RingReport, std::string> RingReportFromJson(const QByteArray& json);

}  // namespace recording
