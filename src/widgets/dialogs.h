// Modal message boxes, replaceable so that nothing waits on a person in tests.
#pragma once

#include <functional>
#include <string>

class QMessageBox;
class QWidget;

namespace platform {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned { mbYes = 1, mbNo = 2, mbOK = 4, mbCancel = 8 };
inline constexpr int mrOk = 1;

// Shows a modal box over the main window and returns when it is closed; events go on being
// dispatched meanwhile.
int MessageDlg(const std::string& text, TMsgDlgType type, unsigned buttons, int helpContext);

// Replaces the modal box (empty: the real box again). The handler's result is returned.
using MessageDlgHandler = std::function<int(const std::string& text, TMsgDlgType type)>;
void SetMessageDlgHandler(MessageDlgHandler handler);

// The main window a box belongs to: the one active (or the one whose window is active, a notice
// of it), else the first shown; nullptr when none is shown.
QWidget* BoxOwner();

// The box MessageDlg shows, made but not shown: a window of BoxOwner() (which deletes it with
// itself), shown centred over it.
QMessageBox* NewMessageBox(const std::string& text, TMsgDlgType type);

}  // namespace platform
