// The scope's Help: the keys of its window, listed from the window's own actions so that the
// list is always the window's; and its manual page as text, read by man in a process of its own.
// Both in windows that do not hold the scope's window up.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <vector>

class QLabel;
class QMainWindow;
class QPlainTextEdit;
class QTreeWidget;

namespace scope {

// A key of a window: "Ctrl+O", what it does ("Open recording") and where it is found: the menu
// ("File", "View ▸ Charts"), or the tab of the control that holds it ("Ring").
struct Key {
  QString keys;
  QString does;
  QString where;
  bool operator==(const Key&) const = default;
};

// Every action of `window` that has a key: those of its menus in their order, then the others
// (on a tab's controls). An action's keys as the desktop writes them, its text without its
// mnemonic and dots.
std::vector<Key> KeysOf(QMainWindow& window);

// The list of the keys of `window`, and the mouse's uses on the charts beneath: one window at a
// time, not modal, made anew when an action of the window changes (its text, its keys).
class KeysWindow : public QDialog {
  Q_OBJECT

 public:
  explicit KeysWindow(QMainWindow& window);

  const QTreeWidget& List() const { return *list_; }
  // Made anew from the window's actions.
  void Refresh();

 private:
  QMainWindow& window_;
  QTreeWidget* list_;
  QTimer refresh_;
};

// How the manual page is read: man on the build's own page where the program runs from its
// build (doc/tovra2-scope.1.gz beside it), else man on the page installed.
struct ManualCommand {
  QString program;
  QStringList arguments;
  QString page;  // the file, for the build's own; empty for the one installed
  bool operator==(const ManualCommand&) const = default;
};
ManualCommand ManualFor(const QString& programFolder);

// The most of man's output taken: a manual page is far less.
inline constexpr qint64 kManualBytes = 4 << 20;

// The manual as text in a window of its own, not modal: man runs in a process of its own and
// its output is shown once it ends, formatting taken off; where it cannot be shown (man not
// installed, no page, an error), said in its place, with where the page is.
class ManualWindow : public QDialog {
  Q_OBJECT

 public:
  ManualWindow(const ManualCommand& command, QWidget* parent = nullptr);
  ~ManualWindow() override;

  const QPlainTextEdit& Text() const { return *text_; }
  // What the line above the text says: where the page is from, or why it cannot be shown.
  QString Said() const;
  bool Reading() const;

 signals:
  // man ended: the page shown, or why not said.
  void Done(bool shown);

 private:
  void Failed(const QString& why);
  void Finished(int code, QProcess::ExitStatus status);

  ManualCommand command_;
  QPointer<QProcess> man_;
  QByteArray out_, err_;
  QLabel* said_;
  QPlainTextEdit* text_;
};

// man's output as plain text: overstrikes (x\bx, _\bx) and terminal escapes taken off, whatever
// the user's settings for man.
QString PlainManual(const QByteArray& output);

}  // namespace scope
