#pragma once

#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/colors.h"
#include "widgets/control.h"

class QPainter;

namespace platform {

enum TPenStyle { psSolid, psClear };

// The pixels of the arc of the ellipse inscribed in (x1, y1)-(x2, y2), right and bottom edges
// excluded, running counter-clockwise (on the screen) for `spanDegrees` from `startDegrees`
// (0 at three o'clock). The outline has no gaps: every column and every row it crosses is set.
std::vector<QPoint> ArcPixels(int x1, int y1, int x2, int y2, double startDegrees,
                              double spanDegrees);

// Drawing surface of a paint box while it paints.
class TCanvas {
 public:
  struct Pen {
    int Width = 1;
    TPenStyle Style = psSolid;
    TColor Color = clBlack;
  } Pen;
  struct Brush {
    TColor Color = clBtnFace;
  } Brush;
  TColor FontColor = clWindowText;

  explicit TCanvas(QPainter& painter) : painter_(painter) {}
  // Arc of the ellipse inscribed in (x1, y1)-(x2, y2), counter-clockwise from the ray through
  // (x3, y3) to the ray through (x4, y4), both from the centre.
  void Arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
  // Text with the top-left corner of its cell at (x, y), on an opaque background of the brush.
  void TextOut(int x, int y, const std::string& text);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);

 private:
  void UsePen();
  QPainter& painter_;
  int penX_ = 0;
  int penY_ = 0;
};

class TPaintBox : public TControl<QWidget> {
 public:
  explicit TPaintBox(QWidget* parent);
  TColor Color() const { return clBtnFace; }
  // Valid only while OnPaintFace or OnPaint runs.
  TCanvas* Canvas() { return canvas_; }
  // Draws what stays from paint to paint (the same for the same size and font): drawn once into
  // a picture at the screen's scale and painted from it while these stay, where the box lies on
  // whole device pixels; drawn afresh otherwise.
  TNotifyEvent OnPaintFace;
  // Draws on top of the face, at every paint.
  TNotifyEvent OnPaint;
  // Paints `area` at once: all of the box where it does not lie on whole device pixels.
  void RepaintArea(const QRect& area);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Background and OnPaintFace on `painter`.
  void PaintFace(QPainter& painter);
  void RunOnCanvas(QPainter& painter, const TNotifyEvent& handler);
  TCanvas* canvas_ = nullptr;
  QPixmap face_;
  QFont faceFont_;
};

}  // namespace platform
