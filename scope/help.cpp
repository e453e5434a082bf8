/*
 * Builds the Help windows. KeysOf walks the main window's menu bar recursively through FromMenu,
 * taking each visible action that has a shortcut under its menu path. It then takes the remaining
 * actions among the window's children, each placed by the first associated widget that PlaceOf
 * finds inside the window. KeysWindow lists those keys plus fixed mouse rows, and rebuilds the
 * list through a single-shot timer when an action changes. ManualWindow runs man in a QProcess
 * with a plain-text environment and collects its output; on finish it shows PlainManual's text or,
 * through Failed, the command to type instead.
 */
#include "scope/help.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "scope/reading/time_text.h"

namespace scope {

namespace {

// The page's name, used for the build's own file under doc/, for man's lookup by name and in the
// messages.
constexpr const char* kPage = "tovra2-scope";
// What man says when it cannot: its first line, at most so long.
constexpr qint64 kErrorBytes = 64 << 10;

// An action's or a menu's text as a person reads it: without its mnemonic's "&" (a "&&" is one
// "&") and the dots that say a dialog follows.
QString Bare(const QString& text) {
  // "Save &As…" gives "Save As", and "Fish && &Chips..." gives "Fish & Chips". A trailing lone "&"
  // is dropped.
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') out += text[++i];
      continue;
    }
    out += text[i];
  }
  // Either form of the dots is taken off. The text is trimmed afterwards, so a space before the
  // dots goes too.
  if (out.endsWith(QChar(0x2026))) out.chop(1);
  if (out.endsWith("...")) out.chop(3);
  return out.trimmed();
}

QString KeysText(const QAction& action) {
  QStringList keys;
  // NativeText writes the keys as the platform shows them; several shortcuts are joined with ", ".
  for (const QKeySequence& key : action.shortcuts()) keys << key.toString(QKeySequence::NativeText);
  return keys.join(", ");
}

void FromMenu(const QMenu& menu, const QString& path, std::vector<Key>& keys,
              QSet<const QAction*>& seen) {
  for (QAction* action : menu.actions()) {
    // Marked as seen even when skipped, so hidden actions and separators of a menu are not picked
    // up again by KeysOf's second pass.
    seen.insert(action);
    if (action->isSeparator() || !action->isVisible()) continue;
    if (const QMenu* sub = action->menu()) {
      // A submenu extends the path with a triangle and its bare title. The submenu's own action
      // gets no row.
      FromMenu(*sub, path + " \u25B8 " + Bare(sub->title()), keys, seen);
      continue;
    }
    if (!action->shortcuts().isEmpty())
      keys.push_back({KeysText(*action), Bare(action->text()), path});
  }
}

// Where a control of `window` is: the tab or the panel that holds it; nothing where it is not in
// the window (a dialog of its own).
std::optional<QString> PlaceOf(const QWidget& widget, const QMainWindow& window) {
  // A widget in another top-level window, such as a dialog, gets nothing, so its action is left
  // out.
  if (widget.window() != &window) return std::nullopt;
  // Walks up from the widget. The first ancestor that is a tab page (its parent a QStackedWidget
  // whose parent is a QTabWidget) gives that tab's text; the first dock widget found gives its
  // title.
  for (const QWidget* w = &widget; w; w = w->parentWidget()) {
    const auto* stack = qobject_cast<const QStackedWidget*>(w->parentWidget());
    const auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
    // The const_cast is needed only because indexOf takes a non-const pointer.
    if (tabs) return Bare(tabs->tabText(tabs->indexOf(const_cast<QWidget*>(w))));
    if (const auto* dock = qobject_cast<const QDockWidget*>(w)) return Bare(dock->windowTitle());
  }
  // Inside the window but in neither a tab nor a dock: an empty place, which still makes a row,
  // unlike nullopt.
  return QString();
}

}  // namespace

std::vector<Key> KeysOf(QMainWindow& window) {
  std::vector<Key> keys;
  QSet<const QAction*> seen;
  // Menu-bar order first, so menu keys come before all the others.
  for (QAction* top : window.menuBar()->actions()) {
    seen.insert(top);
    if (const QMenu* menu = top->menu()) FromMenu(*menu, Bare(menu->title()), keys, seen);
  }
  // The others, on the window's controls (not those of a dialog open over it).
  for (QAction* action : window.findChildren<QAction*>()) {
    if (seen.contains(action) || action->shortcuts().isEmpty() || !action->isVisible()) continue;
    // Only the first associated widget with a place counts, and the break keeps one row per
    // action.
    for (QObject* object : action->associatedObjects()) {
      const auto* widget = qobject_cast<const QWidget*>(object);
      const std::optional<QString> place = widget ? PlaceOf(*widget, window) : std::nullopt;
      if (!place) continue;
      keys.push_back({KeysText(*action), Bare(action->text()), *place});
      break;
    }
  }
  return keys;
}

KeysWindow::KeysWindow(QMainWindow& window)
    : QDialog(&window), window_(window), list_(new QTreeWidget(this)) {
  setWindowTitle("Keys \u2014 Tovra-2 Scope");
  // Not modal, so the main window stays usable while the list is open.
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(
      "The keys of the window, from its menus and its tabs, and the mouse on the charts.", this);
  note->setTextFormat(Qt::PlainText);
  note->setWordWrap(true);
  layout->addWidget(note);
  list_->setColumnCount(3);
  list_->setHeaderLabels({"Key", "Does", "Where"});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setAlternatingRowColors(true);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  layout->addWidget(list_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Single-shot with no interval, so a burst of changed signals keeps restarting the timer and
  // leads to one Refresh on a later event-loop turn.
  refresh_.setSingleShot(true);
  connect(&refresh_, &QTimer::timeout, this, &KeysWindow::Refresh);
  Refresh();
  // Within the screen, whatever its size.
  const QSize room = window.screen()->availableGeometry().size() * 9 / 10;
  resize(std::min(620, room.width()), std::min(560, room.height()));
}

void KeysWindow::Refresh() {
  list_->clear();
  for (const Key& key : KeysOf(window_))
    new QTreeWidgetItem(list_, {key.keys, key.does, key.where});
  // The mouse on the Time tab's charts.
  const QString time = "Time";
  for (const auto& [what, does] : std::vector<std::pair<QString, QString>>{
           {"Wheel", "Zoom the time shown, about the mouse"},
           {"Drag", "Move through the time read"},
           {"Shift+click", "Place cursor A"},
           {"Ctrl+click", "Place cursor B"},
           {"Pointer on a marker", "Read its event"},
           {"Click or Enter on a row", "Centre the view on the event (Events panel)"}})
    new QTreeWidgetItem(list_, {what, does, time});
  // Made anew when an action changes: a toggle's text, a key.
  for (QAction* action : window_.findChildren<QAction*>())
    connect(action, &QAction::changed, &refresh_, qOverload<>(&QTimer::start),
            Qt::UniqueConnection);
}

ManualCommand ManualFor(const QString& programFolder) {
  // The file is looked for relative to the program's folder. When it exists, man reads it with -l;
  // otherwise man looks the page up by name and page stays empty.
  const QString page = QDir(programFolder).filePath(QString("doc/%1.1.gz").arg(kPage));
  if (QFileInfo(page).isFile()) return {"man", {"-l", page}, page};
  return {"man", {kPage}, {}};
}

QString PlainManual(const QByteArray& output) {
  const QString in = QString::fromUtf8(output);
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    // An overstrike (bold x\bx, underlined _\bx): the character struck last.
    if (c == '\b') {
      // The backspace removes the character before it, so the one after it stays: "_\bx" and
      // "x\bx" both leave "x". A backspace at the start or after a newline removes nothing.
      if (!out.isEmpty() && out.back() != '\n') out.chop(1);
      continue;
    }
    // An ESC followed by anything other than "[" or "]" drops only the ESC.
    if (c == QChar(0x1b)) {
      const QChar next = i + 1 < in.size() ? in[i + 1] : QChar();
      if (next == '[') {
        // A control sequence: to its final byte.
        for (i += 2; i < in.size() && !(in[i] >= QChar(0x40) && in[i] <= QChar(0x7e)); ++i) {
        }
      } else if (next == ']') {
        // An operating system command (a link): to its BEL or ESC \.
        for (i += 2; i < in.size() && in[i] != QChar(0x07); ++i)
          if (in[i] == QChar(0x1b) && i + 1 < in.size() && in[i + 1] == '\\') {
            ++i;
            break;
          }
      }
      continue;
    }
    // Other control characters are dropped; newlines and tabs are kept for the layout.
    if (c.category() == QChar::Other_Control && c != '\n' && c != '\t') continue;
    out += c;
  }
  return out;
}

ManualWindow::ManualWindow(const ManualCommand& command, QWidget* parent)
    : QDialog(parent),
      command_(command),
      man_(new QProcess(this)),
      said_(new QLabel(this)),
      text_(new QPlainTextEdit(this)) {
  setWindowTitle("Manual \u2014 Tovra-2 Scope");
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  said_->setTextFormat(Qt::PlainText);
  said_->setWordWrap(true);
  said_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  said_->setText("Reading the manual\u2026");
  layout->addWidget(said_);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  layout->addWidget(text_, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Room for man's 80 columns where the screen has it.
  const QSize room = (parent ? parent->screen() : screen())->availableGeometry().size() * 9 / 10;
  // The width of 84 'M's in the fixed font, plus 40 pixels, capped at 90% of the screen.
  const int columns = QFontMetrics(text_->font()).horizontalAdvance(QString(84, 'M'));
  resize(std::min(columns + 40, room.width()), std::min(640, room.height()));

  // Plain text whatever the user's settings for man; UTF-8, 80 columns.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // MANWIDTH fixes the line length. Setting MANPAGER and PAGER to cat makes man write straight
  // into the pipe instead of starting an interactive pager. LC_ALL makes the output UTF-8,
  // matching fromUtf8 in PlainManual.
  environment.insert("MANWIDTH", "80");
  environment.insert("MANPAGER", "cat");
  environment.insert("PAGER", "cat");
  environment.insert("LC_ALL", "C.UTF-8");
  environment.remove("MAN_KEEP_FORMATTING");
  man_->setProcessEnvironment(environment);
  man_->setProgram(command.program);
  man_->setArguments(command.arguments);
  connect(man_, &QProcess::readyReadStandardOutput, this, [this] {
    // Output is kept until Finished shows it. Past kManualBytes (4 MiB) the process is killed, and
    // Failed disconnects it, so the finished signal that follows the kill is not handled.
    out_ += man_->readAllStandardOutput();
    if (out_.size() > kManualBytes) {
      man_->kill();
      Failed("man gave more than " + QString::number(kManualBytes >> 20) + " MiB");
    }
  });
  connect(man_, &QProcess::readyReadStandardError, this, [this] {
    const QByteArray more = man_->readAllStandardError();
    // Only the first kErrorBytes (65,536) of standard error are kept. The rest of each chunk is
    // read and dropped, so the pipe keeps draining.
    err_ += more.left(std::max<qint64>(0, kErrorBytes - err_.size()));
  });
  connect(man_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // Only a failed start is handled here; a crash reaches Finished through the finished signal.
    if (error == QProcess::FailedToStart) Failed("the program man is not installed (man-db)");
  });
  connect(man_, &QProcess::finished, this, &ManualWindow::Finished);
  man_->start(QIODevice::ReadOnly);
}

ManualWindow::~ManualWindow() {
  // Ended, not waited for longer than it takes.
  if (man_ && man_->state() != QProcess::NotRunning) {
    man_->disconnect(this);
    man_->kill();
    man_->waitForFinished(1000);
  }
}

QString ManualWindow::Said() const {
  return said_->text();
}

bool ManualWindow::Reading() const {
  // QPointer becomes null once the process object is gone.
  return man_ && man_->state() != QProcess::NotRunning;
}

void ManualWindow::Failed(const QString& why) {
  if (man_) man_->disconnect(this);
  // Names the command the user can type: man -l with the file for the build's own page, otherwise
  // man with the page's name.
  const QString command =
      command_.page.isEmpty() ? QString("man %1").arg(kPage) : "man -l " + command_.page;
  said_->setText("The manual cannot be shown here: " + why +
                 ". In a terminal: " + Shown(command.toStdString(), kShownLineChars) + ".");
  emit Done(false);
}

void ManualWindow::Finished(int code, QProcess::ExitStatus status) {
  // A crash or a kill is a failure, whatever output came before.
  if (status != QProcess::NormalExit) return Failed("man ended without its page");
  // A non-zero status, or a zero status with no output, is a failure. The first line of standard
  // error is quoted, at most 200 characters of it; without one, the status number is given.
  if (code != 0 || out_.isEmpty()) {
    const QString first = QString::fromUtf8(err_).trimmed().section('\n', 0, 0);
    return Failed(first.isEmpty() ? QString("man ended with status %1").arg(code)
                                  : "man said \u201C" + Shown(first.toStdString(), 200) + "\u201D");
  }
  man_->disconnect(this);
  text_->setPlainText(PlainManual(out_));
  // Says which page is shown: the installed one, or the build's file with its path shortened by
  // Shown.
  said_->setText(command_.page.isEmpty() ? QString("%1(1), the page installed").arg(kPage)
                                         : QString("%1(1), the page of this build: ").arg(kPage) +
                                               Shown(command_.page.toStdString(), kShownLineChars));
  emit Done(true);
}

}  // namespace scope
