/*
 * Counts nested operations in runningOperations_. The first guard switches off the command buttons
 * and "Read encoder". The last guard to end switches them back on and, if the port is closed,
 * turns InitTimer on again.
 */
#include "window/operation_guard.h"

#include "window/main_form.h"

namespace {
void EnableCommands(TMainForm& form, bool on) {
  for (platform::TButton* button :
       {form.btnMTzero, form.btnSTzero, form.btnStartSelfCal, form.btnResetFactory})
    button->SetEnabled(on);
  form.cbBeriEnkoder->SetEnabled(on);
}
}  // namespace

OperationGuard::OperationGuard(TMainForm& form) : form_(form) {
  if (form_.runningOperations_++ == 0) EnableCommands(form_, false);
}

OperationGuard::~OperationGuard() {
  if (--form_.runningOperations_ > 0) return;
  EnableCommands(form_, true);
  if (form_.ComID == platform::INVALID_HANDLE_VALUE) form_.InitTimer->SetEnabled(true);
}
