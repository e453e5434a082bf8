// Helpers the controls' sources share; not for use outside src/widgets (no public header
// includes this one).
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <cmath>
#include <functional>
#include <string>

namespace platform {

// Line breaks are CR LF in the program's texts; Qt wants LF alone.
QString Display(const std::string& text);

// An event handler of `owner`, as events deliver it: guarded, and held while an exchange waits.
// A control's handler held meanwhile runs only while the control is still on and shown.
void Deliver(QObject* owner, const std::function<void()>& handler);

// Whether `v` is a whole number (a scale, a device offset).
inline bool Whole(qreal v) {
  return v == std::floor(v);
}

}  // namespace platform
