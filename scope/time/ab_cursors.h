// The two cursors, A and B: times on the charts' axis the user places to read the series there
// and the statistics between them. Placed with the keys A and B at the mouse's time (the view's
// middle while the mouse is not over the charts) or by a click with Shift (A) or Ctrl (B),
// cleared with Esc; each drawn on every chart as a labelled line over the columns.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

class QMenu;

namespace scope {

class Charts;

inline const QColor kCursorAColour(0xc0, 0x00, 0xc0);
inline const QColor kCursorBColour(0x00, 0x90, 0xc0);

enum class AbCursor { kA, kB };

class AbCursors : public QObject {
  Q_OBJECT

 public:
  // On `charts`, which outlive the cursors: drawn there, placed by clicks there.
  explicit AbCursors(Charts& charts, QObject* parent = nullptr);

  // Where a cursor is, in whole ms of the axis; none while it is not placed.
  std::optional<int64_t> At(AbCursor cursor) const;
  // Both placed: the time from the earlier to the later, [from, to).
  std::optional<std::pair<int64_t, int64_t>> Between() const;
  bool Any() const { return at_[0] || at_[1]; }

  // The cursor to `timeMs`, rounded to the millisecond.
  void Place(AbCursor cursor, double timeMs);
  // To the time under the mouse, while it is over the charts; else to the view's middle.
  void PlaceHere(AbCursor cursor);
  void Clear();

  // "Place cursor &A" (A), "Place cursor &B" (B) and "&Clear cursors" (Esc), added to `menu`,
  // their keys working anywhere in its window.
  void AddActions(QMenu& menu);

 signals:
  // A cursor placed or cleared.
  void Moved();

 private:
  void Show();

  Charts& charts_;
  std::array<std::optional<int64_t>, 2> at_;
};

// A cursor's name as shown: "A", "B".
QString CursorName(AbCursor cursor);

}  // namespace scope
