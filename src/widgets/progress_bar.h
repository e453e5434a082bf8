/*
 * Declares a progress bar whose Max and Position read and write the toolkit's range and value.
 */
#pragma once

#include <QProgressBar>

#include "widgets/control.h"

namespace platform {

class TProgressBar : public TControl<QProgressBar> {
 public:
  explicit TProgressBar(QWidget* parent);
  int Max() const { return maximum(); }
  void SetMax(int max) { setMaximum(max); }
  int Position() const { return value(); }
  void SetPosition(int position);
};

}  // namespace platform
