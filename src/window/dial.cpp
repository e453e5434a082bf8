#include "window/dial.h"

#include <QRect>
#include <algorithm>
#include <cfenv>
#include <cmath>

#include "window/main_form.h"

using namespace platform;

namespace {
constexpr int kNeedleWidth = 2;

DialPoint DialCentre(int width) {
  const auto r = static_cast<int16_t>(width / 2);
  return {r, r};
}

// Nearest integer, ties to even, as a 16-bit integer.
int16_t Round16(long double value) {
  std::fesetround(FE_TONEAREST);
  return static_cast<int16_t>(std::llrint(value));
}
}  // namespace

DialPoint NeedleEnd(float kot, int width) {
  const auto r = static_cast<int16_t>(width / 2);
  const long double theta = static_cast<long double>(kot) / 360.0L * 2.0L * 3.14L;
  const int16_t dx = Round16(r * std::sin(theta));
  const int16_t dy = Round16(r * std::cos(theta));
  return {static_cast<int16_t>(r - dx), static_cast<int16_t>(r - dy)};
}

QRect NeedleArea(DialPoint centre, DialPoint end, int penWidth) {
  // A wide pen's ends are square: half its width beyond each end, and a pixel for rounding.
  const int margin = penWidth / 2 + 1;
  return QRect(QPoint(std::min(centre.x, end.x), std::min(centre.y, end.y)),
               QPoint(std::max(centre.x, end.x), std::max(centre.y, end.y)))
      .adjusted(-margin, -margin, margin, margin);
}

void TMainForm::RepaintDial() {
  // At once: wherever a needle was drawn since, and where it goes; the face elsewhere stays.
  const int width = PaintBoxKot->Width();
  const QRect area = NeedleArea(DialCentre(width), NeedleEnd(kot, width), kNeedleWidth);
  const QRect drawn = needleDrawn_;
  needleDrawn_ = QRect();
  PaintBoxKot->RepaintArea(drawn | area);
}

void TMainForm::PaintBoxKotPaintFace(TObject* /*Sender*/) {
  TCanvas& canvas = *PaintBoxKot->Canvas();
  const int r = PaintBoxKot->Width() / 2;

  canvas.Pen.Width = 1;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Color = clBlack;
  canvas.Arc(0, 0, 2 * r, 2 * r, 0, 0, 1, 0);

  canvas.FontColor = clDarkGray;
  canvas.TextOut(r - 5, 7, "0°");
  canvas.TextOut(7, r - 5, "90°");
  canvas.TextOut(r - 10, 2 * r - 20, "180°");
  canvas.TextOut(2 * r - 27, r - 5, "270°");
}

void TMainForm::PaintBoxKotPaint(TObject* /*Sender*/) {
  TCanvas& canvas = *PaintBoxKot->Canvas();
  const int width = PaintBoxKot->Width();
  const DialPoint centre = DialCentre(width), end = NeedleEnd(kot, width);
  canvas.Pen.Width = kNeedleWidth;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Color = clBlue;
  canvas.MoveTo(centre.x, centre.y);
  canvas.LineTo(end.x, end.y);
  needleDrawn_ |= NeedleArea(centre, end, kNeedleWidth);
}
