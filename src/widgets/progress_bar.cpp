/*
 * Sets up a textless 0 to 100 bar; positions outside the range are clamped, so 150 shows 100.
 */
#include "widgets/progress_bar.h"

#include <algorithm>

namespace platform {

TProgressBar::TProgressBar(QWidget* parent) : TControl(parent) {
  setRange(0, 100);
  setValue(0);
  setTextVisible(false);
}

void TProgressBar::SetPosition(int position) {
  setValue(std::clamp(position, minimum(), maximum()));
}

}  // namespace platform
