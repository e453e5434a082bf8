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

}  // namespace
