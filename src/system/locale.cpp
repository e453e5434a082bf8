/*
 * Reads decimal and group separators from a QLocale; LocaleSeparators keeps those of the system
 * locale from its first call.
 */
#include "system/locale.h"

#include <QLocale>

namespace platform {

NumberSeparators SeparatorsOf(const QLocale& locale) {
  return {locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()};
}

const NumberSeparators& LocaleSeparators() {
  static const NumberSeparators separators = SeparatorsOf(QLocale::system());
  return separators;
}

}  // namespace platform
