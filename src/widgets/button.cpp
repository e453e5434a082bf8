/*
 * A push button whose clicks, real or from Click, reach OnClick through Deliver.
 */
#include "widgets/button.h"

#include "widgets/control_p.h"

namespace platform {

TButton::TButton(QWidget* parent) : TControl(parent) {
  QObject::connect(this, &QPushButton::clicked, [this] {
    Deliver(this, [this] {
      if (OnClick) OnClick(this);
    });
  });
}

void TButton::Click() {
  // Emits clicked, so the handler goes through the same Deliver path as a real click.
  click();
}

}  // namespace platform
