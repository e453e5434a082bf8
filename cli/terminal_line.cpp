/*
 * Builds the text that rewrites one terminal line in place, and keeps one such line for progress
 * on standard error. TerminalLine remembers how many characters it last showed, so a shorter text
 * is padded with blanks or ended by an erase escape, and Cleared and Ended give nothing while the
 * line is empty. The progress functions share one line object, the last text shown and a
 * switch-off flag, all under one mutex. ShowProgress writes only text that changed, ClearProgress
 * empties the line, and ShowNoProgress stops every later show.
 */
#include "cli/terminal_line.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "system/text_columns.h"

namespace cli {

// Counts only UTF-8 lead bytes (those not 10xxxxxx) and stops at the first byte of character n+1,
// so the cut never splits a character; "aé" with n 1 gives "a".
std::string FirstCharacters(const std::string& text, size_t n) {
  size_t at = 0;
  for (size_t seen = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == n) break;
  return text.substr(0, at);
}

size_t TerminalColumns(int fd) {
  winsize size{};
  // The window's width wins; $COLUMNS counts only when the whole string is a number from 1 to
  // 10000.
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  if (const char* columns = std::getenv("COLUMNS")) {
    size_t n = 0;
    const std::string text = columns;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (error == std::errc{} && end == text.data() + text.size() && n > 0 && n <= 10000) return n;
  }
  return 80;
}

TerminalLine::TerminalLine(int fd) : fd_(fd), terminal_(::isatty(fd) == 1) {
  const char* term = std::getenv("TERM");
  // Escapes are used only on a terminal whose TERM is set, not empty and not "dumb".
  escapes_ = terminal_ && term && *term && std::string(term) != "dumb";
}

std::string TerminalLine::Rewritten(const std::string& text) {
  // One column short of the width, so the cursor never reaches the last column; 80 columns allow
  // 79 characters, and a width under 2 still allows 1.
  const size_t width = std::max<size_t>(TerminalColumns(fd_), 2) - 1;
  const std::string line = FirstCharacters(text, width);
  const size_t length = platform::Characters(line);
  const std::string rest =
      escapes_ ? "\x1b[K" : std::string(shown_ > length ? shown_ - length : 0, ' ');
  shown_ = length;
  return "\r" + line + rest;
}

std::string TerminalLine::Cleared() {
  if (shown_ == 0) return {};
  // Without escapes, the blanks move the cursor, so "\r" brings it back to the line's start.
  const std::string blanks = escapes_ ? "\x1b[K" : std::string(shown_, ' ') + "\r";
  shown_ = 0;
  return "\r" + blanks;
}

std::string TerminalLine::Ended() {
  if (shown_ == 0) return {};
  shown_ = 0;
  return "\n";
}

namespace {

TerminalLine& Progress() {
  // Built on first use and then shared by every progress call.
  static TerminalLine line(STDERR_FILENO);
  return line;
}

void Put(const std::string& bytes) {
  if (bytes.empty()) return;
  std::fputs(bytes.c_str(), stderr);
  // Flushed at once, so the line appears before anything written after it.
  std::fflush(stderr);
}

// The text shown, written again only where it changes.
std::string g_progress;
bool g_noProgress = false;
std::mutex g_progressMutex;

}  // namespace

void ShowProgress(const std::string& text) {
  const std::lock_guard<std::mutex> lock(g_progressMutex);
  // Repeating the same text writes nothing, which keeps frequent calls cheap.
  if (g_noProgress || !Progress().OnTerminal() || text == g_progress) return;
  g_progress = text;
  Put(Progress().Rewritten(text));
}

void ClearProgress() {
  const std::lock_guard<std::mutex> lock(g_progressMutex);
  // Forgetting the text means the same text shown next is written again on the emptied line.
  g_progress.clear();
  Put(Progress().Cleared());
}

void ShowNoProgress() {
  const std::lock_guard<std::mutex> lock(g_progressMutex);
  g_noProgress = true;
}

}  // namespace cli
