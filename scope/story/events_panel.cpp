/*
 * Lists a story in a dock panel through a table model that keeps only the indices of entries of
 * the kinds shown. StoryModel takes new entries, refreshes entries not yet settled and drops
 * withdrawn ones. Each of these steps resumes where the last call stopped. rows_ stays ascending,
 * so a row is found by binary search. EventsPanel adds a kinds menu and a count label, keeping the
 * menu's checks and the selection in step with the model. The free functions format durations,
 * choose the span a jump shows and find the next entry of the listed kinds. GoToTime parses a
 * typed time and shows any problem inside itself.
 */
#include "scope/story/events_panel.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <bit>
#include <iterator>

#include "scope/reading/event_colours.h"
#include "scope/reading/time_text.h"
#include "system/locale.h"

namespace scope {

using recording::StoryKind;

// A negative duration shows as 0 ms. Below a minute, tenths are rounded half up: 12 449 ms gives
// 124 tenths, shown as "12.4 s". At 59 960 ms the tenths reach 600, so it falls through to the
// minute form: 60 s, shown as "1 min 00 s".
QString DurationText(int64_t ms, const QLocale& locale) {
  ms = std::max<int64_t>(ms, 0);
  if (ms < 1000) return QString("%1 ms").arg(ms);
  const int64_t tenths = (ms + 50) / 100;
  if (tenths < 600)
    return ChartLocale(locale).toString(static_cast<double>(tenths) / 10, 'f', 1) + " s";
  const int64_t seconds = (ms + 500) / 1000;
  const auto two = [](int64_t n) { return QString("%1").arg(n, 2, 10, QChar('0')); };
  if (seconds < 3600) return QString("%1 min %2 s").arg(seconds / 60).arg(two(seconds % 60));
  // Hours do not wrap into days: 90 000 s gives "25 h 00 min 00 s".
  return QString("%1 h %2 min %3 s")
      .arg(seconds / 3600)
      .arg(two(seconds / 60 % 60))
      .arg(two(seconds % 60));
}

// Given a valid `from`, it scans up to kNear entries past it one by one, then falls back on the
// story's time index.
std::optional<size_t> NextEntry(const recording::Story& story, uint32_t kinds,
                                std::optional<size_t> from, double middleMs, bool forward) {
  const std::vector<recording::StoryEvent>& entries = story.Events();
  std::optional<size_t> next;
  if (from && *from < entries.size()) {
    // From the entry shown, in the story's order: entries at the same time one after another.
    const auto listed = [&](size_t e) {
      return (kinds & recording::StoryMask(entries[e].kind)) != 0;
    };
    // A few entries one by one, for those at the same time; past them the story's index, so
    // that millions of entries of kinds not listed are passed over at once.
    constexpr size_t kNear = 64;
    if (forward) {
      const size_t end = std::min(entries.size(), *from + 1 + kNear);
      for (size_t e = *from + 1; e < end && !next; ++e)
        if (listed(e)) next = e;
      if (!next && end < entries.size()) {
        // The index is asked from one millisecond before the first unscanned entry, so that
        // entries at exactly its time are included.
        next = story.Next(entries[end].atMs - 1, kinds);
        // Many entries at one time: the index finds the first of them, not the one after.
        if (next && *next <= *from) {
          next.reset();
          // A plain scan from the end of the window finds the first listed entry after it.
          for (size_t e = end; e < entries.size() && !next; ++e)
            if (listed(e)) next = e;
        }
      }
    } else {
      // Going back, the window is the kNear entries before `from`, stopping at 0: from 70 it
      // covers entries 69 down to 6.
      const size_t end = *from > kNear ? *from - kNear : 0;
      for (size_t e = *from; e-- > end && !next;)
        if (listed(e)) next = e;
      if (!next && end > 0) {
        // The index is asked from one millisecond past the last entry before the window. A result
        // at or after `from` means it fell among entries at one time, so a plain scan backward
        // replaces it.
        next = story.Previous(entries[end - 1].atMs + 1, kinds);
        if (next && *next >= *from) {
          next.reset();
          for (size_t e = end; e-- > 0 && !next;)
            if (listed(e)) next = e;
        }
      }
    }
  } else {
    // Without a usable `from`, the view's middle is rounded to whole milliseconds: down going
    // forward, up going back.
    next = forward ? story.Next(static_cast<int64_t>(std::floor(middleMs)), kinds)
                   : story.Previous(static_cast<int64_t>(std::ceil(middleMs)), kinds);
  }
  return next;
}

// An ended entry spans to its end. One that lasts and has not ended spans to latestMs, never
// before its start. Any other entry is an instant. For an entry from 0 to 20 000 the length is 30
// 000, about 10 000, giving -5 000 to 25 000.
TimeSpan EntryView(const recording::StoryEvent& entry, double latestMs) {
  const auto from = static_cast<double>(entry.atMs);
  double to = from;
  if (entry.endMs)
    to = static_cast<double>(*entry.endMs);
  else if (Lasts(entry))
    to = std::max(from, latestMs);
  const double length = std::max((to - from) * 1.5, kLeastJumpMs);
  const double middle = (from + to) / 2;
  return {middle - length / 2, middle + length / 2};
}

namespace {

// A kind's colour in the list, as its marker's on the charts; none for the kinds that end
// something.
std::optional<QColor> KindColour(StoryKind kind) {
  switch (kind) {
    case StoryKind::kLost:
    case StoryKind::kLimitBroken:
      return kLostColour;
    case StoryKind::kFound:
      return kFoundColour;
    case StoryKind::kAnother:
      return kAnotherColour;
    case StoryKind::kFlagOn:
      return kFlagWarningColour.darker(130);
    case StoryKind::kOperation:
    case StoryKind::kOperationEnd:
      return kOperationColour;
    default:
      return std::nullopt;
  }
}

// An entry's text as the markers show their events: the story writes the texts from outside
// printable and bounded, a backslash as two; shown single again.
QString EntryText(const std::string& text) {
  // Two backslashes in a row become one, a single one stays, and three give two.
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    shown += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return QString::fromStdString(shown);
}

}  // namespace

// Withdrawals made so far are counted as seen, so Update removes rows only for later ones; then
// every entry so far is taken.
StoryModel::StoryModel(const recording::Story& story, QObject* parent)
    : QAbstractTableModel(parent), story_(&story), withdrawn_(story.Withdrawn().size()) {
  Take(0);
}

int StoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int StoryModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

// A row past the end gives nothing; each row reaches its entry through rows_.
QVariant StoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const size_t entry = EntryOf(index.row());
  const recording::StoryEvent& e = story_->Events()[entry];
  switch (role) {
    case kEntryRole:
      return QVariant::fromValue(static_cast<qulonglong>(entry));
    case Qt::DisplayRole:
    // Both roles share one text, but only the text column gets a tooltip.
    case Qt::ToolTipRole: {
      QString text;
      switch (index.column()) {
        case kTime:
          text = TimeText(static_cast<double>(e.atMs), QLocale());
          break;
        case kKind:
          text = QString::fromUtf8(recording::StoryKindName(e.kind));
          break;
        case kDuration:
          // The length of an ended entry, "not ended" for one that lasts, and nothing for an
          // instant.
          if (e.endMs)
            text = DurationText(*e.endMs - e.atMs, QLocale());
          else if (Lasts(e))
            text = "not ended";
          break;
        default:
          // The text column shows the story's text with the locale's separators, its doubled
          // backslashes shown single.
          text = EntryText(recording::StoryText(*story_, e, platform::SeparatorsOf(QLocale())));
      }
      // A tooltip takes markup where it looks like some: the text as it is, escaped.
      if (role == Qt::ToolTipRole)
        return index.column() == kText ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal)
                                       : QVariant();
      return text;
    }
    case Qt::TextAlignmentRole:
      return index.column() == kDuration
                 ? QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter))
                 : QVariant();
    case Qt::ForegroundRole:
      if (index.column() == kKind)
        if (const auto colour = KindColour(e.kind)) return *colour;
      return {};
    default:
      return {};
  }
}

QVariant StoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kTime:
      return "Time";
    case kKind:
      return "Kind";
    case kDuration:
      return "Lasted";
    case kText:
      return "Event";
    default:
      return {};
  }
}

// Bits beyond the known kinds are dropped before comparing, so an unchanged set skips the reset.
// Rows are rebuilt from the entries already taken in order, which keeps rows_ ascending.
void StoryModel::SetKinds(uint32_t kinds) {
  kinds &= recording::kAllStoryKinds;
  if (kinds == kinds_) return;
  beginResetModel();
  kinds_ = kinds;
  rows_.clear();
  const auto& events = story_->Events();
  for (size_t e = 0; e < taken_; ++e)
    if (kinds_ & recording::StoryMask(events[e].kind)) rows_.push_back(e);
  endResetModel();
}

// Withdrawals come first, removing the rows of withdrawn entries that are shown and only counting
// the others. Then the open entries are refreshed, then the new ones taken.
void StoryModel::Update() {
  const auto& events = story_->Events();
  // Those withdrawn since: out of the list.
  const auto& withdrawn = story_->Withdrawn();
  for (; withdrawn_ < withdrawn.size(); ++withdrawn_) {
    const size_t entry = withdrawn[withdrawn_];
    const auto row = RowOf(entry);
    if (!row) continue;
    beginRemoveRows({}, *row, *row);
    rows_.erase(rows_.begin() + *row);
    endRemoveRows();
  }
  // Those that changed since: their durations and texts.
  for (auto it = open_.begin(); it != open_.end();) {
    const recording::StoryEvent& now = events[it->entry];
    const uint32_t times = story_->TallyOf(it->entry).times;
    // Only the duration and text columns are signalled, when the entry or its tally's times differ
    // from what was shown.
    if (now != it->shown || times != it->times)
      if (const auto row = RowOf(it->entry))
        emit dataChanged(index(*row, kDuration), index(*row, kText));
    it->shown = now;
    it->times = times;
    // A settled entry gets this last refresh and then leaves open_.
    it = story_->Settled(it->entry) ? open_.erase(it) : std::next(it);
  }
  if (taken_ < events.size()) Take(taken_);
}

void StoryModel::SetStory(const recording::Story& story) {
  story_ = &story;
  Restart();
}

// The reset ends before Take, so that Take's row insertion is signalled on its own.
void StoryModel::Restart() {
  beginResetModel();
  rows_.clear();
  open_.clear();
  taken_ = 0;
  withdrawn_ = story_->Withdrawn().size();
  endResetModel();
  Take(0);
}

// Unsettled entries go into open_ whatever their kind, so a kind shown later still refreshes. Rows
// are appended after every existing one, which keeps rows_ ascending, since `from` is past every
// entry taken.
void StoryModel::Take(size_t from) {
  const auto& events = story_->Events();
  std::vector<size_t> more;
  for (size_t e = from; e < events.size(); ++e) {
    if (!story_->Settled(e)) open_.push_back({e, events[e], story_->TallyOf(e).times});
    if (kinds_ & recording::StoryMask(events[e].kind)) more.push_back(e);
  }
  taken_ = events.size();
  if (more.empty()) return;
  const auto first = static_cast<int>(rows_.size());
  // With 10 rows and 3 more, rows 10 to 12 are inserted.
  beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
  rows_.insert(rows_.end(), more.begin(), more.end());
  endInsertRows();
}

// A binary search, valid because rows_ is ascending; an entry hidden or withdrawn gives none.
std::optional<int> StoryModel::RowOf(size_t entry) const {
  const auto at = std::lower_bound(rows_.begin(), rows_.end(), entry);
  if (at == rows_.end() || *at != entry) return std::nullopt;
  return static_cast<int>(at - rows_.begin());
}

// The list, the button and the count are created without a parent and come to belong to `body`
// through its layout.
EventsPanel::EventsPanel(const recording::Story& story, QWidget* parent)
    : QDockWidget("Events", parent),
      model_(new StoryModel(story, this)),
      list_(new QTreeView),
      kindsButton_(new QToolButton),
      count_(new QLabel) {
  setObjectName("events");
  toggleViewAction()->setText("&Events");
  toggleViewAction()->setToolTip("The list of what happened, beside the charts");
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(4, 2, 4, 4);
  auto* top = new QHBoxLayout;
  kindsButton_->setObjectName("kinds");
  kindsButton_->setText("Kinds");
  kindsButton_->setPopupMode(QToolButton::InstantPopup);
  kindsButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  kindsButton_->setToolTip("The kinds of events listed, and jumped to with ] and [");
  auto* menu = new QMenu(kindsButton_);
  connect(menu->addAction("All kinds"), &QAction::triggered, this,
          [this] { SetKinds(recording::kAllStoryKinds); });
  menu->addSeparator();
  // Each action starts checked, as the model starts with all kinds; toggling one sets or clears
  // that kind's bit.
  for (size_t k = 0; k < recording::kStoryKinds; ++k) {
    QAction* action =
        menu->addAction(QString::fromUtf8(recording::StoryKindName(static_cast<StoryKind>(k))));
    action->setCheckable(true);
    action->setChecked(true);
    connect(action, &QAction::toggled, this, [this, k](bool on) {
      const uint32_t mask = recording::StoryMask(static_cast<StoryKind>(k));
      SetKinds(on ? Kinds() | mask : Kinds() & ~mask);
    });
    kindActions_[k] = action;
  }
  kindsButton_->setMenu(menu);
  count_->setObjectName("count");
  count_->setTextFormat(Qt::PlainText);
  top->addWidget(kindsButton_);
  top->addWidget(count_, 1);
  layout->addLayout(top);
  layout->addWidget(list_);
  setWidget(body);

  list_->setModel(model_);
  list_->setRootIsDecorated(false);
  list_->setItemsExpandable(false);
  list_->setUniformRowHeights(true);  // rows laid out without asking each one
  list_->setAllColumnsShowFocus(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setAlternatingRowColors(true);
  list_->setWordWrap(false);
  QHeaderView* header = list_->header();
  header->setStretchLastSection(true);
  header->setSectionResizeMode(QHeaderView::Interactive);
  // Column widths come from the list's font: the widest kind name, and sample texts as wide as the
  // longest time and duration. Each gets three average characters of padding.
  const QFontMetrics metrics(list_->font());
  const int padding = 3 * metrics.averageCharWidth();
  int kindWidth = 0;
  for (size_t k = 0; k < recording::kStoryKinds; ++k)
    kindWidth = std::max(kindWidth, metrics.horizontalAdvance(QString::fromUtf8(
                                        recording::StoryKindName(static_cast<StoryKind>(k)))));
  header->resizeSection(StoryModel::kTime,
                        metrics.horizontalAdvance("0000-00-00 00:00:00.000 UTC+00:00") + padding);
  header->resizeSection(StoryModel::kKind, kindWidth + padding);
  header->resizeSection(StoryModel::kDuration,
                        metrics.horizontalAdvance("00 h 00 min 00 s") + padding);
  setMinimumWidth(240);

  // A click and Enter both report the row's entry.
  const auto chosen = [this](const QModelIndex& index) {
    if (index.isValid()) emit Chosen(model_->EntryOf(index.row()));
  };
  connect(list_, &QTreeView::clicked, this, chosen);
  connect(list_, &QTreeView::activated, this, chosen);
  ShowCount();
}

// The selection is read before the model resets and selected again afterwards where its kind is
// still shown. The actions are checked with their signals blocked, so their toggled handlers do
// not call SetKinds again.
void EventsPanel::SetKinds(uint32_t kinds) {
  const std::optional<size_t> selected = Selected();
  model_->SetKinds(kinds);
  for (size_t k = 0; k < recording::kStoryKinds; ++k) {
    const QSignalBlocker quiet(kindActions_[k]);
    kindActions_[k]->setChecked(Kinds() & recording::StoryMask(static_cast<StoryKind>(k)));
  }
  // The label counts the bits set: with 3 kinds shown it reads "Kinds: 3 of" the number of kinds.
  const int shown = std::popcount(Kinds());
  kindsButton_->setText(shown == static_cast<int>(recording::kStoryKinds)
                            ? QString("Kinds")
                            : QString("Kinds: %1 of %2").arg(shown).arg(recording::kStoryKinds));
  if (selected) Select(*selected);
  ShowCount();
}

// The count is rewritten only when the number of rows changed.
void EventsPanel::Update() {
  const int before = model_->rowCount();
  model_->Update();
  if (model_->rowCount() != before) ShowCount();
}

void EventsPanel::SetStory(const recording::Story& story) {
  model_->SetStory(story);
  ShowCount();
}

void EventsPanel::Restart() {
  model_->Restart();
  ShowCount();
}

void EventsPanel::SetTelling(bool telling) {
  if (telling == telling_) return;
  telling_ = telling;
  ShowCount();
}

void EventsPanel::ShowCount() {
  const int rows = model_->rowCount();
  count_->setText(QLocale().toString(rows) + (rows == 1 ? " event" : " events") +
                  (telling_ ? " \u00B7 telling anew\u2026" : ""));
}

// Sums the widths of the columns before the text, then the text's characters plus three, at the
// average character width. After that come the scroll bar, the list's frame on both sides, the
// layout's margins and the dock's frame.
int EventsPanel::ColumnsWidth(int textChars) const {
  const QHeaderView& header = *list_->header();
  int width = 0;
  for (int column = 0; column < StoryModel::kText; ++column) width += header.sectionSize(column);
  const QFontMetrics metrics(list_->font());
  width += (textChars + 3) * metrics.averageCharWidth();
  // The list's frame and scroll bar, the panel's margins and frame about it.
  width += list_->verticalScrollBar()->sizeHint().width() + 2 * list_->frameWidth();
  const QMargins margins = widget()->layout()->contentsMargins();
  width += margins.left() + margins.right() +
           2 * style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this);
  return width;
}

// Stops once a text reaches `most`, and clamps the result to it; lengths are in QString units.
int EventsPanel::LongestText(int most) const {
  // The first rows tell: a day's list may hold millions.
  constexpr int kRows = 2000;
  qsizetype longest = 0;
  for (int row = 0; row < std::min(model_->rowCount(), kRows) && longest < most; ++row)
    longest =
        std::max(longest, model_->data(model_->index(row, StoryModel::kText)).toString().size());
  return static_cast<int>(std::min<qsizetype>(longest, most));
}

// Nothing happens where the entry has no row.
void EventsPanel::Select(size_t entry) {
  const auto row = model_->RowOf(entry);
  if (!row) return;
  const QModelIndex index = model_->index(*row, 0);
  list_->setCurrentIndex(index);
  list_->scrollTo(index);
}

// The selection takes one row at most, so the first selected row is the only one.
std::optional<size_t> EventsPanel::Selected() const {
  const QModelIndexList rows = list_->selectionModel()->selectedRows();
  if (rows.isEmpty()) return std::nullopt;
  return model_->EntryOf(rows.front().row());
}

// The problem label starts hidden, in the lost colour, and only shows once something typed is
// rejected.
GoToTime::GoToTime(Go go, QWidget* parent)
    : QDialog(parent), go_(std::move(go)), field_(new QLineEdit(this)), said_(new QLabel(this)) {
  setWindowTitle("Go to time");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* prompt = new QLabel("A time, local or UTC with a Z after it:", this);
  prompt->setTextFormat(Qt::PlainText);
  layout->addWidget(prompt);
  field_->setPlaceholderText("03:12 or 2026-12-12 03:12:05");
  field_->setMaxLength(200);
  layout->addWidget(field_);
  // What is wrong with the time typed, as plain text: it holds what was typed.
  said_->setTextFormat(Qt::PlainText);
  said_->setWordWrap(true);
  QPalette palette = said_->palette();
  palette.setColor(QPalette::WindowText, kLostColour);
  said_->setPalette(palette);
  said_->hide();
  layout->addWidget(said_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* goButton = buttons->addButton("&Go", QDialogButtonBox::AcceptRole);
  goButton->setDefault(true);
  buttons->addButton(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::accepted, this, &GoToTime::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The minimum width is half of kTypedTimeIs as drawn in the dialog's font.
  setMinimumWidth(QFontMetrics(font()).horizontalAdvance(QString(recording::kTypedTimeIs)) / 2);
}

QString GoToTime::Said() const {
  return said_->text();
}

// A text that does not parse is quoted back, trimmed and passed through Shown; one that parses is
// handed to go_. Only when there is no problem is the label cleared and the dialog closed.
// Otherwise it stays open with the field selected, ready to be typed over.
void GoToTime::accept() {
  const QString text = field_->text();
  std::optional<QString> problem;
  if (const auto typed = recording::ParseTypedTime(text.toStdString()))
    problem = go_(*typed);
  else
    problem = "\u201C" + Shown(text.trimmed().toStdString()) + "\u201D is not a time: type " +
              recording::kTypedTimeIs + ".";
  if (problem) {
    said_->setText(*problem);
    said_->show();
    field_->selectAll();
    // Tall enough for all of it, on as many lines as it takes.
    layout()->activate();
    // The layout is activated first so that the wrapped label counts in the height asked for.
    const int tall = layout()->totalHeightForWidth(width());
    if (tall > height()) resize(width(), tall);
    return;
  }
  said_->clear();
  said_->hide();
  QDialog::accept();
}

}  // namespace scope
