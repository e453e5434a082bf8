// Writes the program's icon for installing: PNG at 16, 32, 48 and 256 pixels, each drawn at its
// size (solid colours up to 32, smooth above), and SVG.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "window/icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovra2-icons FOLDER\n");
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const std::string folder = argv[1];
  for (int size : {16, 32, 48, 256})
    if (!IconPicture(size, size > 32)
             .save(QString::fromStdString(folder + "/tovra2-" + std::to_string(size) + ".png")))
      return 1;
  std::ofstream svg(folder + "/tovra2.svg");
  svg << IconSvg();
  return svg ? 0 : 1;
}
