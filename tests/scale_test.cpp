// The window at screen scales 1, 1.5 and 2 on an X display (Xvfb): the test runs itself once per
// scale (QT_SCALE_FACTOR), each run saving the window's pixels and its controls' places; then it
// compares every scale with 1. A scaled window is the 1x window enlarged: the same layout, every
// text as tall and as wide as at 1x times the scale, within its control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/memory_port.h"
#include "system/application.h"
#include "system/clock.h"
#include "widgets/dialogs.h"
#include "window/main_form.h"
#include "window_shot.h"

using namespace platform;

namespace {

const QString kDir = QStringLiteral(TOVRA2_SCREENSHOT_DIR);

// The controls that show a text of their own, by name.
std::vector<std::pair<std::string, QWidget*>> TextControls(TMainForm& f) {
  return {
      {"lblHeader", f.lblHeader},
      {"lblFW_verzija", f.lblFW_verzija},
      {"lblSerijska_prebrana", f.lblSerijska_prebrana},
      {"lblIdent_prebran", f.lblIdent_prebran},
      {"lblResolucija", f.lblResolucija},
      {"cbBeriEnkoder", f.cbBeriEnkoder},
      {"seDelay", f.seDelay},
      {"pnlAbsPosCnt", f.pnlAbsPosCnt},
      {"pnlAbsPosDeg", f.pnlAbsPosDeg},
      {"lblSpeed", f.lblSpeed},
      {"lblTempAsic_C", f.lblTempAsic_C},
      {"lblSignalLevel", f.lblSignalLevel},
      {"lblTovraairGap", f.lblTovraairGap},
      {"pnlAError", f.pnlAError},
      {"pnlAWarning", f.pnlAWarning},
      {"pnlAsicReset", f.pnlAsicReset},
      {"pnlNoOffsetTable", f.pnlNoOffsetTable},
      {"pnlSyncErr", f.pnlSyncErr},
      {"pnlInvalidPNcode", f.pnlInvalidPNcode},
      {"pnlClipADC", f.pnlClipADC},
      {"pnlSkokPozicije", f.pnlSkokPozicije},
      {"pnlAmplitudaHi", f.pnlAmplitudaHi},
      {"pnlTemperaturaAsic", f.pnlTemperaturaAsic},
      {"pnlAmplitudaWarn", f.pnlAmplitudaWarn},
      {"pnlVref_out_of_range", f.pnlVref_out_of_range},
      {"pnlAmplitudaErr", f.pnlAmplitudaErr},
      {"pnlMultiturnErr", f.pnlMultiturnErr},
      {"btnMTzero", f.btnMTzero},
      {"btnSTzero", f.btnSTzero},
      {"btnStartSelfCal", f.btnStartSelfCal},
      {"btnResetFactory", f.btnResetFactory},
      {"pnlAselfCalFinished", f.pnlAselfCalFinished},
      {"pnlAselfCalTimeout", f.pnlAselfCalTimeout},
      {"pnlAselfCalOutOfRange", f.pnlAselfCalOutOfRange},
      {"pnlAselfCalParamOutOfRange", f.pnlAselfCalParamOutOfRange},
      {"pnlAselfCalNoCorrection", f.pnlAselfCalNoCorrection},
      {"pnlASelfCalUserErrMap", f.pnlASelfCalUserErrMap},
      {"pnlAselfCalSucessfull", f.pnlAselfCalSucessfull},
      {"lblAselfCalResult", f.lblAselfCalResult},
  };
}

// Child: the window as it opens (no ports, a clock that stands still), saved as NAME.png, with
// NAME.txt listing each text control's place in the window (logical pixels).
int Shoot(const QString& name) {
  Application.Reset();
  VirtualClock clock;
  sim::MemoryBackend comm;
  SetMessageDlgHandler([](const std::string&, TMsgDlgType) { return mrOk; });
  TMainForm form;
  if (!ShowAtOrigin(form) || SaveWindow(form, name + ".png").isNull()) return 1;
  QFile list(kDir + "/" + name + ".txt");
  if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 1;
  QTextStream out(&list);
  for (const auto& [control, widget] : TextControls(form)) {
    const QRect r(widget->mapTo(&form, QPoint(0, 0)), widget->size());
    out << QString::fromStdString(control) << ' ' << r.x() << ' ' << r.y() << ' ' << r.width()
        << ' ' << r.height() << '\n';
  }
  SetMessageDlgHandler(nullptr);
  return 0;
}

struct Shot {
  double scale = 1;
  QImage image;
  std::map<std::string, QRect> rects;  // logical pixels
};

// Runs this program at `scale` and reads what it saved.
Shot Take(double scale) {
  Shot shot;
  shot.scale = scale;
  const QString name = QStringLiteral("scale_%1").arg(scale);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "xcb");
  env.insert("QT_SCALE_FACTOR", QString::number(scale));
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedChannels);
  child.start(QCoreApplication::applicationFilePath(), {"--shoot", name});
  if (!child.waitForFinished(60000) || child.exitCode() != 0) {
    ADD_FAILURE() << "the window at scale " << scale << " was not saved";
    return shot;
  }
  shot.image = QImage(kDir + "/" + name + ".png").convertToFormat(QImage::Format_RGB32);
  QFile list(kDir + "/" + name + ".txt");
  if (list.open(QIODevice::ReadOnly)) {
    QTextStream in(&list);
    for (QString line = in.readLine(); !line.isNull(); line = in.readLine()) {
      const QStringList f = line.split(' ');
      if (f.size() == 5)
        shot.rects[f[0].toStdString()] =
            QRect(f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt());
    }
  }
  std::printf("scale %g: %s, %dx%d\n", scale, qPrintable(kDir + "/" + name + ".png"),
              shot.image.width(), shot.image.height());
  return shot;
}

// The bounding box of the text's ink inside `area` (device pixels), the control's frame left
// out: every text of the window is drawn in the window text colour, black.
QRect Ink(const QImage& image, const QRect& area, int frame) {
  const QRect inside = area.adjusted(frame, frame, -frame, -frame).intersected(image.rect());
  QRect ink;
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (qGray(image.pixel(x, y)) < 96) ink |= QRect(x, y, 1, 1);
  return ink;
}

QRect Scaled(const QRect& r, double s) {
  const int left = static_cast<int>(std::lround(r.x() * s));
  const int top = static_cast<int>(std::lround(r.y() * s));
  return QRect(QPoint(left, top), QPoint(static_cast<int>(std::lround((r.right() + 1) * s)) - 1,
                                         static_cast<int>(std::lround((r.bottom() + 1) * s)) - 1));
}

TEST(ScaleTest, AScaledWindowIsTheSameWindowEnlarged) {
  const Shot one = Take(1);
  ASSERT_EQ(one.image.size(), QSize(719, 429));
  ASSERT_FALSE(one.rects.empty());
  for (const double s : {1.5, 2.0}) {
    SCOPED_TRACE("scale " + std::to_string(s));
    const Shot shot = Take(s);
    ASSERT_FALSE(shot.image.isNull());
    EXPECT_NEAR(shot.image.width(), 719 * s, 1);
    EXPECT_NEAR(shot.image.height(), 429 * s, 1);
    std::printf("%-28s %-22s %-22s %s\n", "control", "ink at 1x", "ink scaled", "ratio w, h");
    for (const auto& [name, rect] : one.rects) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(shot.rects.count(name));
      const QRect at = shot.rects.at(name);
      // Where the 1x layout puts it; a label sized by its text may differ a little in size.
      EXPECT_EQ(at.topLeft(), rect.topLeft());
      EXPECT_NEAR(at.width(), rect.width(), 0.2 * rect.width());
      EXPECT_NEAR(at.height(), rect.height(), 0.2 * rect.height());

      // Buttons have the widest frame of all controls.
      const int frame = name.rfind("btn", 0) == 0 ? 4 : 2;
      const QRect ink1 = Ink(one.image, rect, frame);
      const QRect ink = Ink(shot.image, Scaled(at, s), static_cast<int>(std::ceil(frame * s)));
      const double w = ink.width() / (s * ink1.width());
      const double h = ink.height() / (s * ink1.height());
      std::printf("%-28s %4dx%-3d+%3d+%-3d      %4dx%-3d+%4d+%-4d %.2f, %.2f\n", name.c_str(),
                  ink1.width(), ink1.height(), ink1.x(), ink1.y(), ink.width(), ink.height(),
                  ink.x(), ink.y(), w, h);
      ASSERT_FALSE(ink1.isEmpty());
      ASSERT_FALSE(ink.isEmpty());
      // As tall and as wide as at 1x times the scale, give or take a quarter (an outline face
      // stands in for the bitmap font) and a pixel: neither glyphs drawn at 1x in scaled places
      // nor a text cut off by its control.
      const auto near = [s](int scaled, int at1) {
        const double expected = s * at1;
        return std::abs(scaled - expected) <= std::max(0.25 * expected, s + 1);
      };
      EXPECT_TRUE(near(ink.height(), ink1.height())) << "height ratio " << h;
      EXPECT_TRUE(near(ink.width(), ink1.width())) << "width ratio " << w;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--shoot") {
    QApplication app(argc, argv);
    return Shoot(QString::fromLocal8Bit(argv[2]));
  }
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
