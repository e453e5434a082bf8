// The fonts the window names, where this system has them under other names or files.
#pragma once

#include <QByteArray>
#include <QFont>
#include <string>
#include <vector>

#include "system/locale.h"

class QWidget;

namespace platform {

struct TFontDescription;

// Copies of an sfnt font with bitmaps of several sizes, each listing only one of them in its
// EBLC table (in the table's order); none for a font without one.
std::vector<QByteArray> BitmapSizeCopies(const QByteArray& font);

// Loads Wine's Tahoma and MS Sans Serif where installed. Safe to call more than once.
void PrepareFonts();

// The named font where it can be drawn at the given pixel height and weight; otherwise the
// first substitute that can (Tahoma for MS Sans Serif, the Liberation metric twins for Arial
// and Arial Narrow, then a plain sans-serif face). On a screen whose device pixel ratio is not
// 1 a bitmap font would draw its glyphs unscaled at scaled positions: there an outline face
// stands in for it.
QFont MakeFont(const TFontDescription& font, qreal devicePixelRatio = 1);

// `separators` as `font` can draw them: a space it has no glyph for (a no-break or narrow
// no-break space, as some locales put between thousands) becomes a plain space.
platform::NumberSeparators DrawableSeparators(const platform::NumberSeparators& separators,
                                              const QFont& font);

// The locale's separators as the control `w` draws them in its font.
const platform::NumberSeparators& SeparatorsFor(const QWidget& w);

// The family drawn for `font`.
std::string DrawnFamily(const TFontDescription& font, qreal devicePixelRatio = 1);

}  // namespace platform
