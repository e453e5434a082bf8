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
#include <variant>

#include "core/protocol/calibration.h"
#include "core/recording/mounting_judgement.h"
#include "core/recording/ring.h"

namespace recording {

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
  std::optional<protocol::CalibrationStatus> calibration;  // where read
};

// The report of `profile` as it stands: its fits and verdict worked out.
RingReport MakeRingReport(std::string serialNumber, std::string partNumber, std::string firmware,
                          std::chrono::system_clock::time_point at, std::optional<RingSpan> span,
                          const RingProfile& profile, const Tolerances& tolerances,
                          const std::optional<protocol::CalibrationStatus>& calibration);

// As JSON: "report": "tovra2 ring", "version": 1, "serial_number", "part_number", "firmware",
// "utc", "turns" {"first", "last", "from", "to"}, "readings", "left_out", "covered" (0 to 1),
// "bins" [360 × {"count", "mean_deg", "signal" {"min", "mean", "max"}, "air_gap" {...}}],
// "eccentricity" {"um", "deg"}, "harmonics" {"air_gap": [...], "signal_level": [...]},
// "tolerances", "criteria", "verdict" ("pass", "fail", "not judged"), "correction"
// {"turn_to_deg", "move_um"}, "calibration" {...}; null where a figure is not there.
QJsonObject RingReportJson(const RingReport& report);
// A report read back from what RingReportJson wrote: its profile from the bins, its fits and
// verdict worked out again from them. What is wrong where `json` is not such a report (a file
// from outside: at most kMaxReportBytes, texts made printable and bounded).
inline constexpr qsizetype kMaxReportBytes = 4 * 1024 * 1024;
std::variant<RingReport, std::string> RingReportFromJson(const QByteArray& json);

}  // namespace recording
