#pragma once

#include <QLabel>
#include <string>

#include "widgets/control.h"

namespace platform {

// Text in a fixed rectangle: lines wrapped at word boundaries, the rest cut off.
class TStaticText : public TControl<QLabel> {
 public:
  explicit TStaticText(QWidget* parent);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& text);

 private:
  std::string caption_;
};

}  // namespace platform
