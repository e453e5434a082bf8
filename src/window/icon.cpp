/*
 * Derives the icon's shapes from a 32-unit design scaled to a square of any size, with every width
 * rounded to whole pixels. It then draws them either into a pixmap or as SVG text. IconShapesAt is
 * the single source for both outputs, so the SVG matches the 32-pixel picture.
 */
#include "window/icon.h"

#include <QPainter>
#include <QPixmap>
#include <cmath>
#include <cstdio>

#include "widgets/forms.h"

namespace {
QColor Rgb(platform::TColor c) {
  return platform::ToQColor(c);
}

// A width of `units` of the 32-unit design at `size` pixels: whole pixels, at least one.
double Width(double units, int size) {
  // At size 16, 3 units give 1.5, which rounds to 2. 1 unit gives 0.5, which rounds to 1.
  return std::max(1.0, std::round(units * size / 32.0));
}
}  // namespace

IconShapes IconShapesAt(int size) {
  IconShapes s;
  const double half = size / 2.0;
  s.centre = QPointF(half, half);
  s.ring = Width(2, size);
  // One design unit of margin outside the ring.
  s.radius = half - Width(1, size) - s.ring / 2;
  s.needle = Width(3, size);
  // The needle runs up and to the left, 10/14 of the radius on each axis. At 32 the reach is 10,
  // so the needle ends at (6, 6).
  const double reach = s.radius * 10 / 14;
  s.needleEnd = s.centre + QPointF(-reach, -reach);
  // An even hub on an even square, an odd one on an odd square: centred on the pixel grid.
  double hub = Width(4, size);
  // Size 17: Width(4) gives 2, which is even while 17 is odd, so the hub becomes 3. It then spans
  // 7 to 10 around 8.5, on pixel edges.
  if (static_cast<int>(hub) % 2 != size % 2) hub += 1;
  s.hub = QRectF(half - hub / 2, half - hub / 2, hub, hub);
  return s;
}

QPixmap IconPicture(int size, bool smooth) {
  const IconShapes s = IconShapesAt(size);
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing, smooth);
  p.setPen(QPen(Rgb(platform::clBlack), s.ring));
  p.setBrush(Rgb(platform::clWhite));
  p.drawEllipse(s.centre, s.radius, s.radius);
  // Flat caps make the line stop exactly at the centre and at needleEnd.
  p.setPen(QPen(Rgb(platform::clBlue), s.needle, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(s.centre, s.needleEnd);
  p.setPen(Qt::NoPen);
  p.setBrush(Rgb(platform::clRed));
  // Drawn last, the hub covers the needle's inner end.
  p.drawRect(s.hub);
  return pixmap;
}

std::string IconSvg() {
  auto hex = [](platform::TColor c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(c & 0xFFFFFF));
    return std::string(text);
  };
  auto n = [](double v) {
    char text[32];
    // %g prints whole values without decimals, so 16 prints as "16".
    std::snprintf(text, sizeof text, "%g", v);
    return std::string(text);
  };
  // The 32-pixel picture's shapes, scalable.
  const IconShapes s = IconShapesAt(32);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
         "viewBox=\"0 0 32 32\">\n"
         "<circle cx=\"" +
         n(s.centre.x()) + "\" cy=\"" + n(s.centre.y()) + "\" r=\"" + n(s.radius) + "\" fill=\"" +
         hex(platform::clWhite) + "\" stroke=\"" + hex(platform::clBlack) + "\" stroke-width=\"" +
         n(s.ring) + "\"/>\n<line x1=\"" + n(s.centre.x()) + "\" y1=\"" + n(s.centre.y()) +
         "\" x2=\"" + n(s.needleEnd.x()) + "\" y2=\"" + n(s.needleEnd.y()) + "\" stroke=\"" +
         hex(platform::clBlue) + "\" stroke-width=\"" + n(s.needle) + "\"/>\n<rect x=\"" +
         n(s.hub.x()) + "\" y=\"" + n(s.hub.y()) + "\" width=\"" + n(s.hub.width()) +
         "\" height=\"" + n(s.hub.height()) + "\" fill=\"" + hex(platform::clRed) +
         "\"/>\n</svg>\n";
}

QIcon WindowIcon() {
  QIcon icon;
  // Both sizes are solid-coloured. QIcon picks whichever size is nearest to the one asked for.
  icon.addPixmap(IconPicture(32, false));
  icon.addPixmap(IconPicture(16, false));
  return icon;
}
