// What every control shares: the event handlers' types, colours and fonts, the handling of
// errors in handlers, and the TControl base.
#pragma once

#include <QColor>
#include <QObject>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "widgets/colors.h"

namespace platform {

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* sender)>;

// Modifier keys held with a key press.
enum TShiftFlag : unsigned { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssMeta = 8 };
using TShiftState = unsigned;
using TKeyEvent = std::function<void(TObject* sender, uint16_t& key, TShiftState shift)>;

QColor ToQColor(TColor color);

// Runs an event handler; an error that escapes it is shown in an error box and the program
// goes on, the handler's remaining steps skipped.
void Guarded(const std::function<void()>& handler);

// Text in a control: UTF-8. Device bytes are shown as Latin-1 (see Latin1Text).
std::string Latin1Text(const std::string& bytes);

// The whole number a text holds (optional blanks before it, an optional sign, decimal digits),
// or nothing. One beyond 32 bits is taken at the nearest 32-bit limit, however many digits.
std::optional<int32_t> ParseWholeNumber(const std::string& text);

// Font by pixel height, not point size, so nothing scales with the screen; where the named
// font cannot be drawn at that height, a substitute of the same height and weight is.
struct TFontDescription {
  std::string name;
  int pixelHeight = 11;  // character height
  bool bold = false;
  // For a bitmap font: the cell height of the size to draw (character height plus internal
  // leading); the named font is asked for by it, a substitute by the character height.
  int cellHeight = 0;
  // Whole-pixel advances (full hinting).
  bool fullHinting = false;
};
void ApplyFont(QWidget* w, const TFontDescription& font);

// Behaviour every control shares.
template <class W>
class TControl : public W {
 public:
  explicit TControl(QWidget* parent) : W(parent) {}
  void SetBounds(int left, int top, int width, int height) {
    this->setGeometry(left, top, width, height);
  }
  int Left() const { return this->x(); }
  int Top() const { return this->y(); }
  int Width() const { return this->width(); }
  int Height() const { return this->height(); }
  // The control's own visibility, whether or not its window is on the screen.
  bool Visible() const { return visible_; }
  void SetVisible(bool v) {
    visible_ = v;
    this->setVisible(v);
  }
  bool Enabled() const { return this->isEnabled(); }
  void SetEnabled(bool e) { this->setEnabled(e); }
  void SetHint(const std::string& hint) { this->setToolTip(QString::fromStdString(hint)); }
  // Invalidates and paints at once.
  void Repaint() { this->repaint(); }

 private:
  bool visible_ = true;
};

// Background fill in a control's own colour.
void FillWith(QWidget* w, TColor color);

}  // namespace platform
