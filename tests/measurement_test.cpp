// Poll replies into readings, and number texts.
#include "core/protocol/measurement.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/protocol/number_text.h"
#include "core/protocol/tovra_konstante.h"
#include "system/locale.h"
#include "test_support.h"

using namespace protocol;

namespace {

// The separator pair most rows use, decimal first and thousands second: kComma writes 1,234.50 and
// kDecimalComma writes 1.234,50, as a decimal-comma locale does.
const NumberSeparators kComma{".", ","};
const NumberSeparators kDecimalComma{",", "."};

// The value is rounded to `significant` significant digits first, and any decimals beyond those
// come out as zeros. For example, 1234567.891 at 8 digits keeps 1234567.9, so the second decimal
// is 0. A tie rounds away from zero (0.125 gives 0.13). A carry can add a digit (99999.5 at 5
// digits gives 100,000). A result that rounds to zero drops its minus sign.
TEST(NumberTextTest, RoundsToTheFewerDigitsAndGroupsThousands) {
  struct Row {
    long double value;
    int significant, decimals;
    const NumberSeparators& separators;
    const char* text;
  };
  const Row rows[] = {
      {359.99966L, 8, 2, kComma, "360.00"},
      {0.0L, 8, 2, kComma, "0.00"},
      {123456.0L, 8, 0, kComma, "123,456"},
      {-1.0L, 8, 0, kComma, "-1"},
      {-8388608.0L, 8, 0, kComma, "-8,388,608"},
      {999.0L, 8, 0, kComma, "999"},
      {1000.0L, 8, 0, kComma, "1,000"},
      // The significant digits leave fewer decimals than asked: the rest are zeros.
      {1234567.891L, 8, 2, kComma, "1,234,567.90"},
      {12345678.9L, 8, 2, kComma, "12,345,679.00"},
      {123.456L, 5, 3, kComma, "123.460"},
      {12.3456L, 5, 3, kComma, "12.346"},
      {0.00123456L, 3, 5, kComma, "0.00123"},
      // Rounding carries into a new digit; a tie goes away from zero.
      {99999.5L, 5, 0, kComma, "100,000"},
      {9.996L, 8, 2, kComma, "10.00"},
      {0.125L, 8, 2, kComma, "0.13"},
      {-0.125L, 8, 2, kComma, "-0.13"},
      {191.27L, 5, 0, kComma, "191"},
      {-105.9L, 5, 0, kComma, "-106"},
      // What rounds to zero has no sign.
      {-0.4L, 5, 0, kComma, "0"},
      {-0.004L, 8, 2, kComma, "0.00"},
      // A decimal-comma locale, and a separator of more than one byte.
      {1234.5L, 8, 2, kDecimalComma, "1.234,50"},
      {-0.5L, 8, 2, kDecimalComma, "-0,50"},
      {1234567.0L, 8, 0, {",", "\u00A0"}, "1\u00A0234\u00A0567"},
  };
  // Rows carry no name, so the message identifies a failing row by its value and its digit counts.
  for (const Row& r : rows)
    EXPECT_EQ(NumberText(r.value, r.significant, r.decimals, r.separators), r.text)
        << static_cast<double>(r.value) << " " << r.significant << "/" << r.decimals;
}

// For example, 20 bits gives a CPR of 1048576 and a mask of 0xFFFFF. The air-gap coefficients are
// the same for every profile, so the level rows below all share one curve. Only Multiturn 1
// selects the multiturn layout.
DeviceProfile Profile(uint8_t bits, uint8_t multiturn) {
  DeviceProfile p;
  p.resolucija_bitov = bits;
  p.Enkoder_CPR = 1 << bits;
  p.Singleturn_maska = (1u << bits) - 1;
  p.Multiturn = multiturn;
  p.AirGapK = -71.04f;
  p.AirGapN = 682.0f;
  return p;
}

// A single-turn position field is 3 bytes. The count is its top `bits` bits, bit 1 set means no
// error, and bit 0 is ignored. For example, 0xFFFFF2 shifted right by 4 is 1048575, and
// 1048575·360/1048576 = 359.99966°, shown as 360.00. A multiturn field puts 2 bytes of signed
// turns in front, and MTST is the whole 40-bit field sign-extended, so 0xFFFF000002 gives
// −16777214.
TEST(DecodeReplyTest, PositionField) {
  struct Row {
    const char* what;
    uint8_t bits, multiturn, index;
    ByteString reply;
    int64_t mtst;
    bool error;
    int32_t st;
    int16_t mt;
    float kot;
    const char* degrees;
  };
  // The reply to poll 1 begins with an echo byte whose value is not checked: 0x31 ('1') and 'X'
  // both decode. The reply to poll 2 has no echo, so its position starts at the first byte.
  const Row rows[] = {
      {"top of the scale", 20, 0, 1, Bytes({0x31, 0xFF, 0xFF, 0xF2}), 0xFFFFF2, false, 1048575, 0,
       359.99966f, "360.00 \u00B0"},
      {"error bit clear", 20, 0, 1, Bytes({0x31, 0xFF, 0xFF, 0xF0}), 0xFFFFF0, true, 1048575, 0,
       359.99966f, "360.00 \u00B0"},
      {"bit 0 does not matter", 20, 0, 1, Bytes({0x31, 0x00, 0x00, 0x03}), 3, false, 0, 0, 0.0f,
       "0.00 \u00B0"},
      {"bit 0 alone is an error", 20, 0, 1, Bytes({0x31, 0x00, 0x00, 0x01}), 1, true, 0, 0, 0.0f,
       "0.00 \u00B0"},
      {"another echo", 20, 0, 1, Bytes({'X', 0x80, 0x00, 0x02}), 0x800002, false, 524288, 0, 180.0f,
       "180.00 \u00B0"},
      {"no echo to 3", 20, 0, 2, Bytes({0x80, 0x00, 0x02}), 0x800002, false, 524288, 0, 180.0f,
       "180.00 \u00B0"},
      {"16 bits", 16, 0, 1, Bytes({0x31, 0x40, 0x00, 0xFE}), 0x4000FE, false, 16384, 0, 90.0f,
       "90.00 \u00B0"},
      {"bytes beyond the layout", 20, 0, 1, Bytes({0x31, 0x00, 0x10, 0x02, 0xEE, 0xEE}), 0x1002,
       false, 256, 0, 0.087890625f, "0.09 \u00B0"},
      {"multiturn -1", 20, 1, 2, Bytes({0xFF, 0xFF, 0x00, 0x00, 0x02}), -16777214, false, 0, -1,
       0.0f, "0.00 \u00B0"},
      {"multiturn -32768", 20, 1, 1, Bytes({0x31, 0x80, 0x00, 0x00, 0x00, 0x02}), -549755813886LL,
       false, 0, -32768, 0.0f, "0.00 \u00B0"},
      {"multiturn 5, half a turn", 20, 1, 1, Bytes({0x31, 0x00, 0x05, 0x80, 0x00, 0x02}),
       0x0005800002, false, 524288, 5, 180.0f, "180.00 \u00B0"},
      {"any Multiturn but 1 is single-turn", 20, 2, 1, Bytes({0x31, 0xFF, 0xFF, 0xF2}), 0xFFFFF2,
       false, 1048575, 0, 359.99966f, "360.00 \u00B0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row is long enough for its layout, so a missing reading here means the decoder refused
    // a valid reply.
    const auto reading = DecodeReply(r.reply, r.index, Profile(r.bits, r.multiturn));
    ASSERT_TRUE(reading.has_value());
    EXPECT_EQ(reading->MTST_value, r.mtst);
    EXPECT_EQ(reading->Encoder_Error, r.error);
    EXPECT_EQ(reading->ST_value, r.st);
    EXPECT_EQ(reading->MT_value, r.mt);
    EXPECT_FLOAT_EQ(reading->kot, r.kot);
    EXPECT_EQ(DegreesText(reading->degrees, kComma), r.degrees);
    // A position poll leaves all four payloads of the other polls empty.
    EXPECT_FALSE(reading->status || reading->speed || reading->temperature || reading->signalLevel);
  }
}

// For polls 3 to 6, the payload follows the echo and the position field, which is 3 bytes
// single-turn and 5 bytes multiturn. The third status row has position 000000, with bit 1 clear,
// so it is in error, yet its status 0x1234 is still read.
TEST(DecodeReplyTest, PayloadByIndex) {
  const DeviceProfile single = Profile(20, 0);
  const DeviceProfile multi = Profile(20, 1);
  EXPECT_EQ(DecodeReply(Bytes({'d', 0, 0, 2, 0x00, 0x84}), 3, single)->status, 0x0084);
  EXPECT_EQ(DecodeReply(Bytes({'d', 0, 0, 0, 0, 2, 0xFF, 0xFF}), 3, multi)->status, 0xFFFF);
  EXPECT_EQ(DecodeReply(Bytes({'d', 0, 0, 0, 0x12, 0x34}), 3, single)->status, 0x1234);

  struct Speed {
    ByteString bytes;
    int32_t value;
  };
  // The speed is 3 signed big-endian bytes, sign-extended: 0xFFFFFF is −1, 0x800000 is −8388608,
  // 0x7FFFFF is 8388607 and 0x01E240 is 123456.
  for (const Speed& s :
       {Speed{Bytes({0xFF, 0xFF, 0xFF}), -1}, Speed{Bytes({0x01, 0xE2, 0x40}), 123456},
        Speed{Bytes({0x80, 0x00, 0x00}), -8388608}, Speed{Bytes({0x7F, 0xFF, 0xFF}), 8388607}}) {
    EXPECT_EQ(DecodeReply("s" + Bytes({0, 0, 2}) + s.bytes, 4, single)->speed, s.value);
    EXPECT_EQ(DecodeReply("s" + Bytes({0, 1, 0, 0, 2}) + s.bytes, 4, multi)->speed, s.value);
  }
  // While the position is in error the speed is not read.
  EXPECT_FALSE(DecodeReply(Bytes({'s', 0, 0, 0, 0x01, 0xE2, 0x40}), 4, single)->speed);

  // The temperature is one signed byte: 0xE7 is −25 and 0x7F is 127.
  EXPECT_EQ(DecodeReply(Bytes({'t', 0, 0, 2, 0xE7}), 5, single)->temperature, -25);
  EXPECT_EQ(DecodeReply(Bytes({'t', 0, 0, 0, 0, 0, 0x7F}), 5, multi)->temperature, 127);

  struct Level {
    uint16_t level;
    const char* airGap;
  };
  // The expected texts agree with 682 − 71.04·ln(level). ln 1000 ≈ 6.908 gives about 191.3, and ln
  // 65535 ≈ 11.09 gives about −105.9, shown as −106. Level 0 yields the same 682 as level 1.
  for (const Level& l :
       {Level{0, "682"}, Level{1, "682"}, Level{1000, "191"}, Level{65535, "-106"}}) {
    const ByteString reply = Bytes({'a', 0, 0, 0, l.level >> 8, l.level & 0xFF});
    const auto reading = DecodeReply(reply, 6, single);
    EXPECT_EQ(reading->signalLevel, l.level);
    EXPECT_EQ(NumberText(reading->airGap, 5, 0, kComma), l.airGap) << l.level;
  }
  // With both coefficients zero, the air gap is 0 at every level, including the extremes 0 and
  // 65535.
  DeviceProfile noGap = single;
  noGap.AirGapK = noGap.AirGapN = 0.0f;
  for (uint16_t level : {0, 1000, 65535})
    EXPECT_EQ(DecodeReply(Bytes({'a', 0, 0, 2, level >> 8, level & 0xFF}), 6, noGap)->airGap, 0);
}

// TakeReply merges one decoded reply into the cycle's state and returns the kind of payload that
// reply carried. Polls 1 and 2 carry only a position, so they return kNone.
TEST(CycleReadingTest, EachPayloadComesFromTheReplyThatCarriesIt) {
  const DeviceProfile single = Profile(20, 0);
  // Single-turn position fields, the count in the top 20 of 24 bits: count 1 not in error, and
  // count 2 without bit 1, in error.
  const ByteString good = Bytes({0x00, 0x00, 0x12}), inError = Bytes({0x00, 0x00, 0x20});
  // Builds the six replies of one poll cycle, with poll i at element i − 1. Every reply repeats
  // the same position field.
  const auto cycle = [&](const ByteString& position) {
    return std::vector<ByteString>{"1" + position,
                                   position,
                                   "d" + position + Bytes({0x03, 0x00}),
                                   "s" + position + Bytes({0xFF, 0xFF, 0xFE}),
                                   "t" + position + Bytes({0xE7}),
                                   "a" + position + Bytes({0x03, 0xE8})};
  };
  struct Row {
    uint8_t index;
    Payload payload;
  };
  const Row rows[] = {{1, Payload::kNone},  {2, Payload::kNone},        {3, Payload::kStatus},
                      {4, Payload::kSpeed}, {5, Payload::kTemperature}, {6, Payload::kSignal}};

  // Position 0x000012 shifted right by 4 is count 1, with bit 1 set. The payloads decode as
  // follows: 0xFFFFFE is speed −2, 0x03E8 is level 1000, and level 1000 gives an air gap of 191.
  CycleReading r;
  const std::vector<ByteString> first = cycle(good);
  for (const Row& row : rows)
    EXPECT_EQ(TakeReply(r, *DecodeReply(first[row.index - 1], row.index, single), row.index),
              row.payload)
        << int{row.index};
  EXPECT_EQ(r.counts, 1);
  EXPECT_FALSE(r.positionError);
  EXPECT_EQ(r.status, 0x0300);
  EXPECT_EQ(r.speed, -2);
  EXPECT_EQ(r.temperature, -25);
  EXPECT_EQ(r.signalLevel, 1000);
  EXPECT_EQ(NumberText(r.airGap, 5, 0, kComma), "191");

  // A cycle in error: the position follows every reply, the speed is not read; the other
  // payloads are read as they come.
  const std::vector<ByteString> second = cycle(inError);
  // The position inside reply 3 alone moves the count to 2 and sets the error. The earlier speed
  // stays until reply 4, which, being in error, clears it. A good reply 1 later clears the error,
  // while the status keeps its value from the last reply 3.
  TakeReply(r, *DecodeReply(second[2], 3, single), 3);
  EXPECT_TRUE(r.positionError);
  EXPECT_EQ(r.counts, 2);
  EXPECT_EQ(r.speed, -2);  // until the reply that carries it
  TakeReply(r, *DecodeReply(second[3], 4, single), 4);
  EXPECT_FALSE(r.speed);
  TakeReply(r, *DecodeReply(cycle(good)[0], 1, single), 1);
  EXPECT_FALSE(r.positionError);
  EXPECT_EQ(r.status, 0x0300);
}

// A status reply to a single-turn device needs 1 + 3 + 2 bytes, and 5 are given. A multiturn reply
// to poll 1 needs 1 + 5 bytes, and 5 are given. Indexes 0 and 7 have no layout. For
// PollReplyLength, any Multiturn value other than 1 reads row 0 of the table.
TEST(DecodeReplyTest, NothingIsReadBeyondTheReplyOrForAnUnknownIndex) {
  const DeviceProfile single = Profile(20, 0);
  const DeviceProfile multi = Profile(20, 1);
  EXPECT_FALSE(DecodeReply(Bytes({'d', 0, 0, 2, 0}), 3, single));
  EXPECT_FALSE(DecodeReply(Bytes({'1', 0, 0, 0, 2}), 1, multi));
  EXPECT_FALSE(DecodeReply("", 2, single));
  EXPECT_FALSE(DecodeReply(Bytes({'1', 0, 0, 2}), 0, single));
  EXPECT_FALSE(DecodeReply(ByteString(42, '\0'), 7, single));
  for (uint8_t index = 1; index <= 6; ++index) {
    EXPECT_EQ(PollReplyLength(0, index), ReplyLength[0][index]);
    EXPECT_EQ(PollReplyLength(1, index), ReplyLength[1][index]);
    EXPECT_EQ(PollReplyLength(7, index), ReplyLength[0][index]);
  }
}

// DecimalExpansion must match std::to_chars in fixed notation character for character. The
// 6000-character buffer holds the longest case here: the 4001 integer digits of 1e4000L plus 80
// decimals.
TEST(NumberTextTest, TheExpansionIsTheLibrarysConversion) {
  auto library = [](long double value, int decimals) {
    std::string text(6000, '\0');
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed, decimals);
    EXPECT_EQ(error, std::errc{});
    return text.substr(0, static_cast<size_t>(end - text.data()));
  };
  // Positions of every resolution, values of every size, fractions of few and of more binary
  // places than decimals, at and around the limits.
  std::vector<long double> values = {0.0L,         0.5L,           1.0L / 3.0L, 359.99966L,
                                     1e-30L,       1e-300L,        1e300L,      0x1p63L,
                                     0x1p63L - 1,  0x1p63L - 0.5L, 0x1p-80L,    0x1p-81L,
                                     0x1p-63L + 1, 123456.789L,    0.1L,        1e4000L};
  // These are the angles of small and large counts at every resolution from 10 to 32 bits
  // (count·360/2^bits), so the fractions run to many binary places.
  for (int bits = 10; bits <= 32; ++bits)
    for (const long double count : {1.0L, 3.0L, 12345.0L, 1048575.0L})
      values.push_back(count * 360.0L / static_cast<long double>(1LL << bits));
  // A fixed seed keeps the cases the same on every run. ldexp of a 64-bit integer with an exponent
  // from −110 to 29 spreads the values from tiny fractions to about 2^93.
  std::mt19937_64 random(19);
  for (int i = 0; i < 2000; ++i) {
    const auto bits = random();
    values.push_back(
        std::ldexp(static_cast<long double>(bits), static_cast<int>(bits % 140) - 110));
  }
  for (const long double value : values)
    for (const int decimals : {0, 2, 80})
      ASSERT_EQ(DecimalExpansion(value, decimals), library(value, decimals))
          << static_cast<double>(value) << " with " << decimals;
}

// SeparatorsOf takes its separators from the QLocale passed in, not from the process's locale.
TEST(NumberTextTest, SeparatorsComeFromTheLocale) {
  const NumberSeparators german =
      platform::SeparatorsOf(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(german.decimal, ",");
  EXPECT_EQ(german.thousands, ".");
  const NumberSeparators english =
      platform::SeparatorsOf(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(english.decimal, ".");
  EXPECT_EQ(english.thousands, ",");
}

// A speed that was not read is shown as dashes. An air gap is rounded to whole µm before grouping,
// so 1234.4 becomes "1.234" under a decimal comma.
TEST(ReadingTextTest, Labels) {
  EXPECT_EQ(SpeedText(123456, kComma), "Speed: 123,456");
  EXPECT_EQ(SpeedText(-1, kComma), "Speed: -1");
  EXPECT_EQ(SpeedText(std::nullopt, kComma), "Speed: - - - - -");
  EXPECT_EQ(TemperatureText(-25), "Temp: -25 \u00B0C");
  EXPECT_EQ(SignalLevelText(65535), "Signal level: 65535");
  EXPECT_EQ(AirGapText(682.0L, kComma), "Air gap: 682 (\u00B120) \u00B5m");
  EXPECT_EQ(AirGapText(1234.4L, kDecimalComma), "Air gap: 1.234 (\u00B120) \u00B5m");
  EXPECT_EQ(DegreesText(359.99966L, kDecimalComma), "360,00 \u00B0");
}

}  // namespace
