/*
 * Lays out rows of cells as aligned columns, measuring cells in UTF-8 code points through
 * Characters.
 */
#include "system/text_columns.h"

#include <algorithm>

namespace platform {

size_t Characters(std::string_view text) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), so "é" (C3 A9) counts as 1.
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string TextColumns(const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      if (widths.size() <= i) widths.push_back(0);
      widths[i] = std::max(widths[i], Characters(row[i]));
    }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // Pads to the column's width plus two: with a width of 4, the cell "ab" gets 4 blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] + 2 - Characters(row[i]), ' ');
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace platform
