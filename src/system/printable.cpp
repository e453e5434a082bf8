/*
 * Turns outside text into a form fit to show. Printable walks the bytes with Utf8Char, keeps each
 * valid character that Shown accepts, doubles backslashes and writes everything else as \xNN,
 * counting shown characters against a limit. IsPrintable and PrintableAsWritten build on its
 * result, and PrintableJson uses it for JSON strings.
 */
#include "system/printable.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <algorithm>

namespace platform {

namespace {
// The length of the UTF-8 character at the start of `s`, when it is a valid one; 0 otherwise
// (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short).
size_t Utf8Char(std::string_view s, char32_t& code) {
  const auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  size_t n = 0;
  // Narrowing the second byte's range rejects overlong forms (E0 needs A0 and up, F0 needs 90 and
  // up), surrogates (ED stops at 9F) and code points above U+10FFFF (F4 stops at 8F).
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  // The mask 0x7F >> n keeps the lead's payload bits: for C3 A9, n is 2 and the mask 0x1F gives
  // 0x03, then the loop makes (0x03 << 6) | 0x29 = 0xE9.
  code = lead & (0x7F >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  return n;
}

bool Shown(char32_t code) {
  // ASCII is decided here, printable only from 0x20 through 0x7E, so tab, newline and DEL are
  // escaped.
  if (code < 0x80) return code >= 0x20 && code < 0x7F;
  const QChar::Category category = QChar::category(code);
  return QChar::isPrint(code) && category != QChar::Separator_Line &&
         category != QChar::Separator_Paragraph;
}
}  // namespace

std::string Printable(std::string_view text, size_t maxChars) {
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::string_view kCut = "...";
  // At least the mark's three characters, so that maxChars - kCut.size() below cannot wrap around.
  maxChars = std::max(maxChars, kCut.size());
  std::string out;
  size_t chars = 0;
  size_t fits = 0;  // the length of `out` that leaves room for the cut's mark
  for (size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const size_t n = Utf8Char(text.substr(at), code);
    if (n > 0 && Shown(code) && code != '\\') {
      out.append(text.substr(at, n));
      chars += 1;
    } else if (n > 0 && code == '\\') {
      out += "\\\\";
      chars += 2;
    } else {
      // The whole character, or the one byte that starts no character.
      for (size_t i = 0; i < std::max<size_t>(n, 1); ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        // Each escaped byte counts as four characters, so a valid but unshown character such as
        // U+0085 (C2 85) costs eight.
        out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
        chars += 4;
      }
    }
    at += std::max<size_t>(n, 1);
    // With maxChars 5 and "abcdefg", fits stops at 2 after "ab", then "f" makes chars 6 and the
    // result is "ab...", five characters.
    if (chars > maxChars) {
      out.resize(fits);
      return out + std::string(kCut);
    }
    if (chars <= maxChars - kCut.size()) fits = out.size();
  }
  return out;
}

bool IsPrintable(std::string_view text, size_t maxChars) {
  // True only when nothing was escaped, doubled or cut.
  return Printable(text, maxChars) == text;
}

std::string PrintableAsWritten(std::string_view text, size_t maxChars) {
  const std::string printable = Printable(text, maxChars);
  std::string shown;
  shown.reserve(printable.size());
  for (size_t i = 0; i < printable.size(); ++i) {
    shown += printable[i];
    if (printable[i] == '\\' && i + 1 < printable.size() && printable[i + 1] == '\\') ++i;
  }
  return shown;
}

std::string PrintableJson(const QJsonValue& value, int digits) {
  switch (value.type()) {
    case QJsonValue::Null:
      return "null";
    case QJsonValue::Bool:
      return value.toBool() ? "true" : "false";
    case QJsonValue::Double:
      return QByteArray::number(value.toDouble(), 'g', digits).toStdString();
    case QJsonValue::String:
      return "\"" + Printable(value.toString().toStdString()) + "\"";
    case QJsonValue::Array:
      return "an array";
    case QJsonValue::Object:
      return "an object";
    case QJsonValue::Undefined:
      break;
  }
  return "nothing";
}

}  // namespace platform
