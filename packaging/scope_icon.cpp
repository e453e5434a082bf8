// Writes tovra2-scope's icon for installing: a once-a-turn trace across a code ring, as PNG at
// 16, 32, 48 and 256 pixels, each drawn at its size (solid colours up to 32, smooth above), and
// as SVG from the same shapes.
// Usage: tovra2-scope-icons FOLDER
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

const QColor kRing(0x00, 0x00, 0x00);
const QColor kFace(0xFF, 0xFF, 0xFF);
const QColor kTrace(0x00, 0x80, 0x00);
const QColor kAxis(0x80, 0x80, 0x80);

// A width of `units` of the 32-unit design at `size` pixels: whole pixels, at least one.
double Width(double units, int size) {
  return std::max(1.0, std::round(units * size / 32.0));
}

// The shapes for a square of `size` pixels: a white face in a black ring, as the window's icon
// has, a grey axis across it and a green sine, one period from one side of the face to the
// other. Centred, every width a whole number of pixels.
struct Shapes {
  double centre;
  double radius;  // of the ring's middle line
  double ring;    // the ring's width
  double axis;    // the axis's width
  double trace;   // the trace's width
  std::vector<QPointF> points;
};

Shapes ShapesAt(int size) {
  Shapes s;
  const double half = size / 2.0;
  s.centre = half;
  s.ring = Width(2, size);
  s.radius = half - Width(1, size) - s.ring / 2;  // one unit of margin outside the ring
  s.axis = Width(1, size);
  s.trace = Width(3, size);
  // Inside the face, clear of the ring by a unit at the axis's ends.
  const double reach = s.radius - s.ring / 2 - Width(1, size) - s.trace / 2;
  const double swing = reach * 0.55;
  const int steps = 32;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    s.points.emplace_back(half - reach + 2 * reach * t,
                          half - swing * std::sin(2 * std::numbers::pi * t));
  }
  return s;
}

QImage Picture(int size, bool smooth) {
  const Shapes s = ShapesAt(size);
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, smooth);
  p.setPen(QPen(kRing, s.ring));
  p.setBrush(kFace);
  p.drawEllipse(QPointF(s.centre, s.centre), s.radius, s.radius);
  const double inner = s.radius - s.ring / 2;
  p.setPen(QPen(kAxis, s.axis, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(s.centre - inner, s.centre), QPointF(s.centre + inner, s.centre));
  p.setPen(QPen(kTrace, s.trace, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(s.points.data(), static_cast<int>(s.points.size()));
  return image;
}

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

std::string Hex(const QColor& c) {
  return c.name(QColor::HexRgb).toUpper().toStdString();
}

// The 32-pixel picture's shapes, scalable.
std::string Svg() {
  const Shapes s = ShapesAt(32);
  const double inner = s.radius - s.ring / 2;
  std::string points;
  for (const QPointF& point : s.points)
    points += (points.empty() ? "" : " ") + Number(point.x()) + "," + Number(point.y());
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
         "viewBox=\"0 0 32 32\">\n<circle cx=\"" +
         Number(s.centre) + "\" cy=\"" + Number(s.centre) + "\" r=\"" + Number(s.radius) +
         "\" fill=\"" + Hex(kFace) + "\" stroke=\"" + Hex(kRing) + "\" stroke-width=\"" +
         Number(s.ring) + "\"/>\n<line x1=\"" + Number(s.centre - inner) + "\" y1=\"" +
         Number(s.centre) + "\" x2=\"" + Number(s.centre + inner) + "\" y2=\"" + Number(s.centre) +
         "\" stroke=\"" + Hex(kAxis) + "\" stroke-width=\"" + Number(s.axis) +
         "\"/>\n<polyline points=\"" + points + "\" fill=\"none\" stroke=\"" + Hex(kTrace) +
         "\" stroke-width=\"" + Number(s.trace) +
         "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n</svg>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovra2-scope-icons FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  for (int size : {16, 32, 48, 256})
    if (!Picture(size, size > 32)
             .save(
                 QString::fromStdString(folder + "/tovra2-scope-" + std::to_string(size) + ".png")))
      return 1;
  std::ofstream svg(folder + "/tovra2-scope.svg");
  svg << Svg();
  return svg ? 0 : 1;
}
