#include "widgets/spin_edit.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>

#include "widgets/control_p.h"

namespace platform {

TSpinEdit::TSpinEdit(QWidget* parent) : TControl(parent) {
  setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  QObject::connect(lineEdit(), &QLineEdit::textChanged, [this](const QString&) {
    Deliver(this, [this] {
      if (OnChange) OnChange(this);
    });
  });
}

int32_t TSpinEdit::Value() const {
  const auto typed = ParseWholeNumber(Text());
  return typed ? *typed : min_;
}

int32_t TSpinEdit::Bounded(int32_t value) const {
  if (max_ == min_) return value;
  return std::clamp(value, min_, max_);
}

void TSpinEdit::SetValue(int32_t value) {
  SetText(std::to_string(Bounded(value)));
}

std::string TSpinEdit::Text() const {
  return lineEdit()->text().toStdString();
}

void TSpinEdit::SetText(const std::string& text) {
  lineEdit()->setText(QString::fromStdString(text));
}

void TSpinEdit::stepBy(int steps) {
  const int64_t next = static_cast<int64_t>(Value()) + static_cast<int64_t>(steps) * increment_;
  SetValue(static_cast<int32_t>(std::clamp<int64_t>(next, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max())));
}

QValidator::State TSpinEdit::validate(QString& /*input*/, int& /*pos*/) const {
  // Any text may stand while typing; the value says what it means.
  return QValidator::Acceptable;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
  // The field then reads as the value it stands for: within its bounds, and a number.
  if (Text() != std::to_string(Bounded(Value()))) SetValue(Value());
  QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace platform
