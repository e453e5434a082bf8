/*
 * Sets up a panel's look and maps its bevel cuts onto one label frame style.
 */
#include "widgets/panel.h"

namespace platform {

TPanel::TPanel(QWidget* parent) : TTextControl(parent) {
  setAlignment(Qt::AlignCenter);
  setFocusPolicy(Qt::NoFocus);
  SetBevels(bvLowered, bvNone);
  SetColor(clBtnFace);
}

void TPanel::SetBevels(TBevelCut outer, TBevelCut inner) {
  // The outer cut wins; the inner one applies only when there is no outer one.
  const TBevelCut cut = outer != bvNone ? outer : inner;
  if (cut == bvNone) {
    setFrameStyle(QFrame::NoFrame);
    return;
  }
  setFrameStyle(QFrame::Panel | (cut == bvLowered ? QFrame::Sunken : QFrame::Raised));
  setLineWidth(1);
}

}  // namespace platform
