// The chooser of a reference's alignment, over the recording shown: its moment (its first
// record or one of its events) at one of the shown's.
#pragma once

#include <QString>
#include <functional>
#include <vector>

#include "scope/reading/history.h"
#include "scope/reading/reference.h"

class QDialog;
class QWidget;

namespace scope {

// A time the user marked, to align at: "Cursor A" and its time.
struct NamedTime {
  QString name;
  double timeMs = 0;
};

// The chooser of a reference's alignment: a dialog that never blocks, with its moment (its first
// record or one of its events) and the shown's (its first record, one of its events, or one of
// `times`, the cursors placed), the current alignment chosen at first; `then` with the alignment
// chosen once accepted. Deleted when closed.
QDialog* AskAlignment(QWidget* parent, const History& shown, const History& reference,
                      const Alignment& now, const std::vector<NamedTime>& times,
                      std::function<void(const Alignment&)> then);

}  // namespace scope
