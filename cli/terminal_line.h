// One line of a terminal rewritten in place: watch's readings on standard output, the progress of
// check and ring on standard error.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// UTF-8 `text` cut to its first `n` characters.
std::string FirstCharacters(const std::string& text, size_t n);
// The width in columns of the terminal `fd` is: its window's, else $COLUMNS, else 80.
size_t TerminalColumns(int fd);

// The line on the terminal `fd` is, where it is one (isatty). Each text replaces the last from
// the line's start ("\r"), cut short of the last column so that the cursor never wraps; the rest
// of a longer one is cleared by an escape sequence, or by blanks where TERM is dumb or unset.
class TerminalLine {
 public:
  explicit TerminalLine(int fd);

  bool OnTerminal() const { return terminal_; }
  // What writes `text` over the line.
  std::string Rewritten(const std::string& text);
  // What empties the line, the cursor at its start; nothing where it is empty.
  std::string Cleared();
  // What ends the line, the cursor on the next; nothing where it is empty.
  std::string Ended();

 private:
  int fd_;
  bool terminal_;
  bool escapes_;
  size_t shown_ = 0;  // characters of the line on the terminal
};

// The progress of a command on standard error, where it is a terminal: one line rewritten in
// place (TerminalLine), emptied before any other line is written there (Say), and at the end.
// Nothing where standard error is not a terminal.
// From any thread.
void ShowProgress(const std::string& text);
void ClearProgress();
// No progress line from now on: several encoders at once would each rewrite the one line.
void ShowNoProgress();

}  // namespace cli
