// Text from outside the program (names of files, devices and processes, link targets, file
// contents) made fit to show on a terminal, in the window or in a notice.
#pragma once

#include <QJsonValue>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// How many characters of a name, and of a path, are shown.
inline constexpr size_t kShownChars = 64;
inline constexpr size_t kShownPathChars = 128;

// `text` with each byte that is not part of a printable UTF-8 character written as \xNN: control
// characters (escape, bell, newline, the C1 controls), format characters (bidirectional
// overrides), line and paragraph separators, bytes that are not UTF-8. A backslash is written as
// \\, so that two texts never look alike. At most `maxChars` characters: a longer text is cut at a
// character and ends in "...".
std::string Printable(std::string_view text, size_t maxChars = kShownChars);

// Whether Printable shows `text` as it is.
bool IsPrintable(std::string_view text, size_t maxChars = kShownChars);

// `text` as Printable shows it, but for its backslashes, single as the text has them: for text
// whose controls come written as \xNN already (a device's fields).
std::string PrintableAsWritten(std::string_view text, size_t maxChars = kShownChars);

// A JSON value as a problem with it names it: null, true, false, a number to `digits`
// significant digits, a text in quotes as Printable shows it, "an array", "an object";
// "nothing" where there is none.
std::string PrintableJson(const QJsonValue& value, int digits);

}  // namespace platform
