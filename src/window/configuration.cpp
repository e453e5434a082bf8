// Zero point, multiturn reset and factory reset: configuration frames with polling paused.
#include "window/main_form.h"
#include "window/operation_guard.h"
#include "window/window_operations.h"

void TMainForm::btnMTzeroClick(TObject* /*Sender*/) {
  const OperationGuard running(*this);
  const bool polling = cbBeriEnkoder->Checked();
  cbBeriEnkoder->SetChecked(false);
  WindowOperations face(*this);
  MultiturnResetSequence(face);
  cbBeriEnkoder->SetChecked(polling);
}

void TMainForm::btnResetFactoryClick(TObject* /*Sender*/) {
  const OperationGuard running(*this);
  const bool polling = cbBeriEnkoder->Checked();
  cbBeriEnkoder->SetChecked(false);
  WindowOperations face(*this);
  FactoryResetSequence(face);
  cbBeriEnkoder->SetChecked(polling);
}

void TMainForm::btnSTzeroClick(TObject* /*Sender*/) {
  WindowOperations face(*this);
  if (!ZeroAllowed(face)) return;
  const OperationGuard running(*this);
  const bool polling = cbBeriEnkoder->Checked();
  cbBeriEnkoder->SetChecked(false);
  // A failure stops the run at once and leaves polling off.
  if (SetZeroSequence(face)) cbBeriEnkoder->SetChecked(polling);
}
