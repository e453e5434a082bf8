// The colours of a reading's events and flags, the same in every view that shows them: the
// charts' markers and lanes, the events list; and the colour of each encoder of a station, its
// lines on the charts and its row in the list.
#pragma once

#include <QColor>
#include <array>
#include <cstddef>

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

// Each encoder of a station in a colour of its own, by its place in the station; after the
// tenth, round again.
inline const std::array<QColor, 10> kEncoderColours = {
    QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x17, 0xbe, 0xcf), QColor(0xbc, 0xbd, 0x22),
    QColor(0x00, 0x00, 0x00)};
inline QColor EncoderColour(size_t place) {
  return kEncoderColours[place % kEncoderColours.size()];
}

}  // namespace scope
