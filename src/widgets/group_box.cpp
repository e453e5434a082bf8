/*
 * Constructs the group box, handing its parent to the TControl base.
 */
#include "widgets/group_box.h"

namespace platform {

TGroupBox::TGroupBox(QWidget* parent) : TControl(parent) {}

}  // namespace platform
