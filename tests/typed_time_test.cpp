#include "core/recording/typed_time.h"

#include <gtest/gtest.h>

#include <string>

#include "core/recording/format.h"

namespace {

using recording::ParseTypedTime;
using recording::TypedTime;
using std::nullopt;

TEST(TypedTimeTest, ReadsTheFormsAPersonTypes) {
  struct Case {
    const char* text;
    TypedTime typed;
  };
  const QDate day(2026, 12, 12);
  const Case cases[] = {
      {"03:12", {nullopt, QTime(3, 12), false}},
      {"3:12", {nullopt, QTime(3, 12), false}},
      {" \t03:12:05 ", {nullopt, QTime(3, 12, 5), false}},
      {"03:12:05.250", {nullopt, QTime(3, 12, 5, 250), false}},
      {"03:12:05.2", {nullopt, QTime(3, 12, 5, 200), false}},
      {"03:12:05.25", {nullopt, QTime(3, 12, 5, 250), false}},
      {"00:00", {nullopt, QTime(0, 0), false}},
      {"23:59:59.999", {nullopt, QTime(23, 59, 59, 999), false}},
      {"03:12Z", {nullopt, QTime(3, 12), true}},
      {"2026-12-12 03:12", {day, QTime(3, 12), false}},
      {"2026-12-12 03:12:05", {day, QTime(3, 12, 5), false}},
      {"2026-12-12T03:12:05", {day, QTime(3, 12, 5), false}},
      {"2026-12-12T03:12:05Z", {day, QTime(3, 12, 5), true}},
      {"2026-12-12T03:12:05.250Z", {day, QTime(3, 12, 5, 250), true}},
      {"2024-02-29 12:00", {QDate(2024, 2, 29), QTime(12, 0), false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto typed = ParseTypedTime(c.text);
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(*typed, c.typed);
  }
}

TEST(TypedTimeTest, RefusesEveryOtherText) {
  const std::string longText = std::string(100, ' ') + "03:12";
  for (const std::string text : {"",
                                 "  ",
                                 "3",
                                 "03",
                                 "03:1",
                                 "03:123",
                                 "003:12",
                                 "03:12:",
                                 "03:12:5",
                                 "03:12:05.",
                                 "03:12:05.2500",
                                 "24:00",
                                 "03:60",
                                 "03:12:60",
                                 "-03:12",
                                 "+03:12",
                                 "03:12pm",
                                 "ab:cd",
                                 "03:12z",
                                 "03:12 Z",
                                 "03:12ZZ",
                                 "03.12",
                                 "03:12\n",
                                 "2026-12-12",
                                 "2026-12-12 ",
                                 "2026-12-12  03:12",
                                 "2026-12-12X03:12",
                                 "2026-12-1203:12",
                                 "2026-13-01 03:12",
                                 "2026-02-29 03:12",
                                 "2026-12-12 24:00",
                                 "26-12-12 03:12",
                                 "2026/12/12 03:12",
                                 "1969-12-31 23:00",
                                 "9999-12-31 03:12",
                                 "03:12:05Z later",
                                 "\xD9\xA0\xD9\xA3:\xD9\xA1\xD9\xA2" /* Arabic-Indic digits */,
                                 longText.c_str()}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseTypedTime(text), nullopt);
  }
}

TEST(TypedTimeTest, ResolvesInTheZoneWithinTheRange) {
  const QTimeZone berlin("Europe/Berlin");
  ASSERT_TRUE(berlin.isValid());
  const QTimeZone utc = QTimeZone::utc();
  struct Case {
    const QTimeZone* zone;
    const char* typed;
    const char* from;  // the range, in UTC
    const char* to;
    const char* instant;
  };
  const char* const kFrom = "2026-12-12T00:00:00.000Z";
  const char* const kTo = "2026-12-12T12:00:00.000Z";
  const Case cases[] = {
      // With a date: that date's time, in winter and in summer.
      {&berlin, "2026-12-12 03:12:05", kFrom, kTo, "2026-12-12T02:12:05.000Z"},
      {&utc, "2026-12-12 03:12:05", kFrom, kTo, "2026-12-12T03:12:05.000Z"},
      {&berlin, "2026-12-12T03:12:05.250Z", kFrom, kTo, "2026-12-12T03:12:05.250Z"},
      {&berlin, "2026-07-01 12:00", kFrom, kTo, "2026-07-01T10:00:00.000Z"},
      // Skipped as the clocks go forward: the instant they jump; repeated as they go back: the
      // first.
      {&berlin, "2026-03-29 02:30", kFrom, kTo, "2026-03-29T01:00:00.000Z"},
      {&berlin, "2026-10-25 02:30", kFrom, kTo, "2026-10-25T00:30:00.000Z"},
      {&utc, "2026-03-29 02:30", kFrom, kTo, "2026-03-29T02:30:00.000Z"},
      // Without: the first such time of day from the range's start on, its ends included.
      {&berlin, "03:12", kFrom, kTo, "2026-12-12T02:12:00.000Z"},
      {&berlin, "03:12", "2026-12-12T02:12:00.000Z", kTo, "2026-12-12T02:12:00.000Z"},
      {&berlin, "13:00", kFrom, kTo, "2026-12-12T12:00:00.000Z"},
      {&berlin, "03:12Z", kFrom, kTo, "2026-12-12T03:12:00.000Z"},
      // ... across midnight: on the day after the start's.
      {&berlin, "00:30", "2026-12-12T22:00:00.000Z", "2026-12-13T02:00:00.000Z",
       "2026-12-12T23:30:00.000Z"},
      {&utc, "00:30", "2026-12-12T22:00:00.000Z", "2026-12-13T02:00:00.000Z",
       "2026-12-13T00:30:00.000Z"},
      // ... none within: the one on the day of the start.
      {&berlin, "13:01", kFrom, kTo, "2026-12-12T12:01:00.000Z"},
      {&berlin, "00:30", "2026-12-12T22:00:00.000Z", "2026-12-12T23:00:00.000Z",
       "2026-12-11T23:30:00.000Z"},
      // ... on the days the clocks change.
      {&berlin, "02:30", "2026-03-28T23:00:00.000Z", "2026-03-29T06:00:00.000Z",
       "2026-03-29T01:00:00.000Z"},
      {&berlin, "02:30", "2026-10-24T22:00:00.000Z", "2026-10-25T06:00:00.000Z",
       "2026-10-25T00:30:00.000Z"},
      {&berlin, "12:00", "2026-03-28T23:00:00.000Z", "2026-03-29T23:00:00.000Z",
       "2026-03-29T10:00:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " from " + c.from + (c.zone == &utc ? " UTC" : " Berlin"));
    const auto typed = ParseTypedTime(c.typed);
    ASSERT_TRUE(typed.has_value());
    const auto from = recording::ParseIsoUtc(c.from), to = recording::ParseIsoUtc(c.to);
    ASSERT_TRUE(from && to);
    EXPECT_EQ(recording::IsoUtc(recording::Resolve(*typed, *c.zone, *from, *to)), c.instant);
  }
}

// A stretch typed as --from and --to on both nights the clocks change, in two zones: --to is the
// first instant at or after --from that it names, in either pass of a time the clock comes to
// twice; a time the clock skips names the instant it jumped, so that two of them can name the
// same instant (an empty stretch).
TEST(TypedTimeTest, ResolvesAStretchOnBothDaylightSavingNights) {
  const QTimeZone berlin("Europe/Berlin"), newYork("America/New_York");
  ASSERT_TRUE(berlin.isValid() && newYork.isValid());
  struct Case {
    const QTimeZone* zone;
    const char* range;  // the recording's first and last time, in UTC
    const char* from;
    const char* to;
    const char* stretch;  // from and to, in UTC
    bool fromSkipped = false, toSkipped = false;
  };
  // Berlin: summer time ends 2027-10-31 at 01:00Z (03:00 CEST is 02:00 CET: 02:00-03:00 twice)
  // and begins 2027-03-28 at 01:00Z (02:00 CET is 03:00 CEST: 02:00-03:00 skipped). New York:
  // 2027-11-07 at 06:00Z (01:00-02:00 twice) and 2027-03-14 at 07:00Z (02:00-03:00 skipped).
  const char* const kBerlinFall = "2027-10-30T22:00:00.000Z 2027-10-31T04:00:00.000Z";
  const char* const kBerlinSpring = "2027-03-27T23:00:00.000Z 2027-03-28T04:00:00.000Z";
  const char* const kNewYorkFall = "2027-11-07T04:00:00.000Z 2027-11-07T10:00:00.000Z";
  const char* const kNewYorkSpring = "2027-03-14T05:00:00.000Z 2027-03-14T10:00:00.000Z";
  const Case cases[] = {
      // The repeated hour: back into the second pass, 45 minutes on; forward within the first.
      {&berlin, kBerlinFall, "02:30", "02:15", "2027-10-31T00:30:00.000Z 2027-10-31T01:15:00.000Z"},
      {&berlin, kBerlinFall, "02:15", "02:30", "2027-10-31T00:15:00.000Z 2027-10-31T00:30:00.000Z"},
      {&berlin, kBerlinFall, "2027-10-31 02:30", "2027-10-31 02:15",
       "2027-10-31T00:30:00.000Z 2027-10-31T01:15:00.000Z"},
      // ... from the second pass in UTC: 02:15 names it too; 02:30 only later.
      {&berlin, kBerlinFall, "01:15Z", "02:15",
       "2027-10-31T01:15:00.000Z 2027-10-31T01:15:00.000Z"},
      {&berlin, kBerlinFall, "01:15Z", "02:30",
       "2027-10-31T01:15:00.000Z 2027-10-31T01:30:00.000Z"},
      // ... a range beginning in the second pass: --from there too.
      {&berlin, "2027-10-31T01:10:00.000Z 2027-10-31T04:00:00.000Z", "02:30", "03:00",
       "2027-10-31T01:30:00.000Z 2027-10-31T02:00:00.000Z"},
      // --to before --from in time of day: the next day.
      {&berlin, kBerlinFall, "03:00", "02:30", "2027-10-31T02:00:00.000Z 2027-11-01T01:30:00.000Z"},
      {&berlin, kBerlinFall, "04:00", "01:00", "2027-10-31T03:00:00.000Z 2027-11-01T00:00:00.000Z"},
      // The skipped hour: both ends skipped into the jump, an empty stretch; into it and out.
      {&berlin, kBerlinSpring, "02:59:59", "03:00",
       "2027-03-28T01:00:00.000Z 2027-03-28T01:00:00.000Z", true, false},
      {&berlin, kBerlinSpring, "01:30", "02:30",
       "2027-03-28T00:30:00.000Z 2027-03-28T01:00:00.000Z", false, true},
      {&berlin, kBerlinSpring, "2027-03-28 02:30", "2027-03-28 04:00",
       "2027-03-28T01:00:00.000Z 2027-03-28T02:00:00.000Z", true, false},
      {&berlin, kBerlinSpring, "03:30", "02:30",
       "2027-03-28T01:30:00.000Z 2027-03-29T00:30:00.000Z"},
      {&berlin, kBerlinSpring, "02:30Z", "03:00",
       "2027-03-28T02:30:00.000Z 2027-03-29T01:00:00.000Z"},
      // New York, its repeated hour 01:00-02:00.
      {&newYork, kNewYorkFall, "01:30", "01:15",
       "2027-11-07T05:30:00.000Z 2027-11-07T06:15:00.000Z"},
      {&newYork, kNewYorkFall, "01:59", "01:00",
       "2027-11-07T05:59:00.000Z 2027-11-07T06:00:00.000Z"},
      {&newYork, kNewYorkFall, "2027-11-07 01:30", "2027-11-07 01:30",
       "2027-11-07T05:30:00.000Z 2027-11-07T05:30:00.000Z"},
      {&newYork, kNewYorkFall, "01:30", "00:30",
       "2027-11-07T05:30:00.000Z 2027-11-08T05:30:00.000Z"},
      // ... and its skipped hour 02:00-03:00.
      {&newYork, kNewYorkSpring, "02:30", "03:00",
       "2027-03-14T07:00:00.000Z 2027-03-14T07:00:00.000Z", true, false},
      {&newYork, kNewYorkSpring, "01:30", "03:30",
       "2027-03-14T06:30:00.000Z 2027-03-14T07:30:00.000Z"},
      {&newYork, kNewYorkSpring, "03:30", "01:30",
       "2027-03-14T07:30:00.000Z 2027-03-15T05:30:00.000Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to + " within " + c.range + " in " +
                 c.zone->id().toStdString());
    const auto from = ParseTypedTime(c.from), to = ParseTypedTime(c.to);
    ASSERT_TRUE(from && to);
    const std::string range = c.range;
    const auto first = recording::ParseIsoUtc(range.substr(0, range.find(' ')));
    const auto last = recording::ParseIsoUtc(range.substr(range.find(' ') + 1));
    ASSERT_TRUE(first && last);
    const recording::TypedStretch stretch =
        recording::ResolveStretch(from, to, *c.zone, *first, *last);
    EXPECT_EQ(recording::IsoUtc(stretch.from) + " " + recording::IsoUtc(stretch.to), c.stretch);
    EXPECT_EQ(recording::Skipped(*from, *c.zone, stretch.from), c.fromSkipped);
    EXPECT_EQ(recording::Skipped(*to, *c.zone, stretch.to), c.toSkipped);
  }
  // Neither given: the range itself.
  const auto first = recording::ParseIsoUtc("2027-10-31T00:00:00.000Z");
  const auto end = recording::ParseIsoUtc("2027-10-31T02:00:00.000Z");
  const recording::TypedStretch whole =
      recording::ResolveStretch(std::nullopt, std::nullopt, berlin, *first, *end);
  EXPECT_EQ(whole.from, *first);
  EXPECT_EQ(whole.to, *end);
}

}  // namespace
