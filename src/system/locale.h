// The user's number separators.
#pragma once

#include <string>

class QLocale;

namespace platform {

// The decimal and thousands separators of a locale (UTF-8).
struct NumberSeparators {
  std::string decimal = ".";
  std::string thousands = ",";
};

// The decimal and thousands separators of `locale`.
NumberSeparators SeparatorsOf(const QLocale& locale);

// Those of the locale the environment selects (LC_ALL, LC_NUMERIC, LANG), read once.
const NumberSeparators& LocaleSeparators();

}  // namespace platform
