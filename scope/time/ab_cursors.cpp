/*
 * Keeps two optional whole-millisecond times, A and B, and mirrors them onto the charts as
 * labelled marks. They are placed by clicks on the charts (the Picked signal) or by menu actions
 * that use the mouse's time or the view's middle. Every change goes through Show, which rebuilds
 * the marks and emits Moved; Place and Clear return early when nothing would change.
 */
#include "scope/time/ab_cursors.h"

#include <QAction>
#include <QMenu>
#include <cmath>
#include <vector>

#include "scope/time/charts.h"

namespace scope {

namespace {

size_t IndexOf(AbCursor cursor) {
  // Slot of `cursor` in at_: 0 for A, 1 for B.
  return cursor == AbCursor::kA ? 0 : 1;
}

}  // namespace

QString CursorName(AbCursor cursor) {
  return cursor == AbCursor::kA ? "A" : "B";
}

AbCursors::AbCursors(Charts& charts, QObject* parent) : QObject(parent), charts_(charts) {
  connect(&charts_, &Charts::Picked, this, [this](double timeMs, Qt::KeyboardModifiers keys) {
    // Charts emit Picked only with Shift or Ctrl held, so Shift (with or without Ctrl) places A
    // and Ctrl alone places B.
    Place(keys & Qt::ShiftModifier ? AbCursor::kA : AbCursor::kB, timeMs);
  });
}

std::optional<int64_t> AbCursors::At(AbCursor cursor) const {
  return at_[IndexOf(cursor)];
}

std::optional<std::pair<int64_t, int64_t>> AbCursors::Between() const {
  if (!at_[0] || !at_[1]) return std::nullopt;
  // Ordered whichever cursor is earlier: A at 500 and B at 200 give (200, 500).
  return std::pair(std::min(*at_[0], *at_[1]), std::max(*at_[0], *at_[1]));
}

void AbCursors::Place(AbCursor cursor, double timeMs) {
  if (!std::isfinite(timeMs)) return;
  // Non-finite times are dropped first; 1234.5 rounds half away from zero to 1235.
  const auto at = static_cast<int64_t>(std::llround(timeMs));
  if (at_[IndexOf(cursor)] == at) return;
  at_[IndexOf(cursor)] = at;
  Show();
}

void AbCursors::PlaceHere(AbCursor cursor) {
  const TimeSpan view = charts_.View();
  // The mouse's place is the charts' while they show (not the ring view's).
  const auto pointed = charts_.isVisible() ? charts_.PointedMs() : std::nullopt;
  // Without a pointed time, a view of 1000 to 3000 ms places the cursor at 2000.
  Place(cursor, pointed.value_or((view.fromMs + view.toMs) / 2));
}

void AbCursors::Clear() {
  if (!Any()) return;
  at_ = {};
  Show();
}

void AbCursors::Show() {
  std::vector<TimeMark> marks;
  // Marks are rebuilt from scratch, so an unplaced cursor's mark disappears.
  for (const AbCursor cursor : {AbCursor::kA, AbCursor::kB})
    if (const auto at = At(cursor))
      marks.push_back({static_cast<double>(*at), CursorName(cursor),
                       cursor == AbCursor::kA ? kCursorAColour : kCursorBColour});
  charts_.SetMarks(std::move(marks));
  emit Moved();
}

void AbCursors::AddActions(QMenu& menu) {
  const auto add = [&](const QString& text, const QKeySequence& key, const QString& tip,
                       auto handler) {
    QAction* action = menu.addAction(text);
    action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(tip);
    connect(action, &QAction::triggered, this, handler);
  };
  add("Place cursor &A", QKeySequence(Qt::Key_A),
      "Cursor A at the time under the mouse, or the view's middle (or Shift+click)",
      [this] { PlaceHere(AbCursor::kA); });
  add("Place cursor &B", QKeySequence(Qt::Key_B),
      "Cursor B at the time under the mouse, or the view's middle (or Ctrl+click)",
      [this] { PlaceHere(AbCursor::kB); });
  add("&Clear cursors", QKeySequence(Qt::Key_Escape), "Take cursors A and B away",
      [this] { Clear(); });
}

}  // namespace scope
