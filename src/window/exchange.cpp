/*
 * Wraps the line's exchange. A failed write closes the window's port and warns the user. Closing
 * the port puts every display back to its disconnected text.
 */
#include "window/exchange.h"

#include "widgets/dialogs.h"
#include "window/indicators.h"
#include "window/main_form.h"
#include "window/texts.h"

using namespace platform;

int SendCommand(THandle port, const ByteString& request, int32_t expected, ByteString& reply) {
  const int result = Exchange(port, request, expected, reply);
  // Every other result passes straight through to the caller.
  if (result != kWriteFailed) return result;
  // With no window, only the warning is shown.
  if (MainForm) MainForm->CloseComPort();
  MessageDlg("Cable disconnected!", mtWarning, mbOK, 0);
  return kNoPort;
}

void TMainForm::CloseComPort() {
  cbBeriEnkoder->SetChecked(false);

  for (TLabel* label : {lblSpeed, lblSignalLevel, lblTovraairGap, lblTempAsic_C})
    label->SetCaption(kNoValueText);
  pnlAbsPosDeg->SetCaption(kNotConnectedText);
  pnlAbsPosCnt->SetCaption(kNoValueText);
  lblHeader->SetCaption("Header: ");
  lblHeader->SetColor(kHeaderDisconnected);
  lblSerijska_prebrana->SetCaption("Serial number: ");
  lblIdent_prebran->SetCaption("Part number: ");
  lblFW_verzija->SetCaption("Firmware ver.: ");
  lblResolucija->SetCaption("Resolution: ");
  lblAselfCalResult->SetCaption("...");

  // The handle is set invalid whether or not it was open, so a second call closes nothing.
  if (ComID != INVALID_HANDLE_VALUE) CloseHandle(ComID);
  ComID = INVALID_HANDLE_VALUE;
  // The rate group can be used again.
  rgBaudrate->SetEnabled(true);
}
