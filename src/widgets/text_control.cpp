#include "widgets/text_control.h"

#include <QAccessible>
#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyle>
#include <algorithm>

#include "widgets/control_p.h"

namespace platform {

namespace {
// Assistive technology that starts reads every text control's text from the toolkit.
class TextHandOver : public QAccessible::ActivationObserver {
 public:
  TextHandOver() { QAccessible::installActivationObserver(this); }
  void accessibilityActiveChanged(bool active) override {
    if (!active) return;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* control = dynamic_cast<TTextControl*>(w)) control->HandOverText();
  }
};

// The toolkit's own style, whose label drawing the text controls reproduce.
bool FusionStyle(const QWidget& w) {
  return w.style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}
}  // namespace

TTextControl::TTextControl(QWidget* parent) : TControl(parent), fusion_(FusionStyle(*this)) {
  setTextFormat(Qt::PlainText);
  static TextHandOver handOver;  // installed once, for the program's life
}

void TTextControl::HandOverText() {
  if (handedOver_) return;
  handedOver_ = true;
  // The label needs no repaint for it: the text is shown already, or about to be.
  Unpainted([&] { setText(shown_); });
}

bool TTextControl::ShowCaption(const std::string& text) {
  // The same text again changes nothing: no new layout, no repaint (most of a poll's updates).
  if (captioned_ && text == caption_) return false;
  captioned_ = true;
  caption_ = text;
  shown_ = Display(text);
  const bool drawn = DrawsText();
  shownBefore_ = lines_.Bounds(contentsRect(), alignment());
  const auto [from, to] = lines_.Set(shown_, font(), this);
  // The toolkit gets the text where it draws it and where assistive technology reads it;
  // the label's repaint is left to PaintChange.
  handedOver_ = false;
  if (!DrawsText() || QAccessible::isActive()) HandOverText();
  // Text drawn from its own lines before and after: only what changed is painted again; at a
  // fractional scale, where a part is rounded otherwise than the whole, all of the contents.
  partial_ = drawn && DrawsText() && Whole(devicePixelRatioF());
  changedRows_ = {from, to};
  return true;
}

bool TTextControl::TopLeft() const {
  return partial_ && (alignment() & Qt::AlignLeft) && (alignment() & Qt::AlignTop);
}

void TTextControl::Unpainted(const std::function<void()>& change) {
  // Not a repaint of the control's own: nothing of it is marked for painting meanwhile.
  const bool updating = updatesEnabled();
  if (updating) setAttribute(Qt::WA_UpdatesDisabled, true);
  change();
  if (updating) setAttribute(Qt::WA_UpdatesDisabled, false);
}

void TTextControl::PaintChange(const QSize& before) {
  // New text changes the contents, never the frame.
  if (!partial_) {
    update(contentsRect());
    return;
  }
  const QRect contents = contentsRect();
  // Ink may reach a little beyond a line's box: a margin of a quarter line around it.
  const int margin = (fontMetrics().height() + 3) / 4;
  if (!TopLeft()) {
    // Text placed by the control's size moves with it; otherwise the characters that changed
    // in a line that stays where it was, or the text's old and new places.
    if (size() != before) {
      update(contents);
      return;
    }
    QRect changed = lines_.ChangedColumns(contents, alignment());
    if (changed.isEmpty()) changed = shownBefore_.united(lines_.Bounds(contents, alignment()));
    if (!changed.isEmpty()) update(changed.adjusted(-margin, -margin, margin, margin) & contents);
    return;
  }
  // Text at the top left stays where it is: the rows that changed and what the control
  // gained in growing.
  const auto [from, to] = changedRows_;
  QRect rows;
  if (to > from)
    rows = QRect(contents.x(), contents.y() + from - margin, contents.width(),
                 to - from + 2 * margin) &
           contents;
  const QRect kept(QPoint(0, 0), before);
  if (rect().width() == kept.width() || kept.isEmpty()) {
    // One rectangle: the rows and the new ones below.
    const QRect gained =
        kept.isEmpty() ? rect()
                       : QRect(0, kept.height(), width(), std::max(0, height() - kept.height()));
    const QRect changed = rows.united(gained);
    if (!changed.isEmpty()) update(changed);
    return;
  }
  QRegion changed(rows);
  changed += QRegion(rect()) - kept;
  if (!changed.isEmpty()) update(changed);
}

QSize TTextControl::TextSize() {
  if (!DrawsText() || margin() != 0 || frameWidth() != 0) {
    HandOverText();
    return sizeHint();
  }
  const QMargins m = contentsMargins();
  return (lines_.Size() + QSize(m.left() + m.right(), m.top() + m.bottom()))
      .expandedTo(minimumSize());
}

void TTextControl::SetColor(TColor color) {
  if (filled_ && color == color_) return;
  const bool wasFilled = filled_;
  filled_ = true;
  color_ = color;
  // The control paints its whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A panel's frame covers the colour beneath it: a new colour changes the inside alone.
  if (wasFilled && DrawsText() && Whole(devicePixelRatioF()) &&
      (frameShape() == QFrame::Panel || frameShape() == QFrame::NoFrame))
    update(contentsRect());
  else
    update();
}

bool TTextControl::DrawsText() const {
  // Selectable or focusable text is the toolkit's own to draw.
  constexpr Qt::TextInteractionFlags kOwnDrawn =
      Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
  if (!lines_.Drawable() || textFormat() != Qt::PlainText || wordWrap() || indent() >= 0 ||
      (textInteractionFlags() & kOwnDrawn) || focusPolicy() != Qt::NoFocus)
    return false;
  const Qt::Alignment align = alignment();
  if (align & (Qt::AlignRight | Qt::AlignBottom | Qt::AlignJustify)) return false;
  // A frame moves text aligned to its left or top edge inwards.
  if (frameWidth() != 0 && (align & (Qt::AlignLeft | Qt::AlignTop))) return false;
  return fusion_;
}

void TTextControl::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (filled_) {
    const QColor fill = ToQColor(color_);
    for (const QRect& r : event->region()) painter.fillRect(r, fill);
  }
  if (!DrawsText()) {
    painter.end();
    HandOverText();
    QLabel::paintEvent(event);
    return;
  }
  // As the toolkit draws a label's plain text: the frame, then the text in the contents.
  // The frame where the paint reaches it (at a fractional scale it reaches the frame's device
  // pixels at the contents' edge).
  if (!Whole(devicePixelRatioF()) || !contentsRect().contains(event->rect())) drawFrame(&painter);
  if (shown_.isEmpty()) return;
  const QBrush& ink = palette().brush(foregroundRole());
  if (pen_.brush() != ink || pen_.widthF() != painter.pen().widthF())
    pen_ = QPen(ink, painter.pen().widthF());
  painter.setPen(pen_);
  lines_.Draw(painter, contentsRect(), alignment(), event->rect());
}

void TTextControl::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::StyleChange) fusion_ = FusionStyle(*this);
  if (event->type() == QEvent::FontChange) lines_.Set(shown_, font(), this);
}

}  // namespace platform
