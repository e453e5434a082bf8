#pragma once

#include <QListWidget>
#include <string>

#include "widgets/control.h"

namespace platform {

class TListBox : public TControl<QListWidget> {
 public:
  static constexpr int kRowHeight = 13;
  explicit TListBox(QWidget* parent);
  void Clear() { clear(); }
  void Add(const std::string& item);
  // Takes item `index` out of the list; the selection stays on the item it was on.
  void Delete(int index) { delete takeItem(index); }
  int Count() const { return count(); }
  // The item as it was added, byte for byte.
  std::string Item(int i) const;
  // -1 when no item is selected.
  int ItemIndex() const;
  // Makes `index` the only selected item; -1 clears the selection.
  void SetItemIndex(int index);
  // The hint an item shows under the mouse; empty: none.
  void SetItemHint(int index, const std::string& hint);
  void ClearSelection();
  // Paints the frame and the rows at once.
  void Repaint() {
    repaint();
    viewport()->repaint();
  }
};

}  // namespace platform
