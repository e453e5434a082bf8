// The colours of a reading's events and flags, the same in every view that shows them: the
// charts' markers and lanes, the events list.
#pragma once

#include <QColor>

namespace scope {

// The events' colours, as the charts' markers show them.
inline const QColor kLostColour(0xcc, 0x00, 0x00);
inline const QColor kFoundColour(0x00, 0x88, 0x00);
// Another encoder, met while searching or taken: not the green of the encoder found.
inline const QColor kAnotherColour(0xaa, 0x00, 0xaa);
inline const QColor kOperationColour(0x00, 0x80, 0x80);
inline const QColor kTurnsColour(0x7f, 0x7f, 0x7f);
inline const QColor kLimitColour(0xcc, 0x00, 0x00);
inline const QColor kOtherEventColour(0x80, 0x80, 0x80);

// A status flag's colour while on, as the window's panels show it: red for an error (light red
// for the multiturn error), orange for a warning.
inline const QColor kFlagErrorColour(0xff, 0x00, 0x00);
inline const QColor kFlagMultiturnColour(0xff, 0x5b, 0x5b);
inline const QColor kFlagWarningColour(0xff, 0xaa, 0x00);

}  // namespace scope
