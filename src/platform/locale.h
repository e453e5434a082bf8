// The user's number separators.
#pragma once

#include <QFont>
#include <QLocale>

#include "protocol/number_text.h"

class QWidget;

namespace platform {

// The decimal and thousands separators of `locale`.
protocol::NumberSeparators SeparatorsOf(const QLocale& locale);

// Those of the locale the environment selects (LC_ALL, LC_NUMERIC, LANG), read once.
const protocol::NumberSeparators& LocaleSeparators();

// `separators` as `font` can draw them: a space it has no glyph for (a no-break or narrow
// no-break space, as some locales put between thousands) becomes a plain space.
protocol::NumberSeparators DrawableSeparators(const protocol::NumberSeparators& separators,
                                              const QFont& font);

// The locale's separators as the control `w` draws them in its font.
const protocol::NumberSeparators& SeparatorsFor(const QWidget& w);

}  // namespace platform
