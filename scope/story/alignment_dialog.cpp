/*
 * Builds a dialog that never blocks, with two lists. The first holds the reference's moment: row 0
 * is its first record, followed by its events. The second holds the shown recording's moment: row
 * 0 is its first record, then its events, then the named times. Each event row carries its index
 * as an unsigned number, and each named time carries its time as a double, so on accept the data's
 * type tells a time from an event. The current alignment is chosen at first where the lists hold
 * it, and `then` receives the choice only once the dialog is accepted.
 */
#include "scope/story/alignment_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>

#include "scope/reading/time_text.h"

namespace scope {

QDialog* AskAlignment(QWidget* parent, const History& shown, const History& reference,
                      const Alignment& now, const std::vector<NamedTime>& times,
                      std::function<void(const Alignment&)> then) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle("Align the reference");
  const QLocale locale;
  // An event as a choice: its time and what its marker says, from outside: printable, bounded.
  const auto events = [&](QComboBox& box, const History& history) {
    for (size_t e = 0; e < history.Events().size(); ++e)
      box.addItem(TimeText(history.EventPlacesMs()[e], locale) + "  " +
                      Shown(EventText(history.Events()[e])),
                  QVariant::fromValue(static_cast<qulonglong>(e)));
  };
  auto* its = new QComboBox(dialog);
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
    box->setMinimumContentsLength(40);
  }
  // The alignment now, where the lists hold it.
  if (now.referenceEvent && *now.referenceEvent < reference.Events().size())
    its->setCurrentIndex(static_cast<int>(*now.referenceEvent) + 1);
  // An empty QVariant is searched for when there is no time; the result is used only when atMs is
  // set, else the shown event is chosen at its index plus one, past the first-record row.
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
  QObject::connect(dialog, &QDialog::accepted, dialog, [its, at, then = std::move(then)] {
    Alignment chosen;
    // Past row 0 the row's data, not the row number, is the event's index: row 3 holds event 2.
    if (its->currentIndex() > 0) chosen.referenceEvent = its->currentData().toULongLong();
    const QVariant data = at->currentData();
    // A named time's data is a double and an event's is an unsigned index, so the type alone picks
    // which field is set; row 0 leaves all of them empty.
    if (data.typeId() == QMetaType::Double)
      chosen.atMs = data.toDouble();
    else if (at->currentIndex() > 0)
      chosen.shownEvent = data.toULongLong();
    then(chosen);
  });
  // The window goes on meanwhile: the cursor may be moved, the reference closed.
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  return dialog;
}

}  // namespace scope
