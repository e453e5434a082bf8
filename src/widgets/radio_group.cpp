/*
 * Builds exclusive radio buttons from item names, with ids equal to their indexes, and stacks them
 * in one column below the caption on every resize.
 */
#include "widgets/radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <algorithm>

namespace platform {

TRadioGroup::TRadioGroup(QWidget* parent) : TControl(parent), group_(new QButtonGroup(this)) {
  group_->setExclusive(true);
}

void TRadioGroup::SetItems(const std::vector<std::string>& items) {
  // Deleting the old buttons also removes them from the group, so ids restart at 0.
  for (QWidget* b : buttons_) delete b;
  buttons_.clear();
  int id = 0;
  for (const auto& item : items) {
    auto* button = new QRadioButton(QString::fromStdString(item), this);
    group_->addButton(button, id++);
    buttons_.push_back(button);
  }
  PlaceItems();
}

std::string TRadioGroup::Item(int i) const {
  // at() throws std::out_of_range for an index outside the items.
  return static_cast<QRadioButton*>(buttons_.at(static_cast<size_t>(i)))->text().toStdString();
}

int TRadioGroup::ItemIndex() const {
  return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  // An out-of-range index clears the selection; exclusivity is lifted briefly because an exclusive
  // group will not uncheck its checked button.
  if (index < 0 || index >= Count()) {
    group_->setExclusive(false);
    if (QAbstractButton* b = group_->checkedButton()) b->setChecked(false);
    group_->setExclusive(true);
    return;
  }
  group_->button(index)->setChecked(true);
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QGroupBox::resizeEvent(event);
  PlaceItems();
}

void TRadioGroup::PlaceItems() {
  if (buttons_.empty()) return;
  // Items share the room below the caption evenly, one column.
  const int top = 14;
  const int room = std::max(0, height() - top - 4);
  // E.g. height 100 and 4 items: room 82, rows of 20 pixels, each 17-pixel button offset 1 pixel
  // down within its row.
  const int rowHeight = room / static_cast<int>(buttons_.size());
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const int y = top + static_cast<int>(i) * rowHeight;
    buttons_[i]->setGeometry(6, y + std::max(0, (rowHeight - 17) / 2), width() - 8, 17);
  }
}

}  // namespace platform
