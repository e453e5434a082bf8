// Numbers under the locale the environment selects (LC_ALL): CTest runs these tests once per
// locale. The toolkit sets the C library's locale from the environment at start, as it does in
// the program, so printf would write "45,50" here under a decimal-comma locale.
#include "system/locale.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRawFont>
#include <clocale>
#include <cstdlib>
#include <regex>
#include <string>

#include "core/protocol/number_text.h"
#include "form_fixture.h"
#include "sim/options.h"
#include "widgets/fonts.h"

using namespace platform;

namespace {

struct LocaleCase {
  std::string name;
  std::string decimal, thousands;  // UTF-8
};

// The locale this process runs under, with its separators.
const LocaleCase& Expected() {
  static const LocaleCase cases[] = {
      {"C", ".", ","},
      {"de_DE.UTF-8", ",", "."},
      {"pl_PL.UTF-8", ",", "\u00A0"},  // no-break space
      {"fr_FR.UTF-8", ",", "\u202F"},  // narrow no-break space
  };
  const char* env = std::getenv("LC_ALL");
  const std::string name = env ? env : "";
  for (const LocaleCase& c : cases)
    if (c.name == name) return c;
  ADD_FAILURE() << "LC_ALL=" << name << " is none of the tested locales";
  return cases[0];
}

TEST(LocaleTest, TheProcessRunsInTheLocale) {
  const LocaleCase& locale = Expected();
  // Really in force in the C library, not only passed in (scripts/deps.sh generates them).
  const char* c = std::setlocale(LC_NUMERIC, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(std::string(c), locale.name) << "generate the locale: scripts/deps.sh";
  EXPECT_EQ(std::string(std::localeconv()->decimal_point), locale.decimal);
  EXPECT_EQ(LocaleSeparators().decimal, locale.decimal);
  EXPECT_EQ(LocaleSeparators().thousands, locale.thousands);
}

TEST(LocaleTest, NumberTextDependsOnlyOnTheSeparatorsGiven) {
  const platform::NumberSeparators point{".", ","};
  EXPECT_EQ(protocol::NumberText(45.5L, 8, 2, point), "45.50");
  EXPECT_EQ(protocol::NumberText(-1234567.0L, 8, 0, point), "-1,234,567");
  EXPECT_EQ(protocol::NumberText(0.1875L, 5, 3, point), "0.188");
  const LocaleCase& locale = Expected();
  EXPECT_EQ(protocol::NumberText(1234.5L, 8, 2, LocaleSeparators()),
            "1" + locale.thousands + "234" + locale.decimal + "50");
}

TEST(LocaleTest, SimulatorOptionsReadAndWriteAPoint) {
  const auto parsed = sim::ParseSimOptions({"--rpm", "1.5", "--start-degrees", "45.5"});
  ASSERT_TRUE(std::holds_alternative<sim::SimOptions>(parsed));
  const sim::SimOptions& o = std::get<sim::SimOptions>(parsed);
  EXPECT_DOUBLE_EQ(o.encoder.startDegrees, 45.5);
  EXPECT_DOUBLE_EQ(o.encoder.degreesPerSecond, 9.0);
  const auto bad = sim::ParseSimOptions({"--calibration-seconds", "0,5"});
  ASSERT_TRUE(std::holds_alternative<std::string>(bad));
  EXPECT_EQ(std::get<std::string>(bad),
            "--calibration-seconds: \"0,5\" is not a number from 0 to 3600");
}

class LocaleWindowTest : public FormTest {
 protected:
  // The thousands separator as the control's font draws it: the locale's own where the font
  // has a glyph for it, else a plain space.
  static std::string ThousandsIn(const QWidget& control) {
    const std::string separator = Expected().thousands;
    const QString s = QString::fromStdString(separator);
    if (s == QStringLiteral(",") || s == QStringLiteral(".")) return separator;
    return QRawFont::fromFont(control.font()).supportsCharacter(s.at(0)) ? separator : " ";
  }
  // `reply` to poll `index` through the window's decoder.
  void Decode(uint8_t index, const ByteString& reply) {
    RxBuffer() = reply;
    form->ProcessReply(index);
  }
};

TEST_F(LocaleWindowTest, ReadingsShowTheLocalesSeparators) {
  const LocaleCase& locale = Expected();
  // An 18-bit multiturn device at 33132 counts (45.4999°), turning at 1 234 567 counts/s.
  form->resolucija_bitov = 18;
  form->Enkoder_CPR = 262144;
  form->Singleturn_maska = 0x3FFFF;
  form->Multiturn = 1;
  form->AirGapK = -120.1f;  // a ring of class 5: 1236 µm at the lowest level
  form->AirGapN = 1236.0f;
  const ByteString position = Bytes({0x00, 0x07, 0x20, 0x5B, 0x02});  // 33132 << 6 | 2
  Decode(1, "1" + position);
  Decode(4, "s" + position + Bytes({0x12, 0xD6, 0x87}));
  Decode(6, "a" + position + Bytes({0x00, 0x00}));

  EXPECT_EQ(form->pnlAbsPosDeg->Caption(), "45" + locale.decimal + "50 \u00B0");
  EXPECT_EQ(form->pnlAbsPosCnt->Caption(), "33132");
  const std::string thousands = ThousandsIn(*form->lblSpeed);
  EXPECT_EQ(form->lblSpeed->Caption(), "Speed: 1" + thousands + "234" + thousands + "567");
  EXPECT_EQ(form->lblTovraairGap->Caption(),
            "Air gap: 1" + ThousandsIn(*form->lblTovraairGap) + "236 (\u00B120) \u00B5m");
  // Whatever separator stands there, the label's font has a glyph for it.
  for (const TLabel* label : {form->lblSpeed, form->lblTovraairGap}) {
    const QRawFont font = QRawFont::fromFont(label->font());
    for (const QChar c : label->ShownText())
      EXPECT_TRUE(font.supportsCharacter(c)) << static_cast<int>(c.unicode());
  }
}

TEST_F(LocaleWindowTest, SelfCalibrationReportAndTheOtherNumbers) {
  sim::EncoderConfig config;
  config.calibrationMs = 1000;
  comm.AddDevice("/dev/ttyUSB0", config);
  Application.DispatchFor(200);
  ASSERT_TRUE(form->cbBeriEnkoder->Checked());
  form->btnStartSelfCal->Click();
  const std::string d = Expected().decimal;
  EXPECT_EQ(form->lblAselfCalResult->Caption(),
            "Counter: 1\r\nRing eccentricity: 50 \u00B5m\r\nEccentricity angle: 212 deg\r\n"
            "Readhead radial shift: -12 \u00B5m\r\nEst. accuracy before calib.: \u00B10" +
                d + "187\u00B0\r\nEst. accuracy after calib.: \u00B10" + d + "031\u00B0");

  // Whole numbers: plain digits, whatever the locale.
  form->seDelay->SetText("1250");
  EXPECT_EQ(form->TimerBeriEnkoder->Interval(), 1250u);
  form->seDelay->stepBy(1);
  EXPECT_EQ(form->seDelay->Text(), "1000");
  EXPECT_TRUE(std::regex_search(form->Caption(), std::regex(R"( \(Ver: \d+\.\d+\.\d+\.\d+\)$)")))
      << form->Caption();
}

}  // namespace
