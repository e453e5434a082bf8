/*
 * Draws the angle dial: a circle labelled at 0°, 90°, 180° and 270°, and a needle from the centre
 * toward the angle held in kot.
 */
#include "ui/dial.h"

#include <cfenv>
#include <cmath>

#include "ui/main.h"

using namespace platform;

namespace {
// Nearest integer, ties to even, as a 16-bit integer.
int16_t Round16(long double value) {
  // llrint rounds by the current rounding mode, so it is set to nearest first.
  std::fesetround(FE_TONEAREST);
  return static_cast<int16_t>(std::llrint(value));
}
}  // namespace

DialPoint NeedleEnd(float kot, int width) {
  const auto r = static_cast<int16_t>(width / 2);
  const long double theta = static_cast<long double>(kot) / 360.0L * 2.0L * 3.14L;
  const int16_t dx = Round16(r * std::sin(theta));
  const int16_t dy = Round16(r * std::cos(theta));
  // Offsets from the box's top-left corner, so 0° points up, 90° left and 180° down. With width
  // 100 and kot 90, r is 50, dx is 50 and dy rounds to 0, giving (0, 50).
  return {static_cast<int16_t>(r - dx), static_cast<int16_t>(r - dy)};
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
  const int r = PaintBoxKot->Width() / 2;
  const DialPoint end = NeedleEnd(kot, PaintBoxKot->Width());
  canvas.Pen.Width = 2;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Color = clBlue;
  canvas.MoveTo(r, r);
  canvas.LineTo(end.x, end.y);
}
