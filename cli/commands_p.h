// What the commands of tovra2-cli share: results written whole, texts for Qt, numbers for
// the user, how long reading goes on. Each command's own file defines it.
#pragma once

#include <QJsonDocument>
#include <QString>
#include <chrono>
#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/session.h"
#include "core/mounting/ring.h"
#include "core/protocol/number_text.h"

namespace cli {

// The lines of a result, written whole in one go; false when they could not be.
bool Print(const std::string& lines);
bool PrintJson(const QJsonDocument& document);
QString Q(const std::string& s);
// The separators of the user's locale, for text meant for people.
const platform::NumberSeparators& UserNumbers();
// What a verdict round the circle waits for, as the progress line says it: "95 % of the circle,
// within 30 s" (--max-time).
std::string CircleWanted(const Options& o);
// The progress lines' parts: "12 % of the circle (95 % needed)", and "12 s left" until
// `deadline`, the seconds rounded up ("0 s left" once it is gone).
std::string CircleProgressText(const recording::RingProfile& ring);
std::string TimeLeftText(Clock::time_point deadline);

// Whether reading is to go on after `records` records.
bool More(const Options& o, int64_t records, Clock::time_point start);
// When reading ends by --duration, if it does.
std::optional<Clock::time_point> Deadline(const Options& o, Clock::time_point start);

int Ports(const Options& o);
int FindAll(const Options& o);  // find --all
int Info(const Options& o);
int Read(const Options& o);
int Watch(const Options& o);
int Configure(const Options& o);  // zero, mt-reset, factory-reset
int SelfCal(const Options& o);
int Check(const Options& o);
int Ring(const Options& o);
int Stats(const Options& o);  // a recording read, no encoder

}  // namespace cli
