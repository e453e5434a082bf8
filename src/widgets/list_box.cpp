#include "widgets/list_box.h"

#include <QByteArray>
#include <QListWidgetItem>

namespace platform {

TListBox::TListBox(QWidget* parent) : TControl(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void TListBox::Add(const std::string& item) {
  auto* row = new QListWidgetItem(QString::fromStdString(item), this);
  // The bytes as given, whatever the text shows of them (a name that is not UTF-8).
  row->setData(Qt::UserRole, QByteArray::fromStdString(item));
  // Rows of the layout's height, whatever the face the screen's scale draws them in.
  row->setSizeHint(QSize(0, kRowHeight));
}

std::string TListBox::Item(int i) const {
  return item(i)->data(Qt::UserRole).toByteArray().toStdString();
}

int TListBox::ItemIndex() const {
  const auto selected = selectedItems();
  return selected.isEmpty() ? -1 : row(selected.first());
}

void TListBox::SetItemIndex(int index) {
  if (index < 0 || index >= count()) {
    ClearSelection();
    return;
  }
  setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void TListBox::SetItemHint(int index, const std::string& hint) {
  if (QListWidgetItem* row = item(index)) row->setToolTip(QString::fromStdString(hint));
}

void TListBox::ClearSelection() {
  clearSelection();
  setCurrentRow(-1, QItemSelectionModel::Clear);
}

}  // namespace platform
