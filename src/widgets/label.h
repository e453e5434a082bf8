#pragma once

#include <string>

#include "widgets/text_control.h"

namespace platform {

class TLabel : public TTextControl {
 public:
  explicit TLabel(QWidget* parent);
  // Sizes the label to its text: the left and top edges stay, it grows right and down.
  void SetCaption(const std::string& text);
};

}  // namespace platform
