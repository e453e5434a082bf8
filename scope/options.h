// The scope's command line: the encoder to read (as tovra2-cli finds it), or a recording to show.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/link/survey.h"
#include "core/recording/event.h"
#include "core/recording/reader.h"
#include "core/recording/store.h"
#include "core/recording/typed_time.h"
#include "scope/output/certificate.h"
#include "scope/reading/live_source.h"

namespace scope {

// An encoder the command line names: by its port (--port) or by its serial number (--serial),
// on whatever port it is.
struct EncoderAsked {
  std::string port;
  std::string serial;
  bool operator==(const EncoderAsked&) const = default;
};

// The characters a serial number has at most, as the encoder shows it.
inline constexpr size_t kSerialChars = 6;

struct Options {
  std::string port;  // --port NAME|PATH, where it names the one encoder; empty: every port
  // Each --port and --serial, an encoder each: the ports in the order given, then the serial
  // numbers.
  std::vector<EncoderAsked> encoders;
  bool all = false;              // --all: every encoder on the machine
  std::optional<uint32_t> baud;  // --baud: one of the search's rates
  uint32_t intervalMs = 10;      // --interval: between requests
  bool anyEncoder = false;       // --any-encoder: found again, any encoder is read
  uint32_t spanSeconds = 60;     // --span: the time shown while following
  bool spanGiven = false;        // --span given: before the span remembered
  QString file;                  // a recording to show instead of the encoder
  QString reference;             // --reference FILE: a recording shown over it, before and after
  QString record;                // --record FILE: live, recorded from the start into FILE
  bool append = false;           // --append: --record adds to FILE
  // --from TIME --to TIME: the time shown, paused, as typed (recording::ParseTypedTime); where
  // a time of day, resolved by ShownSpan.
  std::optional<recording::TypedTime> from, to;
  // The limits the ring view draws, as tovra2-cli check takes them.
  std::optional<uint32_t> minSignal;                // --min-signal N
  std::optional<std::pair<double, double>> airGap;  // --air-gap MIN:MAX, µm
  std::optional<double> maxEccentricity;            // --max-eccentricity UM
  // --report-from FILE --pdf OUT: the report tovra2-cli ring --json wrote, printed to OUT as
  // the File menu's Mounting report prints one, without a window.
  QString reportFrom, pdf;
  WorkOrderGiven workOrder;  // with --report-from
  // Not in the usage, for tests: the tab shown first (--tab time|ring), and the mounting report
  // written on standard output as the program ends (--mounting-at-exit).
  bool ringTab = false;
  bool mountingAtExit = false;
  bool help = false;
  bool version = false;
};

// The options of `arguments` (without the program's name), or what is wrong with them.
std::variant<Options, std::string> ParseOptions(const QStringList& arguments);

// Whether the encoders asked for are found by a survey of every port at the start
// (SurveyPorts): --all, or one named by its serial number.
bool SurveyFirst(const Options& options);
// The encoders to read live, a live source's settings each, as the options ask them, with what
// `survey` found where SurveyFirst: each encoder of --all; each --serial where the survey found
// it (taken there first), else searched for by its serial number; each --port on its port. None
// asked, or --all finding none: one, the first that answers. Or why not: two encoders with one
// serial number asked for (both ports named), or one named by --port and by --serial. Encoders
// of --all that share a serial number are read each on its own port, and `said` says so.
struct StationAsked {
  std::vector<LiveSource::Settings> encoders;
  std::string said;
};
std::variant<StationAsked, std::string> StationToRead(const Options& options,
                                                      const StationSurvey& survey);
// Why --record into a file of `format` is refused for `encoders` encoders read live: a CSV
// file holds one encoder.
std::optional<std::string> StationRecordRefused(recording::FileFormat format, size_t encoders);

// The instants --from and --to ask for, local times in `zone`: a time of day of --from the
// first within [first, last] (a recording's first and last times, or today while live), one of
// --to the first at or after --from; or why they cannot be shown (--to not after --from).
// Only where --from (and with it --to) is given.
using TimePoint = std::chrono::system_clock::time_point;
std::variant<std::pair<TimePoint, TimePoint>, std::string> ShownSpan(const Options& options,
                                                                     const QTimeZone& zone,
                                                                     TimePoint first,
                                                                     TimePoint last);
// The part of a recording's time axis --from and --to show: ShownSpan by the records' own times
// (`store`'s and `events`'), where the axis (its places from `axis.firstMs` to `axis.lastMs`)
// has them (recording::AxisSpan); or why it shows nothing of the recording.
std::variant<std::pair<int64_t, int64_t>, std::string> ShownInRecording(
    const Options& options, const QTimeZone& zone, const recording::Store& store,
    std::span<const recording::Event> events, recording::TimeRange axis);
// Whether ShownSpan needs the range: --from or --to is a time of day.
bool ShownSpanNeedsRange(const Options& options);
// Today in `zone` as ShownSpan takes it live: from its midnight to the next.
std::pair<TimePoint, TimePoint> Today(const QTimeZone& zone);

std::string Usage();

}  // namespace scope
