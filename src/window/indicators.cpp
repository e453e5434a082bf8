/*
 * Maps the encoder's status word and its self-calibration result bits to the window's indicator
 * panels. Each table entry pairs a bit mask with a TMainForm panel member and the colour that
 * panel takes while the bit is set. ShowFlags walks a table and sets each panel from its own bit.
 * The tables alone therefore decide which panels follow which bits.
 */
#include "window/indicators.h"

#include "core/protocol/calibration.h"
#include "core/protocol/measurement.h"
#include "window/main_form.h"

namespace {
// A status flag's panel while the flag is on: red for an error (light red for the multiturn
// error), orange for a warning, as the flags' table says.
constexpr platform::TColor StatusColour(uint16_t mask) {
  // A mask that kStatusFlags does not list falls through to kIndicatorOff.
  for (const protocol::StatusFlag& flag : protocol::kStatusFlags)
    if (flag.mask == mask)
      return mask == 0x8000 ? kIndicatorMultiturnError
             : flag.error   ? kIndicatorError
                            : kIndicatorWarning;
  return kIndicatorOff;
}
}  // namespace

// 0x0080 and 0x0004 have no entry, so those bits of the status word colour no panel.
const std::array<FlagPanel, 14> kStatusBits{{
    {0x8000, &TMainForm::pnlMultiturnErr, StatusColour(0x8000)},
    {0x4000, &TMainForm::pnlClipADC, StatusColour(0x4000)},
    {0x2000, &TMainForm::pnlAmplitudaHi, StatusColour(0x2000)},
    {0x1000, &TMainForm::pnlAsicReset, StatusColour(0x1000)},
    {0x0800, &TMainForm::pnlSyncErr, StatusColour(0x0800)},
    {0x0400, &TMainForm::pnlNoOffsetTable, StatusColour(0x0400)},
    {0x0200, &TMainForm::pnlAError, StatusColour(0x0200)},
    {0x0100, &TMainForm::pnlAWarning, StatusColour(0x0100)},
    {0x0040, &TMainForm::pnlAmplitudaWarn, StatusColour(0x0040)},
    {0x0020, &TMainForm::pnlAmplitudaErr, StatusColour(0x0020)},
    {0x0010, &TMainForm::pnlTemperaturaAsic, StatusColour(0x0010)},
    {0x0008, &TMainForm::pnlVref_out_of_range, StatusColour(0x0008)},
    {0x0002, &TMainForm::pnlInvalidPNcode, StatusColour(0x0002)},
    {0x0001, &TMainForm::pnlSkokPozicije, StatusColour(0x0001)},
}};

// Unlike the others, the user error map bit lights the good colour.
const std::array<FlagPanel, 5> kSelfCalBits{{
    {protocol::kCalTimeout, &TMainForm::pnlAselfCalTimeout, kIndicatorError},
    {protocol::kCalOutOfRange, &TMainForm::pnlAselfCalOutOfRange, kIndicatorError},
    {protocol::kCalParamOutOfRange, &TMainForm::pnlAselfCalParamOutOfRange, kIndicatorError},
    {protocol::kCalNoCorrection, &TMainForm::pnlAselfCalNoCorrection, kIndicatorWarning},
    {protocol::kCalUserErrorMap, &TMainForm::pnlASelfCalUserErrMap, kIndicatorGood},
}};

void ShowFlags(TMainForm& form, std::span<const FlagPanel> flags, uint16_t word) {
  for (const FlagPanel& flag : flags)
    (form.*flag.panel)->SetColor(Indicator((word & flag.mask) != 0, flag.on));
}
