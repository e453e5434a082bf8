// A poll reply in RxBuffer into the encoder state and the window's displays.
#include "core/protocol/measurement.h"
#include "widgets/fonts.h"
#include "window/indicators.h"
#include "window/main_form.h"
#include "window/texts.h"

using namespace platform;

void TMainForm::ProcessReply(uint8_t index) {
  // Every reply steps the comm panel's blinker colour, whether or not it decodes.
  pnlComm->SetColor(NextBlinkerColour(pnlComm->Color()));
  AppendRawReply(index);

  // Built from the fields BeriVerzijo filled in when the encoder was identified.
  const protocol::DeviceProfile profile{.resolucija_bitov = resolucija_bitov,
                                        .Enkoder_CPR = Enkoder_CPR,
                                        .Multiturn = Multiturn,
                                        .Singleturn_maska = Singleturn_maska,
                                        .AirGapK = AirGapK,
                                        .AirGapN = AirGapN};
  const std::optional<protocol::Reading> r = protocol::DecodeReply(RxBuffer, index, profile);
  // A reply that does not decode leaves the values and captions as they were. The buffer is still
  // cleared, and the dial and panel colour follow the last Encoder_Error.
  if (r) {
    MTST_value = r->MTST_value;
    Encoder_Error = r->Encoder_Error;
    ST_value = r->ST_value;
    MT_value = r->MT_value;
    kot = r->kot;
    pnlAbsPosDeg->SetCaption(Encoder_Error
                                 ? kNoPositionText
                                 : protocol::DegreesText(r->degrees, SeparatorsFor(*pnlAbsPosDeg)));
    pnlAbsPosCnt->SetCaption(Encoder_Error ? kNoPositionText : std::to_string(ST_value));
    pnlAbsPosMT->SetCaption(Encoder_Error ? kNoPositionText : std::to_string(MT_value));

    // TakeReply reports which extra payload this reply completed in cycle_. Only that one display
    // is updated; the others keep their last text until their turn comes round.
    switch (protocol::TakeReply(cycle_, *r, index)) {
      case protocol::Payload::kStatus:
        ShowFlags(*this, kStatusBits, cycle_.status);
        break;
      case protocol::Payload::kSpeed:
        lblSpeed->SetCaption(protocol::SpeedText(cycle_.speed, SeparatorsFor(*lblSpeed)));
        break;
      case protocol::Payload::kTemperature:
        lblTempAsic_C->SetCaption(protocol::TemperatureText(cycle_.temperature));
        break;
      case protocol::Payload::kSignal:
        lblSignalLevel->SetCaption(protocol::SignalLevelText(cycle_.signalLevel));
        lblTovraairGap->SetCaption(
            protocol::AirGapText(cycle_.airGap, SeparatorsFor(*lblTovraairGap)));
        break;
      case protocol::Payload::kNone:
        break;
    }
  }

  // Cleared on every path, so the next reply starts from an empty buffer.
  RxBuffer.clear();
  // While in error, the needle is not repainted and stays where it was last drawn.
  if (!Encoder_Error) RepaintDial();
  pnlAbsPosDeg->SetColor(Encoder_Error ? kPositionInError : kPositionPanel);
}
