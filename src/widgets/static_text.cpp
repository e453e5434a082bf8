/*
 * Sets up top-left, wrapped plain text; the caption is kept as given beside its displayed form.
 */
#include "widgets/static_text.h"

#include "widgets/control_p.h"

namespace platform {

TStaticText::TStaticText(QWidget* parent) : TControl(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TStaticText::SetCaption(const std::string& text) {
  caption_ = text;
  setText(Display(text));
}

}  // namespace platform
