#pragma once

#include <QPushButton>
#include <string>

#include "widgets/control.h"

namespace platform {

class TButton : public TControl<QPushButton> {
 public:
  explicit TButton(QWidget* parent);
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& text) { setText(QString::fromStdString(text)); }
  // Runs the click handler as a real click would.
  void Click();
  TNotifyEvent OnClick;
};

}  // namespace platform
