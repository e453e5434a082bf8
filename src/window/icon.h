// The program's icon, drawn by the program itself: a small dial with its needle.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <string>

// The icon's shapes for a square of `size` pixels: a white dial in a black ring, a blue needle
// to half past ten, a red hub. Centred, and every width a whole number of pixels.
struct IconShapes {
  QPointF centre;
  double radius;  // of the ring's middle line
  double ring;    // the ring's width
  QPointF needleEnd;
  double needle;  // the needle's width
  QRectF hub;
};
IconShapes IconShapesAt(int size);

// The window's icon: the picture at 32 x 32 and 16 x 16 pixels in solid colours.
QIcon WindowIcon();

// The picture at `size` pixels, drawn at that size: in solid colours (no antialiasing) or
// smooth (needs the toolkit's application object).
QPixmap IconPicture(int size, bool smooth);

// The same shapes as SVG, for a scalable icon.
std::string IconSvg();
