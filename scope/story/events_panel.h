// The story of what was read, in a side panel: every entry of the live run or the recording
// (the encoder lost and found, a flag on and off, a limit broken and kept, an operation and its
// outcome, a clock step, a gap) with its local time, its kind, what it says and how long it
// lasted, a row each in a list over the story (never a widget per row: a day holds many), the
// kinds shown chosen in a menu. And Go to time: a small dialog that takes a time as a person
// types it.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QDockWidget>
#include <QLocale>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/recording/story.h"
#include "core/recording/typed_time.h"
#include "scope/reading/time_span.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QTreeView;

namespace scope {

// A duration as the list shows it, in the numbers of `locale`: "250 ms", "12.5 s", "4 min 05 s",
// "2 h 03 min 10 s".
QString DurationText(int64_t ms, const QLocale& locale);

// Whether an entry lasts a while (its duration shown once it ended).
using recording::Lasts;

// The time a jump to `entry` shows: the entry (to `latestMs` while it goes on) with a quarter of
// its duration either side, at least kLeastJumpMs, about its middle.
inline constexpr double kLeastJumpMs = 10'000;
TimeSpan EntryView(const recording::StoryEvent& entry, double latestMs);

// The entry a jump goes to, forward or back, of the kinds `kinds` (recording::StoryMask): from
// the entry `from` in the story's order (entries at the same time one after another) where it is
// given, else from the time `middleMs` (the view's middle); none where there is none.
std::optional<size_t> NextEntry(const recording::Story& story, uint32_t kinds,
                                std::optional<size_t> from, double middleMs, bool forward);

// The entries of a story of the kinds shown, a row each in the story's order: the time, the kind,
// the duration and the text. Update takes what the story gained since.
class StoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kTime, kKind, kDuration, kText, kColumns };
  // The entry's index in the story's Events(), for any column of a row.
  static constexpr int kEntryRole = Qt::UserRole;

  // Over `story`, which outlives the model.
  explicit StoryModel(const recording::Story& story, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  // The kinds shown, a bit per StoryKind (recording::StoryMask).
  uint32_t Kinds() const { return kinds_; }
  void SetKinds(uint32_t kinds);
  // The entries added to the story since, as rows at the end; the rows whose entries changed
  // since (ended, or a limit's entry taking up another break), their durations and texts; the
  // rows of entries withdrawn, taken out.
  void Update();
  // The story told anew (its limits changed): every row taken again.
  void Restart();
  // Over `story` from now on, which outlives the model: every row taken from it.
  void SetStory(const recording::Story& story);
  // The entry of a row, and the row of an entry (none where its kind is not shown).
  size_t EntryOf(int row) const { return rows_[static_cast<size_t>(row)]; }
  std::optional<int> RowOf(size_t entry) const;

 private:
  // The story's entries from `from` on, those of the kinds shown to the rows.
  void Take(size_t from);

  const recording::Story* story_;
  uint32_t kinds_ = recording::kAllStoryKinds;
  std::vector<size_t> rows_;  // the entries shown, in order
  size_t taken_ = 0;          // the story's entries looked at
  size_t withdrawn_ = 0;      // the story's withdrawn entries looked at
  // Entries not settled when looked at (Story::Settled), and what of them was shown.
  struct Open {
    size_t entry;
    recording::StoryEvent shown;
    uint32_t times;
  };
  std::vector<Open> open_;
};

// The panel: the kinds in a menu above the list, and the list.
class EventsPanel : public QDockWidget {
  Q_OBJECT

 public:
  explicit EventsPanel(const recording::Story& story, QWidget* parent = nullptr);

  StoryModel& Model() { return *model_; }
  QTreeView& List() { return *list_; }
  // The menu of the kinds: an action for each kind, in the order of StoryKind, checked where
  // shown.
  const std::array<QAction*, recording::kStoryKinds>& KindActions() const { return kindActions_; }
  uint32_t Kinds() const { return model_->Kinds(); }
  void SetKinds(uint32_t kinds);
  // What the story gained since, into the list; the selection and the scroll stay.
  void Update();
  // The story told anew: the list taken again, nothing selected.
  void Restart();
  // Another story listed (a station's encoder selected), which outlives the panel.
  void SetStory(const recording::Story& story);
  // Whether the story is being told anew (for limits changed): said beside the count; the list
  // shows the story as it was until then.
  void SetTelling(bool telling);
  // The width the panel needs for each of its columns whole, the text's first `textChars`
  // characters; the characters of the longest text listed (of the first rows), at most `most`.
  int ColumnsWidth(int textChars) const;
  int LongestText(int most) const;
  // The entry's row selected and brought into sight (where its kind is shown).
  void Select(size_t entry);
  std::optional<size_t> Selected() const;

 signals:
  // The user clicked an entry, or pressed Enter on it.
  void Chosen(size_t entry);

 private:
  void ShowCount();

  StoryModel* model_;
  QTreeView* list_;
  QToolButton* kindsButton_;
  QLabel* count_;
  bool telling_ = false;
  std::array<QAction*, recording::kStoryKinds> kindActions_{};
};

// Go to time: a line to type a time in (what recording::ParseTypedTime takes), Go and Close. Not
// modal. Go hands the time typed to `go`, which says what is wrong with it (nothing where it was
// shown: the dialog closes); a text that is not a time is said in the dialog, as plain text.
class GoToTime : public QDialog {
  Q_OBJECT

 public:
  using Go = std::function<std::optional<QString>(const recording::TypedTime&)>;
  GoToTime(Go go, QWidget* parent = nullptr);

  QLineEdit& Field() { return *field_; }
  // What the dialog says about the last time typed; empty while nothing is wrong.
  QString Said() const;

  // Go: the time shown, or what is wrong said.
  void accept() override;

 private:
  Go go_;
  QLineEdit* field_;
  QLabel* said_;
};

}  // namespace scope
