/*
 * Helpers shared by the controls: colour and text conversion to Qt, delivery of event handlers
 * through RunHandler with exceptions shown as an error dialog, parsing of whole numbers, and font
 * and background setup.
 */
#include "widgets/control.h"

#include <QPalette>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "system/application.h"
#include "widgets/control_p.h"
#include "widgets/dialogs.h"
#include "widgets/fonts.h"

namespace platform {

QColor ToQColor(TColor c) {
  return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

QString Display(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Only "\r\n" pairs become single newlines; a lone "\r" stays.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

void Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    // Only std::exception is caught here; anything else leaves the handler as thrown.
    MessageDlg(e.what(), mtError, mbOK, 0);
  }
}

void Deliver(QObject* owner, const std::function<void()>& handler) {
  std::function<bool()> allowed;
  if (owner->isWidgetType())
    allowed = [control = QPointer<QWidget>(static_cast<QWidget*>(owner))] {
      return control && control->isEnabled() &&
             (control->isWindow() || control->isVisibleTo(control->window()));
    };
  RunHandler(
      owner, [handler] { Guarded(handler); }, std::move(allowed));
}

std::string Latin1Text(const std::string& bytes) {
  // Each byte becomes the code point of the same value, returned as UTF-8, so byte E9 becomes "é"
  // (C3 A9).
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

std::optional<int32_t> ParseWholeNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Empty, blank or sign-only text has no digits.
  if (i == text.size()) return std::nullopt;
  // Stops growing past the 32-bit range, so that no count of digits can overflow it.
  constexpr int64_t kBeyond = static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 2;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = std::min(value * 10 + (text[i] - '0'), kBeyond);
  }
  if (negative) value = -value;
  // Values past the range are clamped: "99999999999" stops growing at 2147483649 and yields
  // 2147483647, while "-2147483648" comes out exact.
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void ApplyFont(QWidget* w, const TFontDescription& font) {
  w->setFont(MakeFont(font, w->devicePixelRatioF()));
}

void FillWith(QWidget* w, TColor color) {
  QPalette palette = w->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  w->setPalette(palette);
  // Without this, the palette's Window colour is not painted behind the widget.
  w->setAutoFillBackground(true);
}

}  // namespace platform
