#pragma once

#include <QAbstractSpinBox>
#include <QString>
#include <QValidator>
#include <cstdint>
#include <string>

#include "widgets/control.h"

namespace platform {

// A number field whose value, while the user types, is the typed whole number (or the lower
// bound when the text is not one); the bounds are applied when it loses the focus or steps.
class TSpinEdit : public TControl<QAbstractSpinBox> {
 public:
  explicit TSpinEdit(QWidget* parent);
  int32_t Value() const;
  void SetValue(int32_t value);
  std::string Text() const;
  // Puts `text` in the field as typing would.
  void SetText(const std::string& text);
  void SetRange(int32_t minValue, int32_t maxValue) {
    min_ = minValue;
    max_ = maxValue;
  }
  void SetIncrement(int32_t step) { increment_ = step; }
  int32_t MinValue() const { return min_; }
  int32_t MaxValue() const { return max_; }
  TNotifyEvent OnChange;

  void stepBy(int steps) override;
  QValidator::State validate(QString& input, int& pos) const override;

 protected:
  StepEnabled stepEnabled() const override { return StepUpEnabled | StepDownEnabled; }
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int32_t Bounded(int32_t value) const;
  int32_t min_ = 0;
  int32_t max_ = 100;
  int32_t increment_ = 1;
};

}  // namespace platform
