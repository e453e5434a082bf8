/*
 * Declares a bevelled panel that shows a caption.
 */
#pragma once

#include <string>

#include "widgets/text_control.h"

namespace platform {

enum TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public TTextControl {
 public:
  explicit TPanel(QWidget* parent);
  void SetCaption(const std::string& text) {
    // The current size goes in as `before`: a caption change leaves the panel's size as it was.
    if (ShowCaption(text)) PaintChange(size());
  }
  void SetBevels(TBevelCut outer, TBevelCut inner);
};

}  // namespace platform
