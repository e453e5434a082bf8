// Notices: what the program tells the user without stopping anything (unlike the modal boxes of
// failed operations): lines in a window of their own beside the main window, and on standard
// error.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace platform {

// Adds `line` to the notice window of `owner` and writes it to standard error. The window is
// made and shown on the first notice, beside `owner`, without taking the keyboard focus; its
// text can be selected and copied.
void ShowNotice(QWidget* owner, const std::string& line);

// The notice window of `owner`; nullptr before its first notice.
QWidget* NoticeWindow(QWidget* owner);

// The lines in it, oldest first.
std::vector<std::string> NoticeLines(QWidget* owner);

}  // namespace platform
