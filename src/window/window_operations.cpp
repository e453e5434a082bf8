/*
 * Adapts the main form to the CalibrationFace that the operation sequences drive. Frames go out on
 * the form's port, and replies land in its RxBuffer, or in the caller's buffer for status
 * requests. Pauses go through WaitMs. A poll step calls BeriPozicijo, and the reading is then
 * taken from ST_value and Encoder_Error. Failures appear as error boxes, and each calibration pass
 * is drawn on the form's panels, label and progress bar. RunOperation wraps any sequence in an
 * OperationGuard with encoder polling switched off, and RunMultiturnReset is one such sequence.
 */
#include "window/window_operations.h"

#include "core/protocol/tovra_konstante.h"
#include "system/application.h"
#include "system/clock.h"
#include "widgets/dialogs.h"
#include "widgets/fonts.h"
#include "window/exchange.h"
#include "window/indicators.h"
#include "window/main_form.h"
#include "window/operation_guard.h"
#include "window/orodja.h"

using namespace platform;

bool WindowOperations::SendFrame(const ByteString& frame, const char* failure) {
  // No port open, or the write failed (the exchange has closed the port and warned).
  if (SendCommand(form_.ComID, frame, 0, form_.RxBuffer) == kReplyComplete) return true;
  // A null failure text returns false without showing any box.
  if (failure) Report(failure);
  return false;
}

void WindowOperations::Pause(int32_t ms) {
  WaitMs(ms);
}

void WindowOperations::PollStep() {
  form_.BeriPozicijo();
}

int32_t WindowOperations::Position() const {
  return form_.ST_value;
}

bool WindowOperations::PositionInError() const {
  return form_.Encoder_Error;
}

void WindowOperations::MultiturnReset() {
  RunMultiturnReset(form_);
}

void WindowOperations::Report(const char* failure) {
  MessageDlg(failure, mtError, mbOK, 0);
}

int WindowOperations::StatusRequest(ByteString& reply) {
  // The reply goes into the caller's buffer and the raw result code is handed back without a
  // message box, so the sequence decides what counts as failure.
  return SendCommand(form_.ComID, RequestSelfCalStatus, SelfCalStatusReplyLength, reply);
}

ByteString& WindowOperations::LoopReply() {
  return form_.RxBuffer;
}

void WindowOperations::Failed(int /*result*/) {
  // The result code is not shown: every failure gives the same box.
  Report("Command failed!");
}

void WindowOperations::Show(const CalibrationPass& pass) {
  form_.pnlAselfCalFinished->SetColor(Indicator(pass.finished, kIndicatorFinished));
  ShowFlags(form_, kSelfCalBits, pass.status.status);
  form_.pnlAselfCalSucessfull->SetColor(Indicator(pass.succeeded, kIndicatorGood));
  // The form's PremerKodeRinga is the figure the accuracy estimate needs; at 0 the report's
  // estimate lines become dashes.
  form_.lblAselfCalResult->SetCaption(protocol::CalibrationReport(
      pass.status, form_.PremerKodeRinga, SeparatorsFor(*form_.lblAselfCalResult)));
  form_.progBarCal->SetPosition(pass.progress);
}

uint32_t WindowOperations::Now() const {
  return GetTickCount();
}

bool WindowOperations::Ending() const {
  return Application.Terminated();
}

void RunOperation(TMainForm& form, const std::function<bool(WindowOperations&)>& sequence) {
  const OperationGuard running(form);
  // The box's state is read before it is cleared, so the restore puts back exactly what the user
  // had.
  const bool polling = form.cbBeriEnkoder->Checked();
  form.cbBeriEnkoder->SetChecked(false);
  WindowOperations face(form);
  if (sequence(face)) form.cbBeriEnkoder->SetChecked(polling);
}

void RunMultiturnReset(TMainForm& form) {
  RunOperation(form, [](WindowOperations& face) {
    MultiturnResetSequence(face);
    // This always returns true, so polling comes back as it was whatever the reset did.
    return true;
  });
}
