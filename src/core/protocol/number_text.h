// Numbers as the window shows them.
#pragma once

#include <string>

#include "system/locale.h"

namespace protocol {

using platform::NumberSeparators;

// `value` rounded to at most `significant` significant digits and at most `decimals` decimals,
// whichever leaves fewer digits (ties away from zero), written in fixed-point form with exactly
// `decimals` decimals, the thousands separator between groups of three integer digits and a
// leading minus sign when the rounded value is negative.
std::string NumberText(long double value, int significant, int decimals,
                       const NumberSeparators& separators);

// The decimal expansion of a finite `value` >= 0 with `decimals` decimals, as std::to_chars
// writes it in fixed form (correctly rounded).
std::string DecimalExpansion(long double value, int decimals);

}  // namespace protocol
