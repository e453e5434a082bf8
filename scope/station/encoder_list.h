// The encoders of a station in a compact table beside the charts: a row each, in its colour,
// with its serial number, its port, its state (searching, reading, lost, found again), the time
// without it and the last verdict of its ring's mounting; checked where its lines show on the
// charts, and the row selected the encoder the Ring tab and the events panel show. Under them a
// row for each encoder met while one was searched for and not read ("found on sim1, not
// read"), so that none is passed over unsaid.
#pragma once

#include <QColor>
#include <QDockWidget>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/mounting/mounting_judgement.h"
#include "scope/reading/reading.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace scope {

// A row of the list, as text.
struct EncoderRow {
  QString serial;
  QString port;
  QString state;
  QString without;  // the time without the encoder
  QString verdict;  // of its ring's mounting; empty while its ring holds nothing
  bool operator==(const EncoderRow&) const = default;
};

// The row of `reading`: its state live ("searching", "reading", "lost", "found again") or of a
// recording ("recorded", "lost", "found again" as it ends), the time without it up to `nowMs`
// (live) and the verdict of its ring ("PASS", "FAIL", "not judged") against `tolerances`.
EncoderRow RowOf(const Reading& reading, const recording::Tolerances& tolerances, double nowMs);
// The row of an encoder met and not read: "found on sim1, not read", or "left sim1, not read".
EncoderRow RowOf(const OtherEncoder& other);
// "12.5 s", "4 min 05 s", "2 h 03 min": the time without an encoder, in the numbers of the
// default locale.
QString WithoutText(int64_t ms);

class EncoderList : public QDockWidget {
  Q_OBJECT

 public:
  enum Column { kSerial, kPort, kState, kWithout, kVerdict, kColumns };

  explicit EncoderList(QWidget* parent = nullptr);

  // A reading listed, in `colour`, checked; the first one selected.
  void Add(const Reading& reading, const QColor& colour);
  size_t Readings() const { return readings_.size(); }
  // The rows as they show: the readings', then those of the encoders met and not read.
  int Rows() const;
  EncoderRow Row(int row) const;
  QColor Colour(size_t reading) const;
  bool Checked(size_t reading) const;
  // As the user's click, told: one stays checked.
  void SetChecked(size_t reading, bool checked);
  std::optional<size_t> Selected() const;
  void Select(size_t reading);
  // A row of an encoder the station itself found and did not read (plugged in later), under
  // the readings' own; in place of one of the same serial number and port.
  void AddUnread(const EncoderRow& row);
  // Those on `port` told as left ("left sim3, not read").
  void LeftUnread(const QString& port);
  // The rows told anew from the readings: up to `nowMs` (live), the verdicts against
  // `tolerances`.
  void Update(const recording::Tolerances& tolerances, double nowMs);
  QTreeWidget& Table() { return *table_; }

 signals:
  // The user checked or unchecked a reading's row, or selected it.
  void CheckedChanged(size_t reading, bool checked);
  void SelectedChanged(size_t reading);

 private:
  // The row of `item` where it is a reading's.
  std::optional<size_t> ReadingOf(const QTreeWidgetItem* item) const;
  static void Show(QTreeWidgetItem& item, const EncoderRow& row);

  QTreeWidget* table_;
  std::vector<const Reading*> readings_;
  std::vector<QColor> colours_;
  std::vector<EncoderRow> unread_;  // AddUnread's
  bool setting_ = false;            // the rows are being set here
};

}  // namespace scope
