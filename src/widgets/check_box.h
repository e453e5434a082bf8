#pragma once

#include <QCheckBox>
#include <string>

#include "widgets/control.h"

namespace platform {

class TCheckBox : public TControl<QCheckBox> {
 public:
  explicit TCheckBox(QWidget* parent);
  std::string Caption() const { return text().toStdString(); }
  void SetCaption(const std::string& text) { setText(QString::fromStdString(text)); }
  bool Checked() const { return isChecked(); }
  // A real change runs OnClick; the same state runs nothing.
  void SetChecked(bool checked) { setChecked(checked); }
  TNotifyEvent OnClick;
};

}  // namespace platform
