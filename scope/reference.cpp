/*
 * Holds the reference recording and how it is drawn. It provides a paler colour, the offset that
 * aligns the reference, status texts, the lines of its series for a chart, the Reference object
 * that loads it, and a dialog for choosing the alignment. The Reference's Loader feeds batches to
 * Take, which adds records and events in file order to the History and the MountingProfile.
 * ReferenceLines reads that History at an offset like the one AlignedOffsetMs gives. AskAlignment
 * is non-modal and hands the chosen Alignment back through a callback.
 */
#include "scope/reference.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "core/recording/mounting_judgement.h"
#include "scope/cursor.h"
#include "system/locale.h"
#include "system/printable.h"

namespace scope {

QColor Paler(QColor colour) {
  // Less than half of the colour over white: plainly the same hue, plainly behind it.
  constexpr double kShare = 0.4;
  // Each channel moves 60% of the way to 255: 100 becomes 255 - 155 × 0.4 = 193. The result has no
  // alpha, so it is opaque.
  const auto mix = [](int c) { return static_cast<int>(std::lround(255 - (255 - c) * kShare)); };
  return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

std::optional<double> AlignedOffsetMs(const History& shown, const History& reference,
                                      const Alignment& alignment) {
  // A moment of a history: its event `event`, else its first record.
  const auto moment = [](const History& history,
                         std::optional<size_t> event) -> std::optional<double> {
    if (event) {
      // An event not yet read gives no offset, and so does a history with no records.
      if (*event >= history.EventPlacesMs().size()) return std::nullopt;
      return history.EventPlacesMs()[*event];
    }
    const auto range = history.Records().Range();
    if (!range) return std::nullopt;
    return static_cast<double>(range->firstMs);
  };
  const std::optional<double> from = moment(reference, alignment.referenceEvent);
  // A cursor time is taken over a shown event when both are set. Example: a reference event at
  // 2000 ms and a cursor at 9000.6 ms give round(7000.6) = 7001.
  const std::optional<double> to =
      alignment.atMs ? alignment.atMs : moment(shown, alignment.shownEvent);
  if (!from || !to) return std::nullopt;
  // Whole ms: the reference's columns are the store's whole-millisecond slices moved.
  return std::round(*to - *from);
}

QString AlignmentText(const Alignment& alignment) {
  const QString its = alignment.referenceEvent
                          ? QString("its event %1").arg(*alignment.referenceEvent + 1)
                          : QString("its start");
  // Indices are written counting from one, so shownEvent 4 reads as "event 5".
  if (alignment.atMs) return its + " at a cursor";
  if (alignment.shownEvent)
    return its + QString(" at the shown's event %1").arg(*alignment.shownEvent + 1);
  return alignment.referenceEvent ? its + " at the shown's start" : QString("at its start");
}

void ReferenceLines(const History& reference, double offsetMs, TimeSpan view, size_t columns,
                    std::span<const recording::Series> series,
                    std::span<std::vector<LinePoint>> lines) {
  const recording::Store& store = reference.Records();
  // The offset is rounded to whole milliseconds, so the moved window still falls on the store's
  // millisecond slices.
  const auto offset = static_cast<int64_t>(std::llround(offsetMs));
  // The view is moved back into the reference's own time. For example, a view of 10000–20000 ms
  // with an offset of 4000 reads 6000–16000 of the reference.
  const auto from = static_cast<int64_t>(view.fromMs) - offset;
  const auto to = static_cast<int64_t>(view.toMs) - offset;
  const TimeSpan own{static_cast<double>(from), static_cast<double>(to)};
  const double join = JoinMs(store.Count(), store.Range());
  const std::vector<size_t> edges = store.SliceEdges(from, to, columns);
  std::vector<recording::Extent> extents(columns);
  // One extents buffer serves every series, and the loop stops at whichever of series and lines is
  // shorter.
  for (size_t s = 0; s < series.size() && s < lines.size(); ++s) {
    store.Envelope(series[s], edges, extents);
    lines[s] = ColumnLine(extents, own, join, reference.BreaksMs());
    // The points are built in the reference's own time and then moved forward by the same whole
    // offset, back onto the shown axis.
    for (LinePoint& point : lines[s]) point.timeMs += static_cast<double>(offset);
  }
}

QString ChangeFromText(const QString& name, const recording::RingProfile& before,
                       const recording::RingProfile& after) {
  const QString title = "Against the reference " + name;
  if (before.Count() == 0) return title + "\nIt holds no reading by angle";
  return title + "\n" +
         QString::fromStdString(recording::ChangeText(recording::Mounting(before),
                                                      recording::Mounting(after),
                                                      platform::SeparatorsOf(QLocale())));
}

Reference::Reference(const QString& path, QObject* parent)
    : QObject(parent),
      path_(path),
      name_(QString::fromStdString(platform::Printable(QFileInfo(path).fileName().toStdString(),
                                                       platform::kShownPathChars))) {
  if (name_.isEmpty())
    name_ =
        QString::fromStdString(platform::Printable(path.toStdString(), platform::kShownPathChars));
  // The loader is parented here and connected before Start, so no batch arrives without a
  // receiver.
  auto* loader = new Loader(path, this);
  loader_ = loader;
  connect(loader, &Loader::Read, this,
          [this](const recording::Recording& batch, qint64) { Take(batch); });
  connect(loader, &Loader::Finished, this, [this](const recording::ReadOutcome& outcome, qint64) {
    malformedLines_ = outcome.malformedLines;
    // loader_ is cleared before Finished is emitted, so receivers already see Loading() as false.
    loader_->deleteLater();
    loader_ = nullptr;
    emit Finished();
  });
  loader->Start();
}

Reference::~Reference() {
  // loader_ is null once the loader has finished, and the delete then does nothing.
  delete loader_.data();
}

void Reference::Take(const recording::Recording& batch) {
  // As the shown recording takes them: each event after the records before it, the ring
  // starting again where the encoder was found again.
  const auto keep = [this](const recording::Record& record) {
    history_.Add(record);
    mounting_.Add(record, record.utc);
  };
  // next walks the records only once. recordsBefore[e] is the number of records that precede event
  // e, so each event lands right after those records.
  size_t next = 0;
  for (size_t e = 0; e < batch.events.size(); ++e) {
    for (; next < batch.recordsBefore[e]; ++next) keep(batch.records[next]);
    history_.Add(Shown(batch.events[e]));
    // Only a Found event restarts the ring; every other event goes into the History alone.
    if (std::holds_alternative<recording::Found>(batch.events[e].what))
      mounting_.Restart(recording::RingStart::kFoundAgain);
  }
  // This takes the records after the last event, or every record when the batch holds no events.
  for (; next < batch.records.size(); ++next) keep(batch.records[next]);
  emit Grew();
}

QDialog* AskAlignment(QWidget* parent, const History& shown, const History& reference,
                      const Alignment& now, const std::vector<NamedTime>& times,
                      std::function<void(const Alignment&)> then) {
  auto* dialog = new QDialog(parent);
  // The dialog deletes itself when closed, so the returned pointer is good only until then.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Align the reference");
  const QLocale locale;
  // An event as a choice: its time and what its marker says, from outside: printable, bounded.
  const auto events = [&](QComboBox& box, const History& history) {
    // Each event item carries its index as a qulonglong, which later tells it apart from a
    // cursor's time, stored as a double.
    for (size_t e = 0; e < history.Events().size(); ++e)
      box.addItem(TimeText(history.EventPlacesMs()[e], locale) + "  " +
                      Shown(EventText(history.Events()[e])),
                  QVariant::fromValue(static_cast<qulonglong>(e)));
  };
  auto* its = new QComboBox(dialog);
  // Item 0 carries no data and stands for the first record, so event e sits at index e + 1.
  its->addItem("Its first record");
  events(*its, reference);
  auto* at = new QComboBox(dialog);
  at->addItem("The first record shown");
  events(*at, shown);
  for (const NamedTime& time : times)
    at->addItem(time.name + ", " + TimeText(time.timeMs, locale), QVariant(time.timeMs));
  // As wide as a time and a short text, whatever the events' texts hold.
  for (QComboBox* box : {its, at}) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Each box is at least 40 characters wide and adjusts to that minimum rather than to its
    // longest event text.
    box->setMinimumContentsLength(40);
  }
  // The alignment now, where the lists hold it.
  if (now.referenceEvent && *now.referenceEvent < reference.Events().size())
    its->setCurrentIndex(static_cast<int>(*now.referenceEvent) + 1);
  // findData matches the double exactly. When now.atMs is set but no cursor item holds that time,
  // the else branch tries the shown event; failing that, item 0 stays selected.
  const int timed = at->findData(now.atMs ? QVariant(*now.atMs) : QVariant());
  if (now.atMs && timed >= 0)
    at->setCurrentIndex(timed);
  else if (now.shownEvent && *now.shownEvent < shown.Events().size())
    at->setCurrentIndex(static_cast<int>(*now.shownEvent) + 1);

  auto* form = new QFormLayout(dialog);
  form->addRow("The reference at", its);
  form->addRow("placed at", at);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  form->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // its and at are children of the dialog, which also owns this connection, so both exist whenever
  // the slot runs.
  QObject::connect(dialog, &QDialog::accepted, dialog, [its, at, then = std::move(then)] {
    Alignment chosen;
    if (its->currentIndex() > 0) chosen.referenceEvent = its->currentData().toULongLong();
    const QVariant data = at->currentData();
    // The type of the data decides the choice. A double is a cursor time, an integer at an index
    // above 0 is a shown event, and item 0 leaves the first record.
    if (data.typeId() == QMetaType::Double)
      chosen.atMs = data.toDouble();
    else if (at->currentIndex() > 0)
      chosen.shownEvent = data.toULongLong();
    then(chosen);
  });
  // The window goes on meanwhile: the cursor may be moved, the reference closed.
  dialog->setWindowModality(Qt::NonModal);
  // Because the dialog is non-modal, the caller gets it back at once; `then` runs later, and only
  // on OK.
  dialog->show();
  return dialog;
}

}  // namespace scope
