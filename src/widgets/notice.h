// Notices: what the program tells the user without stopping anything (unlike the modal boxes of
// failed operations): lines in a window of their own beside the main window, and on standard
// error.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace platform {

// Adds `line` to the notice window of `owner` and writes it to standard error. The window is
// made and shown on the first notice, where it covers nothing of `owner` if the screen has room
// (see NoticePlace), without taking the keyboard focus; its text can be selected and copied.
// Escape, Return or its Close button closes it; the next line shows it again.
void ShowNotice(QWidget* owner, const std::string& line);

// Takes `line` out of the notice window of `owner`; the window closes once no line is left.
void WithdrawNotice(QWidget* owner, const std::string& line);

// The notice window of `owner`; nullptr before its first notice.
QWidget* NoticeWindow(QWidget* owner);

// The lines in it, oldest first.
std::vector<std::string> NoticeLines(QWidget* owner);

// Where a notice window whose frame is `notice` in size goes beside the main window whose frame
// is `owner`, on a screen whose free area (without panels) is `room`: the top-left of its frame.
// Below the main window where it fits there, else to its right, else to its left, each a few
// pixels apart; else inside the screen where it covers the least of the main window (then the
// nearest to below it). A notice larger than the screen keeps its top-left corner on it.
QPoint NoticePlace(const QRect& owner, const QSize& notice, const QRect& room);

}  // namespace platform
