// Text as a terminal or a fixed font lays it out: UTF-8 counted in characters, rows of cells as
// columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// How many characters (code points) UTF-8 `text` holds.
size_t Characters(std::string_view text);

// Rows of cells as columns two blanks apart, each as wide in characters as its widest cell, the
// last cell of a row unpadded; each line ends in "\n".
std::string TextColumns(const std::vector<std::vector<std::string>>& rows);

}  // namespace platform
