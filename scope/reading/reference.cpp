/*
 * Builds the reference recording that is drawn under the shown one. It provides a colour mixed
 * toward white for the reference's lines, the offset that places the reference's time against the
 * shown history, a status text for that alignment, the text for the mounting change, and the
 * Reference object itself. The constructor starts a Loader. Each batch the loader reads goes
 * through Take into the History and the ring profile. The loader's Finished signal records the
 * count of malformed lines, lets the loader go and turns Loading false.
 */
#include "scope/reading/reference.h"

#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <utility>
#include <variant>

#include "core/mounting/mounting_judgement.h"
#include "scope/reading/reading.h"
#include "scope/reading/time_text.h"
#include "system/locale.h"
#include "system/printable.h"

namespace scope {

QColor Paler(QColor colour) {
  // Less than half of the colour over white: plainly the same hue, plainly behind it.
  constexpr double kShare = 0.4;
  // Each channel moves 60% of the way toward 255. For example, 100 becomes lround(255 - 155 × 0.4)
  // = 193, black becomes 153 and white stays 255. No alpha is carried over, so the result is
  // opaque.
  const auto mix = [](int c) { return static_cast<int>(std::lround(255 - (255 - c) * kShare)); };
  return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

std::optional<double> AlignedOffsetMs(const History& shown, const History& reference,
                                      const Alignment& alignment) {
  // A moment of a history: its event `event`, else its first record.
  const auto moment = [](const History& history,
                         std::optional<size_t> event) -> std::optional<double> {
    if (event) {
      // An event index past the events held so far gives no offset instead of reading out of
      // range. The same index may become valid once more of the file has been read.
      if (*event >= history.EventPlacesMs().size()) return std::nullopt;
      return history.EventPlacesMs()[*event];
    }
    const auto range = history.Records().Range();
    if (!range) return std::nullopt;
    return static_cast<double>(range->firstMs);
  };
  const std::optional<double> from = moment(reference, alignment.referenceEvent);
  // A cursor time wins over a shown event whenever both are set. Example: reference first record
  // at 1000 ms and shown event at 5000.4 ms give round(4000.4) = 4000.
  const std::optional<double> to =
      alignment.atMs ? alignment.atMs : moment(shown, alignment.shownEvent);
  if (!from || !to) return std::nullopt;
  // Whole ms: the reference's columns are the store's whole-millisecond slices moved.
  return std::round(*to - *from);
}

QString AlignmentText(const Alignment& alignment) {
  // Indices are written counting from one, so referenceEvent 2 reads as "its event 3".
  const QString its = alignment.referenceEvent
                          ? QString("its event %1").arg(*alignment.referenceEvent + 1)
                          : QString("its start");
  if (alignment.atMs) return its + " at a cursor";
  if (alignment.shownEvent)
    return its + QString(" at the shown's event %1").arg(*alignment.shownEvent + 1);
  // With neither an event nor a cursor set, the text is the default. With only a reference event
  // set, it reads "its event N at the shown's start".
  return alignment.referenceEvent ? its + " at the shown's start" : QString("at its start");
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
  // If the file-name part of the path is empty, the whole path is used instead, made printable and
  // bounded in the same way.
  if (name_.isEmpty())
    name_ =
        QString::fromStdString(platform::Printable(path.toStdString(), platform::kShownPathChars));
  // The loader is a child of this object and is connected before Start, so its first batch already
  // has a receiver.
  auto* loader = new Loader(path, this);
  loader_ = loader;
  connect(loader, &Loader::Read, this,
          [this](const recording::Recording& batch, qint64) { Take(batch); });
  connect(loader, &Loader::Finished, this, [this](const recording::ReadOutcome& outcome, qint64) {
    malformedLines_ = outcome.malformedLines;
    // deleteLater keeps the loader alive until its own signal has returned. Clearing loader_ makes
    // Loading() false before Finished goes out.
    loader_->deleteLater();
    loader_ = nullptr;
    emit Finished();
  });
  loader->Start();
}

Reference::~Reference() {
  // The QPointer yields null once the loader has been cleared or destroyed, and deleting null does
  // nothing.
  delete loader_.data();
}

void Reference::Take(const recording::Recording& batch) {
  // As the shown recording takes them: in file order, the ring starting again where the
  // encoder was found again.
  InFileOrder(
      batch,
      [this](const recording::Record& record) {
        history_.Add(record);
        FeedRing(mounting_, record);
      },
      [this](const recording::Event& event) {
        history_.Add(Shown(event));
        FeedRing(mounting_, event);
      });
  // Grew is emitted once per batch, after the whole batch has been taken.
  emit Grew();
}

}  // namespace scope
