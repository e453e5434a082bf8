#include "widgets/check_box.h"

#include "widgets/control_p.h"

namespace platform {

TCheckBox::TCheckBox(QWidget* parent) : TControl(parent) {
  // toggled: every change of the checked state, by the user or the program, and only then.
  QObject::connect(this, &QCheckBox::toggled, [this](bool) {
    Deliver(this, [this] {
      if (OnClick) OnClick(this);
    });
  });
}

}  // namespace platform
