// A second recording opened over the one shown, for a before and after: read off the window's
// thread as a recording is, kept in a History of its own and a profile of its ring; on the time
// charts its lines drawn paler under the shown ones, placed by one of its moments (its first
// record or one of its events) at one of the shown ones (its first record, one of its events, or
// a cursor's time); on the ring view its profile under the shown one, with the change of the
// mounting from it.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/mounting/ring.h"
#include "core/recording/reader.h"
#include "scope/reading/history.h"
#include "scope/reading/loader.h"

namespace scope {

// A reference's colour: the shown one's, paler (mixed with white), opaque.
QColor Paler(QColor colour);

// Where a reference lies on the shown recording's time axis: one moment of it at one moment of
// the shown. Its moment: its first record, or its event `referenceEvent` (an index into its
// Events). The shown's: the time `atMs` (a cursor's) where given, else its event `shownEvent`,
// else its first record. By default its start at the shown's start.
struct Alignment {
  std::optional<size_t> referenceEvent;
  std::optional<size_t> shownEvent;
  std::optional<double> atMs;
  bool operator==(const Alignment&) const = default;
};

// The time the reference's records are drawn at minus their own, in whole ms; nothing while a
// moment is not there (no record yet, an event not held).
std::optional<double> AlignedOffsetMs(const History& shown, const History& reference,
                                      const Alignment& alignment);

// How it is aligned, for the status line: "at its start", "its event 3 at the shown's event 5",
// "its start at a cursor".
QString AlignmentText(const Alignment& alignment);

// The change of the mounting from the reference's ring to the shown one's, under a line that
// names the reference: "Against the reference before.jsonl" and recording::ChangeText's lines;
// "no turn read" where the reference holds no reading.
QString ChangeFromText(const QString& name, const recording::RingProfile& before,
                       const recording::RingProfile& after);

// The recording opened as a reference: read on a worker thread (Loader), each batch into its
// History and the profile of its ring (which starts again where its encoder was found again,
// as the ring view's does).
class Reference : public QObject {
  Q_OBJECT

 public:
  // Starts reading `path`; see CannotRead for a file that cannot be.
  explicit Reference(const QString& path, QObject* parent = nullptr);
  // Stops reading.
  ~Reference() override;

  const QString& Path() const { return path_; }
  // Its file's name as the window shows it: printable and bounded.
  const QString& Name() const { return name_; }
  bool Loading() const { return loader_ != nullptr; }
  const History& Read() const { return history_; }
  const recording::MountingProfile& Mounting() const { return mounting_; }
  // The lines of the file not read.
  int64_t MalformedLines() const { return malformedLines_; }

 signals:
  // Records or events were taken.
  void Grew();
  // Read to the end of the file.
  void Finished();

 private:
  void Take(const recording::Recording& batch);

  const QString path_;
  QString name_;
  History history_;
  recording::MountingProfile mounting_;
  QPointer<Loader> loader_;
  int64_t malformedLines_ = 0;
};

}  // namespace scope
