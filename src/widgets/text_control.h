#pragma once

#include <QLabel>
#include <QPen>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <string>
#include <utility>

#include "widgets/colors.h"
#include "widgets/control.h"
#include "widgets/text_lines.h"

namespace platform {

// A label's text and background: the text laid out once per change (not at every paint) and
// drawn as the toolkit draws a label's plain text; the background in the control's own colour.
class TTextControl : public TControl<QLabel> {
 public:
  const std::string& Caption() const { return caption_; }
  // The caption as shown: line breaks LF.
  const QString& ShownText() const { return shown_; }
  TColor Color() const { return color_; }
  // Gives the toolkit the text shown, for assistive technology and for its own drawing: done
  // only when either needs it, not at every caption.
  void HandOverText();
  // Fills the control's rectangle with `color`.
  void SetColor(TColor color);

 protected:
  explicit TTextControl(QWidget* parent);
  // Takes `text` to show; false when it is the text shown already (nothing to do). Then
  // PaintChange paints what changed, in the control's size by then (`before`: its size when
  // it was last painted).
  bool ShowCaption(const std::string& text);
  void PaintChange(const QSize& before);
  // Whether PaintChange paints only the rows that changed, the text standing at the top left.
  bool TopLeft() const;
  // Runs `change` without marking anything of the control for painting.
  void Unpainted(const std::function<void()>& change);
  // The size of the text in this control, as the toolkit's size hint gives it.
  QSize TextSize();
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // Whether the text is drawn from its own layout: plain text in the toolkit's own style, in a
  // place the frame does not shift; otherwise the toolkit draws it.
  bool DrawsText() const;
  bool fusion_;  // the style is the toolkit's own (kept: looked up at every caption and paint)
  std::string caption_;
  QString shown_;
  TColor color_ = clBtnFace;
  bool captioned_ = false, filled_ = false;
  bool handedOver_ = true;  // the toolkit's text is shown_
  // Rows of the text drawn otherwise since the last caption, and whether they alone need
  // painting (text at the top left, drawn from its own lines before and after).
  std::pair<int, int> changedRows_;
  bool partial_ = false;
  // Where the text stood before the last caption.
  QRect shownBefore_;
  QPen pen_;  // the text's, kept from paint to paint
  TextLines lines_;
};

}  // namespace platform
