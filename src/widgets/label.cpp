#include "widgets/label.h"

namespace platform {

TLabel::TLabel(QWidget* parent) : TTextControl(parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Its text stands at the top left: growing, it paints only what it gains.
  setAttribute(Qt::WA_StaticContents);
}

void TLabel::SetCaption(const std::string& text) {
  if (!ShowCaption(text)) return;
  const QSize fitted = TextSize();
  const QSize before = size();
  if (fitted == before) {
    PaintChange(before);
  } else if (TopLeft() && fitted.width() >= before.width() && fitted.height() >= before.height()) {
    // Growing, the label paints its change and its new area as one (not the whole window's
    // region around it, as the toolkit's own growing would).
    Unpainted([&] { resize(fitted); });
    PaintChange(before);
  } else {
    resize(fitted);
    PaintChange(fitted);
  }
}

}  // namespace platform
