// Zero point, multiturn reset and factory reset: configuration frames with polling paused.
#include "window/main_form.h"
#include "window/window_operations.h"

void TMainForm::btnMTzeroClick(TObject* /*Sender*/) {
  RunMultiturnReset(*this);
}

void TMainForm::btnResetFactoryClick(TObject* /*Sender*/) {
  RunOperation(*this, [](WindowOperations& face) {
    FactoryResetSequence(face);
    return true;
  });
}

void TMainForm::btnSTzeroClick(TObject* /*Sender*/) {
  if (!ZeroAllowed(WindowOperations(*this))) return;
  // A failure stops the run at once and leaves polling off.
  RunOperation(*this, [](WindowOperations& face) { return SetZeroSequence(face); });
}
