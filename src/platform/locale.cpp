#include "platform/locale.h"

#include <QRawFont>
#include <QWidget>
#include <deque>
#include <utility>

namespace platform {

protocol::NumberSeparators SeparatorsOf(const QLocale& locale) {
  return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

const protocol::NumberSeparators& LocaleSeparators() {
  static const protocol::NumberSeparators separators = SeparatorsOf(QLocale::system());
  return separators;
}

namespace {
std::string Drawable(const std::string& separator, const QRawFont& font) {
  QString text = QString::fromStdString(separator);
  for (QChar& c : text)
    if (c.isSpace() && c != u' ' && !font.supportsCharacter(c)) c = u' ';
  return text.toStdString();
}
}  // namespace

protocol::NumberSeparators DrawableSeparators(const protocol::NumberSeparators& separators,
                                              const QFont& font) {
  const QRawFont raw = QRawFont::fromFont(font);
  return {Drawable(separators.decimal, raw), Drawable(separators.thousands, raw)};
}

const protocol::NumberSeparators& SeparatorsFor(const QWidget& w) {
  // A window has a few fonts, each looked at once.
  static std::deque<std::pair<QFont, protocol::NumberSeparators>> known;  // stable references
  const QFont& font = w.font();
  for (const auto& [f, separators] : known)
    if (f == font) return separators;
  known.emplace_back(font, DrawableSeparators(LocaleSeparators(), font));
  return known.back().second;
}

}  // namespace platform
