/*
 * Turns each reading's state into row text and keeps a QTreeWidget in a dock in step with the
 * station. Rows are positional: the first readings_.size() top-level items are the readings, in
 * the order Add listed them. The items after them are encoders met and not read, rebuilt by each
 * Update from the readings' Others() and from unread_. setting_ is raised while Add and Update
 * change items, so the handlers emit nothing for those changes. Readings are held by pointer and
 * must outlive the list.
 */
#include "scope/station/encoder_list.h"

#include <QHeaderView>
#include <QLocale>
#include <QPixmap>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "core/mounting/ring.h"
#include "core/recording/statistics.h"
#include "scope/reading/time_text.h"

namespace scope {

// Under a minute the milliseconds show with one decimal; from then on whole seconds, truncated.
// Example: 4500 ms gives "4.5 s"; 245000 ms is 245 s, "4 min 05 s"; 7380000 ms is 7380 s, and 7380
// / 3600 = 2 with 7380 / 60 % 60 = 3 gives "2 h 03 min".
QString WithoutText(int64_t ms) {
  const QLocale locale;
  const int64_t seconds = ms / 1000;
  if (ms < 60'000) return locale.toString(static_cast<double>(ms) / 1000, 'f', 1) + " s";
  if (ms < 3'600'000)
    return QString("%1 min %2 s").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
  return QString("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60, 2, 10, QChar('0'));
}

// The first matching case wins: searching only while live with nothing found yet, then lost, then
// found again where found more than once, so an encoder both lost and found more than once shows
// as lost.
EncoderRow RowOf(const Reading& reading, const recording::Tolerances& tolerances, double nowMs) {
  EncoderRow row;
  row.serial = Shown(reading.Serial());
  row.port = Shown(reading.Port());
  const History& read = reading.Read();
  if (reading.Live() && !read.LastFound())
    row.state = "searching";
  else if (read.LostSince())
    row.state = "lost";
  else if (reading.TimesFound() > 1)
    row.state = "found again";
  else
    row.state = reading.Live() ? "reading" : "recorded";
  // The time is measured only once a record exists. Live, the span ends at the later of now and
  // the last record, so it keeps growing while records stop; for a recording it ends at the last
  // record. LastMs is taken to be set whenever FirstMs is.
  if (const auto first = read.FirstMs()) {
    const auto from = static_cast<int64_t>(std::floor(*first));
    const auto end =
        static_cast<int64_t>(reading.Live() ? std::max(nowMs, *read.LastMs()) : *read.LastMs());
    row.without = WithoutText(recording::WithoutEncoderIn(read.Records(), read.Events(),
                                                          read.EventPlacesMs(), from, end + 1, end)
                                  .ms);
  }
  const recording::RingProfile& profile = reading.Mounting().Profile();
  // The ring is judged anew on each call against the tolerances given, so a changed tolerance
  // shows at the next Update.
  if (profile.Count() > 0) {
    switch (recording::JudgeMounting(profile, recording::Mounting(profile), tolerances).overall) {
      case recording::Judgement::kPass:
        row.verdict = "PASS";
        break;
      case recording::Judgement::kFail:
        row.verdict = "FAIL";
        break;
      case recording::Judgement::kNotJudged:
        row.verdict = "not judged";
        break;
    }
  }
  return row;
}

EncoderRow RowOf(const OtherEncoder& other) {
  const QString port = Shown(other.encoder.port);
  return {Shown(other.encoder.serialNumber),
          port,
          (other.left ? "left " : "found on ") + port + ", not read",
          {},
          {}};
}

EncoderList::EncoderList(QWidget* parent)
    : QDockWidget("Encoders", parent), table_(new QTreeWidget(this)) {
  setObjectName("encoders");
  // Shown while the window reads several encoders: not closed on its own.
  setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  table_->setColumnCount(kColumns);
  table_->setHeaderLabels({"Serial", "Port", "State", "Without", "Ring"});
  table_->setRootIsDecorated(false);
  table_->setItemsExpandable(false);
  table_->setUniformRowHeights(true);
  table_->setAllColumnsShowFocus(true);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  // Each column as wide as what it says: the five side by side in the dock.
  table_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->header()->setStretchLastSection(true);
  table_->setToolTip(
      "Checked: its lines on the charts. Selected: its ring and its events. The time without it "
      "since it was first read; its ring's last verdict.");
  setWidget(table_);
  // Only the serial column of a reading's row counts. Example: with two readings checked,
  // unchecking one emits CheckedChanged(r, false); unchecking the other too leaves none checked,
  // so its check is put back with setting_ raised and nothing is emitted.
  connect(table_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (setting_ || column != kSerial) return;
    const auto reading = ReadingOf(item);
    if (!reading) return;
    const bool checked = item->checkState(kSerial) == Qt::Checked;
    // One stays on the charts.
    bool any = false;
    for (size_t r = 0; r < readings_.size(); ++r) any = any || Checked(r);
    if (!any) {
      setting_ = true;
      item->setCheckState(kSerial, Qt::Checked);
      setting_ = false;
      return;
    }
    emit CheckedChanged(*reading, checked);
  });
  // Moving to a row of an unread encoder emits nothing, as ReadingOf refuses rows past the
  // readings.
  connect(table_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (setting_) return;
    if (const auto reading = ReadingOf(item)) emit SelectedChanged(*reading);
  });
}

// A row at or past readings_.size() belongs to an unread encoder and gives nothing.
std::optional<size_t> EncoderList::ReadingOf(const QTreeWidgetItem* item) const {
  if (!item) return std::nullopt;
  const int row = table_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
  if (row < 0 || static_cast<size_t>(row) >= readings_.size()) return std::nullopt;
  return static_cast<size_t>(row);
}

// Text is set only where it differs, so an Update that changes nothing emits no itemChanged.
void EncoderList::Show(QTreeWidgetItem& item, const EncoderRow& row) {
  const QString texts[kColumns] = {row.serial, row.port, row.state, row.without, row.verdict};
  for (int c = 0; c < kColumns; ++c)
    if (item.text(c) != texts[c]) item.setText(c, texts[c]);
}

// The item is inserted at readings_.size(), above every unread row, so row r stays reading r;
// setting_ keeps the first selection from being emitted as the user's.
void EncoderList::Add(const Reading& reading, const QColor& colour) {
  setting_ = true;
  auto* item = new QTreeWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
  item->setCheckState(kSerial, Qt::Checked);
  QPixmap swatch(10, 10);
  swatch.fill(colour);
  item->setIcon(kSerial, swatch);
  item->setForeground(kSerial, colour);
  table_->insertTopLevelItem(static_cast<int>(readings_.size()), item);
  readings_.push_back(&reading);
  colours_.push_back(colour);
  if (readings_.size() == 1) table_->setCurrentItem(item);
  setting_ = false;
}

int EncoderList::Rows() const {
  return table_->topLevelItemCount();
}

EncoderRow EncoderList::Row(int row) const {
  const QTreeWidgetItem* item = table_->topLevelItem(row);
  if (!item) return {};
  return {item->text(kSerial), item->text(kPort), item->text(kState), item->text(kWithout),
          item->text(kVerdict)};
}

// at() throws std::out_of_range for an index past the readings.
QColor EncoderList::Colour(size_t reading) const {
  return colours_.at(reading);
}

bool EncoderList::Checked(size_t reading) const {
  return table_->topLevelItem(static_cast<int>(reading))->checkState(kSerial) == Qt::Checked;
}

void EncoderList::SetChecked(size_t reading, bool checked) {
  // As the user's click: told.
  table_->topLevelItem(static_cast<int>(reading))
      ->setCheckState(kSerial, checked ? Qt::Checked : Qt::Unchecked);
}

std::optional<size_t> EncoderList::Selected() const {
  return ReadingOf(table_->currentItem());
}

void EncoderList::Select(size_t reading) {
  table_->setCurrentItem(table_->topLevelItem(static_cast<int>(reading)));
}

// A row is matched on serial and port together, so one serial met on two ports makes two rows.
void EncoderList::AddUnread(const EncoderRow& row) {
  const auto same = std::find_if(unread_.begin(), unread_.end(), [&](const EncoderRow& o) {
    return o.serial == row.serial && o.port == row.port;
  });
  if (same == unread_.end())
    unread_.push_back(row);
  else
    *same = row;
}

// The port is compared in its shown form, since rows hold shown text; the row stays and only its
// state changes.
void EncoderList::LeftUnread(const QString& port) {
  for (EncoderRow& row : unread_)
    if (row.port == Shown(port.toStdString())) row.state = "left " + row.port + ", not read";
}

// Reading rows are told first. The unread rows are then rebuilt from each reading's Others(),
// skipping any serial a reading reads and letting a later match on serial and port replace an
// earlier one; unread_ comes last and replaces or adds in the same way. Surplus items are deleted
// from the end and missing ones created.
void EncoderList::Update(const recording::Tolerances& tolerances, double nowMs) {
  setting_ = true;
  for (size_t r = 0; r < readings_.size(); ++r)
    Show(*table_->topLevelItem(static_cast<int>(r)), RowOf(*readings_[r], tolerances, nowMs));
  // The encoders met and not read, each once; none that a reading of the station reads.
  std::vector<EncoderRow> others;
  for (const Reading* reading : readings_)
    for (const OtherEncoder& other : reading->Others()) {
      // A reading whose serial is not yet known counts as reading no other encoder.
      const bool read = std::any_of(readings_.begin(), readings_.end(), [&](const Reading* r) {
        return !r->Serial().empty() && r->Serial() == other.encoder.serialNumber;
      });
      const EncoderRow row = RowOf(other);
      const auto same = std::find_if(others.begin(), others.end(), [&](const EncoderRow& o) {
        return o.serial == row.serial && o.port == row.port;
      });
      if (read) continue;
      if (same == others.end())
        others.push_back(row);
      else
        *same = row;
    }
  for (const EncoderRow& row : unread_) {
    const auto same = std::find_if(others.begin(), others.end(), [&](const EncoderRow& o) {
      return o.serial == row.serial && o.port == row.port;
    });
    if (same == others.end())
      others.push_back(row);
    else
      *same = row;
  }
  const auto readings = static_cast<int>(readings_.size());
  while (table_->topLevelItemCount() > readings + static_cast<int>(others.size()))
    delete table_->takeTopLevelItem(table_->topLevelItemCount() - 1);
  for (size_t o = 0; o < others.size(); ++o) {
    QTreeWidgetItem* item = table_->topLevelItem(readings + static_cast<int>(o));
    // New unread items are enabled but neither selectable nor checkable, with their state in grey.
    if (!item) {
      item = new QTreeWidgetItem(table_);
      item->setFlags(Qt::ItemIsEnabled);
      item->setForeground(kState, QColor(0x80, 0x80, 0x80));
    }
    Show(*item, others[o]);
  }
  setting_ = false;
}

}  // namespace scope
