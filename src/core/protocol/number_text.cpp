#include "core/protocol/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace protocol {

namespace {

// Enough fractional digits for the exact expansion of any value the window shows.
constexpr int kExpansionDigits = 80;

std::string Grouped(const std::string& digits, const std::string& separator) {
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += separator;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::string DecimalExpansion(long double value, int decimals) {
  // Worked out directly where that is exact and to_chars is slow (a long double's printf):
  // an integer part below 2^63 and a fraction of at most 60 binary places (as many decimal
  // places or fewer) where it has at least as many decimals. Most readings the window shows
  // are such.
  if constexpr (std::numeric_limits<long double>::digits == 64) {
    if (value >= 0 && value < 0x1p63L) {
      const auto whole = static_cast<uint64_t>(value);
      const long double fraction = value - static_cast<long double>(whole);  // exact
      int exponent = 0;
      const long double mantissa = std::frexp(fraction, &exponent);
      // fraction = bits / 2^places
      auto bits = static_cast<uint64_t>(std::ldexp(mantissa, 64));
      int places = bits == 0 ? 0 : 64 - exponent;
      for (; places > 0 && (bits & 1) == 0; --places) bits >>= 1;
      if (places <= 60 && places <= decimals) {
        char integer[24];
        std::string text(integer, std::to_chars(integer, integer + sizeof integer, whole).ptr);
        if (decimals > 0) text += '.';
        const uint64_t below = (uint64_t{1} << places) - 1;
        for (int i = 0; i < decimals; ++i) {
          bits *= 10;  // below 2^64: bits < 2^places
          text += static_cast<char>('0' + (bits >> places));
          bits &= below;
        }
        return text;
      }
    }
  }
  std::string text(static_cast<size_t>(decimals) + 64, '\0');
  for (;;) {
    const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value,
                                            std::chars_format::fixed, decimals);
    if (error == std::errc{}) {
      text.resize(static_cast<size_t>(end - text.data()));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

std::string NumberText(long double value, int significant, int decimals,
                       const NumberSeparators& separators) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  decimals = std::clamp(decimals, 0, kExpansionDigits);
  if (significant < 1) significant = 1;

  // The value's decimal expansion: integer digits, then kExpansionDigits fractional ones.
  // Written with a "." whatever the C library's locale says.
  const std::string text = DecimalExpansion(std::fabs(value), kExpansionDigits);
  const size_t point = text.find('.');
  std::string digits = text.substr(0, point) + text.substr(point + 1);
  const int integerDigits = static_cast<int>(point);

  // Decimals the significant digits leave room for, counted from the first non-zero digit.
  const size_t first = digits.find_first_not_of('0');
  int kept = decimals;
  if (first != std::string::npos) {
    const int leading = static_cast<int>(first) - integerDigits;  // < 0: integer digits
    kept = std::min(decimals, significant + leading);
  }

  // Round half away from zero at `kept` decimals (negative: in the integer part).
  const int cut = integerDigits + kept;
  if (cut < 0) {
    digits.assign(digits.size(), '0');
  } else {
    const bool up = static_cast<size_t>(cut) < digits.size() && digits[cut] >= '5';
    for (size_t i = static_cast<size_t>(cut); i < digits.size(); ++i) digits[i] = '0';
    if (up) {
      int i = cut - 1;
      for (; i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
      if (i >= 0)
        ++digits[i];
      else
        digits.insert(digits.begin(), '1');
    }
  }
  const int integerLength = static_cast<int>(digits.size()) - kExpansionDigits;
  std::string integerPart = digits.substr(0, integerLength);
  const std::string fraction = digits.substr(integerLength, decimals);
  integerPart.erase(0, std::min(integerPart.find_first_not_of('0'), integerPart.size() - 1));

  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  std::string out = value < 0 && !zero ? "-" : "";
  out += Grouped(integerPart, separators.thousands);
  if (decimals > 0) out += separators.decimal + fraction;
  return out;
}

}  // namespace protocol
