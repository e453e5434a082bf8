/*
 * Declares a group box holding one exclusive column of radio buttons indexed from 0.
 */
#pragma once

#include <QGroupBox>
#include <QWidget>
#include <string>
#include <vector>

#include "widgets/control.h"

class QButtonGroup;

namespace platform {

class TRadioGroup : public TControl<QGroupBox> {
 public:
  explicit TRadioGroup(QWidget* parent);
  void SetCaption(const std::string& text) { setTitle(QString::fromStdString(text)); }
  void SetItems(const std::vector<std::string>& items);
  int Count() const { return static_cast<int>(buttons_.size()); }
  std::string Item(int i) const;
  // -1 when no item is selected.
  int ItemIndex() const;
  void SetItemIndex(int index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceItems();
  // A child of the box, so it is freed with it; each button's id is its index.
  QButtonGroup* group_;
  // In item order, for placing the buttons and reading their captions.
  std::vector<QWidget*> buttons_;
};

}  // namespace platform
