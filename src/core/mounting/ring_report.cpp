/*
 * Builds a ring report from a profile, writes it as JSON and reads such JSON back into a report.
 * MakeRingReport fills a RingReport and works out its fits and verdict. RingReportJson writes
 * every key, using null where a figure is absent. RingReportFromJson checks the size, the JSON,
 * the kind and the version, then reads fields through a Reading, which keeps only the first
 * problem found. It rebuilds the profile from the bins and calls MakeRingReport again, so fits and
 * verdict are recomputed rather than trusted from the file.
 */
#include "core/mounting/ring_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/recording/format.h"
#include "system/printable.h"
#include "system/text_columns.h"

namespace recording {

std::optional<std::string> WorkOrderField(std::string_view text) {
  // A backslash shows as itself here: "Line 2\B" may be a machine's name.
  std::string plain(text);
  std::erase(plain, '\\');
  // text.size() - plain.size() is the number of backslashes removed, each one byte. Adding them
  // back counts each as a single shown character.
  const size_t characters = text.size() - plain.size() + platform::Characters(plain);
  if (characters > kWorkOrderChars || !platform::IsPrintable(plain, kWorkOrderChars))
    return std::nullopt;
  // Returns the original text with its backslashes, not the stripped copy.
  return std::string(text);
}

RingReport MakeRingReport(std::string serialNumber, std::string partNumber, std::string firmware,
                          std::chrono::system_clock::time_point at, std::optional<RingSpan> span,
                          const RingProfile& profile, const Tolerances& tolerances,
                          const std::optional<protocol::CalibrationStatus>& calibration,
                          const std::optional<TurnsRead>& turns, WorkOrder order) {
  RingReport r;
  r.serialNumber = std::move(serialNumber);
  r.partNumber = std::move(partNumber);
  r.firmware = std::move(firmware);
  r.at = at;
  r.span = span;
  r.profile = profile;
  r.mounting = Mounting(profile);
  r.tolerances = tolerances;
  // Must come after r.mounting is set, because JudgeMounting reads the fits worked out on the line
  // above.
  r.verdict = JudgeMounting(profile, r.mounting, tolerances, turns);
  r.calibration = calibration;
  r.turns = turns;
  r.order = std::move(order);
  return r;
}

namespace {

// The reader compares "report" and "version" exactly against these two constants, so any other
// value rejects the file.
constexpr const char* kKind = "tovra2 ring";
constexpr int kVersion = 1;
// The most readings a bin is read back with: far more than a day of polling, and its sums of
// levels exact.
constexpr uint64_t kMaxBinCount = uint64_t{1} << 40;

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

// kNotJudged breaks out of the switch, and so does any value outside the three named ones. Both
// give "not judged".
QString VerdictWord(Judgement judgement) {
  switch (judgement) {
    case Judgement::kPass:
      return "pass";
    case Judgement::kFail:
      return "fail";
    case Judgement::kNotJudged:
      break;
  }
  return "not judged";
}

// Writes a set limit as a JSON number (double) and an unset one as null. The reader needs the key
// present either way.
template <class T>
QJsonValue Or(const std::optional<T>& value) {
  return value ? QJsonValue(static_cast<double>(*value)) : QJsonValue();
}

// One array entry per harmonic slot, in order, with null for an empty slot, so each position keeps
// its place.
QJsonValue HarmonicsJson(const HarmonicFit& fit) {
  QJsonArray list;
  for (const std::optional<Harmonic>& h : fit.harmonics)
    list.append(
        h ? QJsonValue(QJsonObject{{"amplitude", h->amplitude}, {"peak_deg", h->peakDegrees}})
          : QJsonValue());
  return list;
}

QJsonObject Extremes(QJsonValue min, QJsonValue max) {
  return {{"min", min}, {"max", max}};
}

// One object per criterion, in the verdict's order. Every object carries the same keys, and the
// limits and measures a criterion lacks stay null.
QJsonArray CriteriaJson(const RingReport& report) {
  const MountingVerdict& v = report.verdict;
  const Tolerances& t = report.tolerances;
  QJsonArray list;
  for (const MountingCriterion& c : v.criteria) {
    QJsonObject o;
    // Starts with all four measured keys null. A criterion fills only those it has.
    QJsonObject measured{{"min", QJsonValue()},
                         {"max", QJsonValue()},
                         {"min_at_deg", QJsonValue()},
                         {"max_at_deg", QJsonValue()}};
    switch (c.name) {
      case MountingCriterion::Name::kEccentricity:
        o["name"] = "eccentricity";
        o["unit"] = "\u00B5m";
        // Eccentricity has only an upper limit, and only a greatest measure with its angle.
        o["limit"] = Extremes(QJsonValue(), Or(t.maxEccentricity));
        if (v.eccentricity) {
          measured["max"] = v.eccentricity->micrometres;
          measured["max_at_deg"] = v.eccentricity->degrees;
        }
        break;
      case MountingCriterion::Name::kSignalLevel:
        o["name"] = "signal level";
        o["unit"] = QJsonValue();
        // Signal level has only a lower limit.
        o["limit"] = Extremes(Or(t.minSignal), QJsonValue());
        // The measures are written only when both extremes are known. Otherwise all four stay
        // null.
        if (v.circle.leastSignal && v.circle.greatestSignal) {
          measured["min"] = v.circle.leastSignal->value;
          measured["max"] = v.circle.greatestSignal->value;
          // The bin index goes out as the "_at_deg" angle of the extreme.
          measured["min_at_deg"] = v.circle.leastSignal->bin;
          measured["max_at_deg"] = v.circle.greatestSignal->bin;
        }
        break;
      case MountingCriterion::Name::kAirGap:
        o["name"] = "air gap";
        o["unit"] = "\u00B5m";
        o["limit"] = t.airGap ? Extremes(t.airGap->first, t.airGap->second)
                              : Extremes(QJsonValue(), QJsonValue());
        if (v.circle.narrowestGap && v.circle.widestGap) {
          measured["min"] = static_cast<double>(v.circle.narrowestGap->value);
          measured["max"] = static_cast<double>(v.circle.widestGap->value);
          measured["min_at_deg"] = v.circle.narrowestGap->bin;
          measured["max_at_deg"] = v.circle.widestGap->bin;
        }
        break;
    }
    o["measured"] = measured;
    o["verdict"] = VerdictWord(c.judgement);
    list.append(o);
  }
  return list;
}

}  // namespace

// "covered", "readings", "eccentricity", "harmonics", "criteria", "verdict" and "correction" are
// not read back by RingReportFromJson. The reader rebuilds the profile from the bins and works
// these out again.
QJsonObject RingReportJson(const RingReport& report) {
  const RingProfile& profile = report.profile;
  QJsonObject j;
  j["report"] = kKind;
  j["version"] = kVersion;
  j["serial_number"] = Q(report.serialNumber);
  j["part_number"] = Q(report.partNumber);
  j["firmware"] = Q(report.firmware);
  j["utc"] = Q(IsoUtc(report.at));
  // An empty field is written as null. Absent() treats null as not given, so the field reads back
  // empty.
  const auto given = [](const std::string& field) {
    return field.empty() ? QJsonValue() : QJsonValue(Q(field));
  };
  j["work_order"] = given(report.order.number);
  j["customer"] = given(report.order.customer);
  j["machine"] = given(report.order.machine);
  j["operator"] = given(report.order.operatorName);
  // Turn numbers go out as qint64 because JSON numbers are doubles. The reader accepts them only
  // up to 2^53, where doubles still hold whole numbers exactly.
  j["turns"] = report.span
                   ? QJsonValue(QJsonObject{{"first", static_cast<qint64>(report.span->firstTurn)},
                                            {"last", static_cast<qint64>(report.span->lastTurn)},
                                            {"from", Q(IsoUtc(report.span->from))},
                                            {"to", Q(IsoUtc(report.span->to))}})
                   : QJsonValue();
  j["whole_turns"] =
      report.turns ? QJsonValue(static_cast<qint64>(report.turns->whole)) : QJsonValue();
  // Null unless the turns are known and a number of turns was asked for.
  j["turns_asked"] = report.turns && report.turns->asked
                         ? QJsonValue(static_cast<qint64>(*report.turns->asked))
                         : QJsonValue();
  j["readings"] = static_cast<qint64>(profile.Count());
  j["left_out"] = static_cast<qint64>(profile.Skipped());
  j["covered"] = CoveredShare(profile);
  QJsonArray bins;
  // Every one of the kBins bins is written, empty ones included, because the reader rejects an
  // array of any other length.
  for (int bin = 0; bin < RingProfile::kBins; ++bin) {
    const RingCell c = profile.Cell(bin);
    // An empty bin has no figures: count 0 and nulls. CellOf reads only the count of such a bin.
    if (c.count == 0) {
      bins.append(QJsonObject{{"count", 0},
                              {"mean_deg", QJsonValue()},
                              {"signal", QJsonValue()},
                              {"air_gap", QJsonValue()}});
      continue;
    }
    bins.append(QJsonObject{
        {"count", static_cast<qint64>(c.count)},
        {"mean_deg", c.meanDegrees},
        {"signal", QJsonObject{{"min", c.minSignal}, {"mean", c.meanSignal}, {"max", c.maxSignal}}},
        {"air_gap", QJsonObject{{"min", static_cast<double>(c.minAirGap)},
                                {"mean", c.meanAirGap},
                                {"max", static_cast<double>(c.maxAirGap)}}}});
  }
  j["bins"] = bins;
  const std::optional<Eccentricity>& e = report.mounting.eccentricity;
  j["eccentricity"] =
      e ? QJsonValue(QJsonObject{{"um", e->micrometres}, {"deg", e->degrees}}) : QJsonValue();
  j["harmonics"] = QJsonObject{{"air_gap", HarmonicsJson(report.mounting.airGap)},
                               {"signal_level", HarmonicsJson(report.mounting.signalLevel)}};
  const Tolerances& t = report.tolerances;
  j["tolerances"] =
      QJsonObject{{"max_eccentricity_um", Or(t.maxEccentricity)},
                  {"min_signal", Or(t.minSignal)},
                  {"air_gap", t.airGap ? QJsonValue(Extremes(t.airGap->first, t.airGap->second))
                                       : QJsonValue()}};
  j["criteria"] = CriteriaJson(report);
  j["verdict"] = VerdictWord(report.verdict.overall);
  const std::optional<Correction>& fix = report.verdict.correction;
  j["correction"] = fix ? QJsonValue(QJsonObject{{"turn_to_deg", fix->turnToDegrees},
                                                 {"move_um", fix->moveMicrometres}})
                        : QJsonValue();
  // Lists the name of each entry of kCalibrationFlags whose mask has a bit set in the status, in
  // that table's order. Only status, eccentricity_um, angle_deg and shift_um are read back.
  if (const std::optional<protocol::CalibrationStatus>& cal = report.calibration) {
    QJsonArray flags;
    for (const protocol::CalibrationFlag& flag : protocol::kCalibrationFlags)
      if (cal->status & flag.mask) flags.append(flag.name);
    j["calibration"] =
        QJsonObject{{"status", cal->status},   {"counter", cal->Counter()},
                    {"flags", flags},          {"eccentricity_um", cal->eccentricity},
                    {"angle_deg", cal->angle}, {"shift_um", cal->shift},
                    {"run", cal->Reported()}};
  } else {
    j["calibration"] = QJsonValue();
  }
  return j;
}

namespace {

// The longest text read back: a field of the unit, as the program shows it.
constexpr size_t kMaxTextChars = platform::kShownChars;
// The significant digits of a number a problem names.
constexpr int kValueDigits = 6;

// Reads a report's JSON: the first thing wrong is kept, said with where it is
// ("bins[12].signal.min: ..."), and every later read gives nothing.
class Reading {
 public:
  const std::string& Problem() const { return problem_; }
  // Keeps only the first problem and always returns false. Callers can go on reading after a
  // failure without the message being replaced.
  bool Wrong(const std::string& where, const std::string& what) {
    if (problem_.empty()) problem_ = where + ": " + what;
    return false;
  }

  // The value of `key` in `o`, or nothing where it is missing.
  std::optional<QJsonValue> At(const QJsonObject& o, const std::string& where,
                               const std::string& key) {
    // A missing key gives an undefined value. A key present with null is returned as null, not as
    // missing.
    const QJsonValue v = o.value(Q(key));
    if (v.isUndefined()) {
      Wrong(Path(where, key), "missing");
      return std::nullopt;
    }
    return v;
  }

  // Names the value found in the message, shown to kValueDigits significant digits.
  std::optional<QJsonObject> Object(const QJsonValue& v, const std::string& where) {
    if (v.isObject()) return v.toObject();
    Wrong(where, platform::PrintableJson(v, kValueDigits) + " is not an object");
    return std::nullopt;
  }
  // An object, or null where the report says the figure is not there.
  std::optional<std::optional<QJsonObject>> ObjectOrNull(const QJsonObject& o,
                                                         const std::string& where,
                                                         const std::string& key) {
    // Three outcomes: an empty outer optional means missing or not an object (problem recorded),
    // an empty inner optional means null, otherwise the object.
    const auto v = At(o, where, key);
    if (!v) return std::nullopt;
    if (v->isNull()) return std::optional<QJsonObject>();
    const auto object = Object(*v, Path(where, key));
    if (!object) return std::nullopt;
    return std::optional<QJsonObject>(*object);
  }

  // A finite number from `least` to `most`.
  std::optional<double> Real(const QJsonObject& o, const std::string& where, const std::string& key,
                             double least = -std::numeric_limits<double>::max(),
                             double most = std::numeric_limits<double>::max()) {
    const auto v = At(o, where, key);
    if (!v) return std::nullopt;
    const double d = v->toDouble();
    if (!v->isDouble() || !std::isfinite(d)) {
      Wrong(Path(where, key), platform::PrintableJson(*v, kValueDigits) + " is not a number");
      return std::nullopt;
    }
    if (d < least || d > most) {
      Wrong(Path(where, key), platform::PrintableJson(*v, kValueDigits) + " is out of range (" +
                                  platform::PrintableJson(least, kValueDigits) + " to " +
                                  platform::PrintableJson(most, kValueDigits) + ")");
      return std::nullopt;
    }
    return d;
  }
  // A whole number from `least` to `most` (both within 2^53).
  std::optional<int64_t> Whole(const QJsonObject& o, const std::string& where,
                               const std::string& key, int64_t least, int64_t most) {
    // Rejects fractions: 3.5 fails, 3.0 gives 3. Because the bounds stay within 2^53, converting
    // them to double for the comparison loses nothing.
    const auto v = At(o, where, key);
    if (!v) return std::nullopt;
    const double d = v->toDouble();
    if (!v->isDouble() || !std::isfinite(d) || d != std::trunc(d)) {
      Wrong(Path(where, key), platform::PrintableJson(*v, kValueDigits) + " is not a whole number");
      return std::nullopt;
    }
    if (d < static_cast<double>(least) || d > static_cast<double>(most)) {
      Wrong(Path(where, key), platform::PrintableJson(*v, kValueDigits) + " is out of range (" +
                                  std::to_string(least) + " to " + std::to_string(most) + ")");
      return std::nullopt;
    }
    return static_cast<int64_t>(d);
  }
  // A text without control characters, shown as plain text: cut at kMaxTextChars, characters
  // that would not show as themselves (format characters, separators of lines) written out.
  std::optional<std::string> Text(const QJsonObject& o, const std::string& where,
                                  const std::string& key) {
    // Any Other_Control character, such as a tab or newline, rejects the field outright. It is not
    // rewritten.
    const auto v = At(o, where, key);
    if (!v) return std::nullopt;
    if (!v->isString()) {
      Wrong(Path(where, key), platform::PrintableJson(*v, kValueDigits) + " is not a text");
      return std::nullopt;
    }
    const QString text = v->toString();
    for (const QChar c : text)
      if (c.category() == QChar::Other_Control) {
        Wrong(Path(where, key), "a control character in the text");
        return std::nullopt;
      }
    const std::string utf8 = text.toStdString();
    // Backslashes show as themselves here: a field shown by the program may hold "\x1B".
    QString plain = text;
    plain.remove('\\');
    // toUcs4 counts code points, so a surrogate pair counts as one character. Text that is valid,
    // short enough and printable once backslashes are removed is returned unchanged.
    if (text.isValidUtf16() && static_cast<size_t>(text.toUcs4().size()) <= kMaxTextChars &&
        platform::IsPrintable(plain.toStdString(), kMaxTextChars))
      return utf8;
    return platform::Printable(utf8, kMaxTextChars);
  }
  std::optional<std::chrono::system_clock::time_point> Time(const QJsonObject& o,
                                                            const std::string& where,
                                                            const std::string& key) {
    // A problem in the text itself is already recorded by Text, and nothing is parsed.
    const auto text = Text(o, where, key);
    if (!text) return std::nullopt;
    const auto at = ParseIsoUtc(*text);
    // On a failed parse, returns the empty optional from ParseIsoUtc after recording why.
    if (!at)
      Wrong(Path(where, key), "\"" + *text + "\" is not a time as \"2026-12-12T17:30:01.123Z\"");
    return at;
  }

  // Top-level keys have an empty `where`, giving "serial_number". A bin gives "bins[3].count".
  static std::string Path(const std::string& where, const std::string& key) {
    return where.empty() ? key : where + "." + key;
  }

 private:
  std::string problem_;
};

// A key a report of an earlier version may lack: nothing where it is missing or null.
bool Absent(const QJsonObject& o, const char* key) {
  // Missing and null both count as not given, so a report of an earlier version reads the same as
  // one with nulls.
  return !o.contains(key) || o.value(key).isNull();
}

// One bin: an empty one with a count of 0, its figures null; else its figures in order.
std::optional<RingCell> CellOf(Reading& in, const QJsonValue& value, int bin) {
  // Every problem in this bin is named under "bins[N]", with N counted from 0.
  const std::string where = "bins[" + std::to_string(bin) + "]";
  const auto o = in.Object(value, where);
  if (!o) return std::nullopt;
  // Each bin's count is capped at kMaxBinCount (2^40). The total is checked against the same cap
  // after all bins are read.
  const auto count = in.Whole(*o, where, "count", 0, static_cast<int64_t>(kMaxBinCount));
  if (!count) return std::nullopt;
  RingCell cell;
  // An empty bin returns a default cell. Its mean_deg, signal and air_gap are not looked at.
  if (*count == 0) return cell;
  cell.count = static_cast<uint64_t>(*count);
  // The mean angle must lie in the bin's own degree: bin 12 accepts 12.0 to 13.0.
  const auto degrees = in.Real(*o, where, "mean_deg", bin, bin + 1);
  const auto signal = in.ObjectOrNull(*o, where, "signal");
  const auto gap = in.ObjectOrNull(*o, where, "air_gap");
  if (!degrees || !signal || !gap) return std::nullopt;
  // A bin with readings may not have null figures, even though ObjectOrNull accepts null.
  if (!*signal || !*gap) {
    in.Wrong(where, "a bin with readings has their signal level and air gap");
    return std::nullopt;
  }
  // Pulls a mean of exactly bin + 1 just below it, so the angle stays in [bin, bin+1). In bin 12,
  // 13.0 becomes the largest double below 13.
  cell.meanDegrees = std::min(*degrees, std::nextafter(bin + 1.0, 0.0));
  const std::string s = where + ".signal", g = where + ".air_gap";
  // The signal extremes must be whole numbers from 0 to 65535 to fit the cell's uint16_t. The mean
  // only has to be a real number in that range.
  const auto minSignal = in.Whole(**signal, s, "min", 0, 65535);
  const auto maxSignal = in.Whole(**signal, s, "max", 0, 65535);
  const auto meanSignal = in.Real(**signal, s, "mean", 0, 65535);
  // Air-gap figures need only be finite numbers.
  const auto minGap = in.Real(**gap, g, "min");
  const auto meanGap = in.Real(**gap, g, "mean");
  const auto maxGap = in.Real(**gap, g, "max");
  if (!minSignal || !maxSignal || !meanSignal || !minGap || !meanGap || !maxGap)
    return std::nullopt;
  // A mean summed in long double and rounded may stand a hair beyond the extremes.
  const auto within = [](double low, double mean, double high) {
    // The slack is 1e-9 of the larger extreme, but never below 1e-9. With extremes 100 and 200 the
    // slack is 2e-7, so a mean of 200.0000001 passes. Extremes out of order fail whatever the
    // mean.
    const double slack = 1e-9 * std::max({1.0, std::abs(low), std::abs(high)});
    return low <= high && mean >= low - slack && mean <= high + slack;
  };
  if (!within(static_cast<double>(*minSignal), *meanSignal, static_cast<double>(*maxSignal))) {
    in.Wrong(s, "the mean is not within the least and the greatest");
    return std::nullopt;
  }
  if (!within(*minGap, *meanGap, *maxGap)) {
    in.Wrong(g, "the mean is not within the least and the greatest");
    return std::nullopt;
  }
  cell.minSignal = static_cast<uint16_t>(*minSignal);
  cell.meanSignal = *meanSignal;
  cell.maxSignal = static_cast<uint16_t>(*maxSignal);
  cell.minAirGap = *minGap;
  cell.meanAirGap = *meanGap;
  cell.maxAirGap = *maxGap;
  return cell;
}

// All three keys must be present. A null means no such limit.
std::optional<Tolerances> TolerancesOf(Reading& in, const QJsonObject& o) {
  const std::string where = "tolerances";
  Tolerances t;
  // Reads the raw values first only to tell null from a figure. Real and Whole then read the same
  // keys again with their range checks.
  const auto eccentricity = in.At(o, where, "max_eccentricity_um");
  const auto signal = in.At(o, where, "min_signal");
  const auto gap = in.ObjectOrNull(o, where, "air_gap");
  if (!eccentricity || !signal || !gap) return std::nullopt;
  if (!eccentricity->isNull()) {
    // Eccentricity must be at least 0, with no upper bound.
    const auto max = in.Real(o, where, "max_eccentricity_um", 0);
    if (!max) return std::nullopt;
    t.maxEccentricity = *max;
  }
  if (!signal->isNull()) {
    const auto min = in.Whole(o, where, "min_signal", 0, 65535);
    if (!min) return std::nullopt;
    t.minSignal = static_cast<uint32_t>(*min);
  }
  if (*gap) {
    const std::string g = where + ".air_gap";
    const auto min = in.Real(**gap, g, "min");
    const auto max = in.Real(**gap, g, "max");
    if (!min || !max) return std::nullopt;
    // Equal extremes are allowed: a gap range of 50 to 50 passes.
    if (*min > *max) {
      in.Wrong(g, "its min is above its max");
      return std::nullopt;
    }
    t.airGap = std::pair(*min, *max);
  }
  return t;
}

std::optional<protocol::CalibrationStatus> CalibrationOf(Reading& in, const QJsonObject& o) {
  const std::string where = "calibration";
  // Each range matches the field's type (uint8_t, uint16_t, uint16_t, int16_t), so the casts below
  // cannot wrap.
  const auto status = in.Whole(o, where, "status", 0, 255);
  const auto eccentricity = in.Whole(o, where, "eccentricity_um", 0, 65535);
  const auto angle = in.Whole(o, where, "angle_deg", 0, 65535);
  const auto shift = in.Whole(o, where, "shift_um", -32768, 32767);
  if (!status || !eccentricity || !angle || !shift) return std::nullopt;
  protocol::CalibrationStatus c;
  c.status = static_cast<uint8_t>(*status);
  c.eccentricity = static_cast<uint16_t>(*eccentricity);
  c.angle = static_cast<uint16_t>(*angle);
  c.shift = static_cast<int16_t>(*shift);
  return c;
}

}  // namespace

std::variant<RingReport, std::string> RingReportFromJson(const QByteArray& json) {
  // The size is checked before parsing, so an oversized file is refused without being parsed.
  if (json.size() > kMaxReportBytes)
    return "larger than a ring report can be (" + std::to_string(kMaxReportBytes) + " bytes)";
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError)
    return "not JSON: " + error.errorString().toStdString() + " at byte " +
           std::to_string(error.offset);
  if (!document.isObject()) return "not a ring report: not a JSON object";
  const QJsonObject o = document.object();
  // A missing key compares as undefined, so it fails this test the same way as a wrong value.
  if (o.value("report") != QJsonValue(kKind))
    return "not a ring report: its \"report\" is not \"" + std::string(kKind) + "\"";
  if (o.value("version") != QJsonValue(kVersion))
    return "a ring report of a version this program does not read";

  Reading in;
  // These reads run one after another without stopping. Reading keeps the first problem, which is
  // returned at the check below.
  const auto serial = in.Text(o, "", "serial_number");
  const auto part = in.Text(o, "", "part_number");
  const auto firmware = in.Text(o, "", "firmware");
  const auto at = in.Time(o, "", "utc");
  const auto turns = in.ObjectOrNull(o, "", "turns");
  const auto leftOut = in.Whole(o, "", "left_out", 0, int64_t{1} << 53);
  const auto tolerances = in.ObjectOrNull(o, "", "tolerances");
  const auto calibration = in.ObjectOrNull(o, "", "calibration");
  const auto bins = in.At(o, "", "bins");
  WorkOrder order;
  for (const auto& [key, field] :
       {std::pair{"work_order", &order.number}, std::pair{"customer", &order.customer},
        std::pair{"machine", &order.machine}, std::pair{"operator", &order.operatorName}})
    if (!Absent(o, key)) *field = in.Text(o, "", key).value_or("");
  std::optional<TurnsRead> turnsRead;
  if (!Absent(o, "whole_turns")) {
    const auto whole = in.Whole(o, "", "whole_turns", 0, int64_t{1} << 53);
    // turns_asked is read only alongside whole_turns and must be at least 1.
    const auto asked = Absent(o, "turns_asked")
                           ? std::optional<int64_t>()
                           : in.Whole(o, "", "turns_asked", 1, int64_t{1} << 53);
    if (whole) turnsRead = TurnsRead{static_cast<uint64_t>(*whole), std::nullopt};
    if (turnsRead && asked) turnsRead->asked = static_cast<uint64_t>(*asked);
  }
  // Past this check, every value read above holds a value, so the dereferences below do not meet
  // an empty optional.
  if (!in.Problem().empty()) return in.Problem();
  // ObjectOrNull accepted null, but a report must have tolerances.
  if (!*tolerances) return "tolerances: null where an object is expected";

  std::optional<RingSpan> span;
  if (*turns) {
    const QJsonObject& t = **turns;
    const auto first = in.Whole(t, "turns", "first", 0, int64_t{1} << 53);
    const auto last = in.Whole(t, "turns", "last", 0, int64_t{1} << 53);
    const auto from = in.Time(t, "turns", "from");
    const auto to = in.Time(t, "turns", "to");
    if (!in.Problem().empty()) return in.Problem();
    // Equal first and last turns, or equal times, are allowed. Only a reversed order is refused.
    if (*first > *last || *from > *to) return "turns: the first after the last";
    span = RingSpan{static_cast<uint64_t>(*first), static_cast<uint64_t>(*last), *from, *to};
  }

  // Presence was checked above. Here the bins must be an array of exactly kBins entries.
  if (!bins->isArray()) return "bins: not an array";
  const QJsonArray list = bins->toArray();
  if (list.size() != RingProfile::kBins)
    return "bins: " + std::to_string(list.size()) + " where " + std::to_string(RingProfile::kBins) +
           " are expected";
  std::array<RingCell, RingProfile::kBins> cells{};
  uint64_t readings = 0;
  // Stops at the first bad bin, returning the problem CellOf recorded.
  for (int bin = 0; bin < RingProfile::kBins; ++bin) {
    const auto cell = CellOf(in, list[bin], bin);
    if (!cell) return in.Problem();
    cells[static_cast<size_t>(bin)] = *cell;
    // Each count is at most 2^40. Even the sum over all bins stays far below the uint64_t limit
    // before the total cap is checked.
    readings += cell->count;
  }
  if (readings > kMaxBinCount) return "bins: more readings than a ring report holds";

  const auto limits = TolerancesOf(in, **tolerances);
  if (!limits) return in.Problem();
  std::optional<protocol::CalibrationStatus> status;
  if (*calibration) {
    status = CalibrationOf(in, **calibration);
    if (!status) return in.Problem();
  }
  // The profile is rebuilt from the cells, with left_out as its skipped count. MakeRingReport then
  // works out the fits and verdict afresh.
  return MakeRingReport(*serial, *part, *firmware, *at, span,
                        RingProfile::FromCells(cells, static_cast<uint64_t>(*leftOut)), *limits,
                        status, turnsRead, std::move(order));
}

}  // namespace recording
