// Self-calibration: start it, then follow the encoder's status until it has finished.
#include "window/main_form.h"
#include "window/window_operations.h"

void TMainForm::btnStartSelfCalClick(TObject* /*Sender*/) {
  RunOperation(*this, [this](WindowOperations& face) {
    // A status request without a whole reply stops the run and leaves polling off.
    const CalibrationOutcome outcome = SelfCalibrationSequence(face, SelfCalTimeout);
    if (outcome.failed) return false;
    // A success fills the bar, whatever the device's time limit.
    progBarCal->SetPosition(outcome.succeeded ? progBarCal->Max() : 0);
    return true;
  });
}
