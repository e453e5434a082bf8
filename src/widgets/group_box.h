/*
 * A Qt group box whose frame caption is set and read as std::string, converted through QString.
 */
#pragma once

#include <QGroupBox>
#include <string>

#include "widgets/control.h"

namespace platform {

class TGroupBox : public TControl<QGroupBox> {
 public:
  explicit TGroupBox(QWidget* parent);
  void SetCaption(const std::string& text) { setTitle(QString::fromStdString(text)); }
  std::string Caption() const { return title().toStdString(); }
};

}  // namespace platform
