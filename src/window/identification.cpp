// Identification: who is on the line, and the device profile from its part number.
#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"
#include "window/exchange.h"
#include "window/indicators.h"
#include "window/main_form.h"

using namespace platform;

bool TMainForm::BeriVerzijo() {
  // Cleared first, so a failed or passed-by identification leaves no earlier serial behind.
  prebrana_serijska.clear();
  passedBy_.reset();
  // Only a result of 0 goes on. On a failed write, SendCommand has already closed the port.
  if (SendCommand(ComID, RequestIdentification, IdentificationReplyLength, RxBuffer) != 0)
    return false;
  const std::optional<protocol::Identification> found =
      protocol::Identify(RxBuffer, resolucija_bitov, Enkoder_CPR);
  if (!found) return false;
  const protocol::Identity& id = found->identity;
  // Not the encoder chosen: nothing of it is taken, and detection passes it by.
  if (!Chosen(id)) {
    // Kept so that the search can report the encoder it met instead of the chosen one.
    passedBy_ = id;
    RxBuffer.clear();
    return false;
  }
  // With a serial chosen, the first match is remembered. Chosen then compares later identities
  // with it through SameEncoder, rather than by serial alone.
  if (!choice_.serial.empty()) taken_ = id;
  ver_header = id.header;
  prebrana_serijska = id.serial;
  prebran_ident = id.partNumber;
  Firmware_Verzija_Jedra_Major = id.major;
  Firmware_Verzija_Jedra_Minor = id.minor;
  Firmware_Verzija_Protokola = id.protocol;
  Firmware_Verzija_Jedra_Revision = id.revision;
  RxBuffer.clear();

  const protocol::DeviceProfile& p = found->profile;
  resolucija_bitov = p.resolucija_bitov;
  Enkoder_CPR = p.Enkoder_CPR;
  Multiturn = p.Multiturn;
  // The multiturn count panel shows only when Multiturn is 1.
  pnlAbsPosMT->SetVisible(Multiturn == 1);
  Singleturn_maska = p.Singleturn_maska;

  lblHeader->SetCaption("Header: " + Latin1Text(ver_header));
  lblHeader->SetColor(kHeaderIdentified);
  lblSerijska_prebrana->SetCaption("Serial number: " + Latin1Text(prebrana_serijska));
  lblIdent_prebran->SetCaption("P/N: " + Latin1Text(prebran_ident));
  lblFW_verzija->SetCaption("Firmware ver.: " + protocol::FirmwareText(id));
  lblResolucija->SetCaption("Resolution: " + std::to_string(resolucija_bitov) + " bit");

  PremerKodeRinga = p.PremerKodeRinga;
  EncDolzinaKode = p.EncDolzinaKode;
  SelfCalTimeout = p.SelfCalTimeout;
  // The bar counts tenths of a second: a 5-second timeout gives 50 steps.
  progBarCal->SetMax(SelfCalTimeout * 10);
  pnlAselfCalTimeout->SetCaption("Timeout - " + std::to_string(SelfCalTimeout) +
                                 " seconds expired");
  // The air-gap factors go into the profile that ProcessReply builds for each later reply.
  AirGapK = p.AirGapK;
  AirGapN = p.AirGapN;
  return true;
}
