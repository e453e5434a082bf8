// The scope's Help menu in the real window, offscreen: the keys listed from the window's own
// actions (what is added or changed shows), and the manual page read by man in a process of its
// own, or said where it cannot be shown (no page, no man).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "scope/help.h"
#include "scope/ring/ring_view.h"
#include "scope/scope_window.h"
#include "tests/scope_fixture.h"

namespace {

using scope::Key;

// Guards against a hang, not figures.
constexpr int kWaitMs = 60'000;

// The action of `window`'s menu `menu` whose text is `text` (without its & and dots).
QAction* MenuAction(QMainWindow& window, const QString& menu, const QString& text) {
  for (QAction* top : window.menuBar()->actions())
    if (top->text().remove('&') == menu)
      for (QAction* action : top->menu()->actions())
        if (action->text().remove('&').remove(QChar(0x2026)) == text) return action;
  return nullptr;
}

std::vector<Key> Rows(const QTreeWidget& list) {
  std::vector<Key> rows;
  for (int i = 0; i < list.topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list.topLevelItem(i);
    rows.push_back({item->text(0), item->text(1), item->text(2)});
  }
  return rows;
}

bool Has(const std::vector<Key>& keys, const Key& key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

class HelpTest : public ScopeFolderTest {
 protected:
  void TearDown() override {
    for (const auto& [name, value] : saved_)
      if (value.isNull())
        qunsetenv(name.c_str());
      else
        qputenv(name.c_str(), value);
    ScopeFolderTest::TearDown();
  }
  void SetEnv(const char* name, const QByteArray& value) {
    saved_.try_emplace(name, qgetenv(name));
    qputenv(name, value);
  }
  // Help > Manual in `window`, until man has ended; its window.
  scope::ManualWindow* Manual(scope::ScopeWindow& window) {
    QAction* manual = MenuAction(window, "Help", "Manual");
    EXPECT_NE(manual, nullptr);
    if (!manual) return nullptr;
    manual->trigger();
    auto* shown = window.findChild<scope::ManualWindow*>();
    EXPECT_NE(shown, nullptr);
    if (!shown) return nullptr;
    // Not modal, there at once; man read meanwhile.
    EXPECT_FALSE(shown->isModal());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->Reading(); }, kWaitMs));
    QApplication::processEvents();
    return shown;
  }

  std::map<std::string, QByteArray> saved_;  // the environment as it was
};

// Every action of the window with a key is listed with its key, its text and its menu (or its
// tab), whatever it is; an action added, or a key changed, shows in the list.
TEST_F(HelpTest, TheKeysAreThoseOfTheWindowsActions) {
  scope::ScopeWindow window(60);
  window.show();
  QAction* keysAction = MenuAction(window, "Help", "Keys");
  ASSERT_NE(keysAction, nullptr);
  keysAction->trigger();
  auto* keys = window.findChild<scope::KeysWindow*>();
  ASSERT_NE(keys, nullptr);
  EXPECT_FALSE(keys->isModal());
  EXPECT_TRUE(keys->isVisible());
  const std::vector<Key> rows = Rows(keys->List());

  // Each action with a key, wherever it is.
  int withKeys = 0;
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->shortcuts().isEmpty()) continue;
    ++withKeys;
    const QString key = action->shortcut().toString(QKeySequence::NativeText);
    const bool listed = std::any_of(rows.begin(), rows.end(), [&](const Key& row) {
      return row.keys.split(", ").contains(key);
    });
    EXPECT_TRUE(listed) << key.toStdString() << " " << action->text().toStdString();
  }
  EXPECT_GE(withKeys, 20);
  // As a person reads them: the menu or the tab, the text without its & and dots.
  const QString sep = " \u25B8 ";
  for (const Key& key : std::vector<Key>{
           {"Ctrl+O", "Open recording", "File"},
           {"Ctrl+R", "Record to file", "File"},
           {"Space", "Pause", "View"},
           {"]", "Next event", "View"},
           {"Ctrl+G", "Go to time", "View"},
           {"A", "Place cursor A", "View"},
           {"Esc", "Clear cursors", "View"},
           {"Ctrl+L", "Clear", "Ring"},
           {"?", "Keys", "Help"},
           {"F1", "Manual", "Help"},
       })
    EXPECT_TRUE(Has(rows, key)) << key.keys.toStdString() << " | " << key.does.toStdString();
  // The mouse on the charts too.
  EXPECT_TRUE(Has(rows, {"Shift+click", "Place cursor A", "Time"}));

  // One list at a time; what changes in the window shows in it.
  EXPECT_EQ(window.ShowKeys(), keys);
  for (QAction* top : window.menuBar()->actions())
    if (top->text().remove('&') == "View") {
      QMenu* charts = nullptr;
      for (QAction* a : top->menu()->actions())
        if (a->menu()) charts = a->menu();
      ASSERT_NE(charts, nullptr);
      QAction* added = charts->addAction("&Extra chart\u2026");
      added->setShortcut(Qt::CTRL | Qt::Key_J);
    }
  QAction* goTo = MenuAction(window, "View", "Go to time");
  ASSERT_NE(goTo, nullptr);
  goTo->setShortcut(Qt::CTRL | Qt::Key_T);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const std::vector<Key> now = Rows(keys->List());
        return Has(now, {"Ctrl+T", "Go to time", "View"}) &&
               Has(now, {"Ctrl+J", "Extra chart", "View" + sep + "Charts"});
      },
      kWaitMs));
  window.SetFollowing(false);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return Has(Rows(keys->List()), {"Space", "Follow", "View"});
      },
      kWaitMs));
}

// Actions of a dialog over the window are not the window's keys.
TEST_F(HelpTest, KeysOfADialogOpenOverTheWindowAreNotListed) {
  scope::ScopeWindow window(60);
  window.show();
  auto* dialog = new QDialog(&window);
  auto* own = new QAction("Dialog's own", dialog);
  own->setShortcut(Qt::CTRL | Qt::Key_K);
  dialog->addAction(own);
  dialog->show();
  for (const Key& key : scope::KeysOf(window))
    EXPECT_NE(key.does, "Dialog's own") << key.keys.toStdString();
  delete dialog;
}

// The build's own page where the program runs from its build, else the one installed.
TEST(ManualForTest, TheBuildsOwnPageElseTheOneInstalled) {
  QTemporaryDir build;
  ASSERT_TRUE(build.isValid());
  EXPECT_EQ(scope::ManualFor(build.path()), (scope::ManualCommand{"man", {"tovra2-scope"}, {}}));
  QDir(build.path()).mkpath("doc");
  const QString page = build.filePath("doc/tovra2-scope.1.gz");
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  EXPECT_EQ(scope::ManualFor(build.path()), (scope::ManualCommand{"man", {"-l", page}, page}));
  // A folder of that name is no page.
  QFile::remove(page);
  QDir(build.path()).mkpath("doc/tovra2-scope.1.gz");
  EXPECT_EQ(scope::ManualFor(build.path()).arguments, QStringList{"tovra2-scope"});
}

// man's output as plain text whatever it holds: bold and underlined overstrikes, colours, links.
TEST(PlainManualTest, TakesTheFormattingOff) {
  const struct {
    QByteArray man;
    QString text;
  } cases[] = {
      {"NAME\n  tovra2-scope\n", "NAME\n  tovra2-scope\n"},
      {"N\bNA\bAM\bME\bE\n", "NAME\n"},
      {"_\bf_\bi_\bl_\be\n", "file\n"},
      {"\x1b[1mNAME\x1b[0m \x1b[4mFILE\x1b[24m\n", "NAME FILE\n"},
      {"\x1b]8;;https://x\x1b\\link\x1b]8;;\x1b\\ \x1b]8;;y\x07z\n", "link z\n"},
      {"a\x01\x7f\rb\tc\n", "ab\tc\n"},
      {"\xc2\xb5m \xe2\x80\x94 done\n", "\u00B5m \u2014 done\n"},
      {"\b\n\bx", "\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.man.toStdString());
    EXPECT_EQ(scope::PlainManual(c.man), c.text);
  }
}

// Help > Manual: the page as text, read by man while the window goes on.
TEST_F(HelpTest, TheManualIsShownAsText) {
  if (QStandardPaths::findExecutable("man").isEmpty()) GTEST_SKIP() << "man is not installed";
  // The page of this source, where man looks for it.
  QDir(folder_.path()).mkpath("man/man1");
  ASSERT_TRUE(
      QFile::copy(QT_TESTCASE_SOURCEDIR "/../man/tovra2-scope.1", Path("man/man1/tovra2-scope.1")));
  SetEnv("MANPATH", Path("man").toUtf8());
  SetEnv("MAN_KEEP_FORMATTING", "1");  // the user's: no matter
  scope::ScopeWindow window(60);
  window.show();
  scope::ManualWindow* manual = Manual(window);
  ASSERT_NE(manual, nullptr);
  const QString text = manual->Text().toPlainText();
  EXPECT_TRUE(text.contains("NAME")) << text.left(400).toStdString();
  EXPECT_TRUE(text.contains("tovra2-scope - ")) << text.left(400).toStdString();
  EXPECT_TRUE(text.contains("SYNOPSIS"));
  EXPECT_FALSE(text.contains('\b'));
  EXPECT_FALSE(text.contains(QChar(0x1b)));
  EXPECT_EQ(manual->Said(), "tovra2-scope(1), the page installed");
  // One at a time.
  EXPECT_EQ(window.ShowManual(), manual);
}

// Where it cannot be shown, the window says why and how else to read it.
TEST_F(HelpTest, WhereTheManualCannotBeShownItSaysWhy) {
  if (QStandardPaths::findExecutable("man").isEmpty()) GTEST_SKIP() << "man is not installed";
  QDir(folder_.path()).mkpath("empty/man1");
  SetEnv("MANPATH", Path("empty").toUtf8());
  {
    scope::ScopeWindow window(60);
    window.show();
    scope::ManualWindow* manual = Manual(window);
    ASSERT_NE(manual, nullptr);
    EXPECT_TRUE(manual->Said().startsWith("The manual cannot be shown here: man said "))
        << manual->Said().toStdString();
    EXPECT_TRUE(manual->Said().contains("tovra2-scope")) << manual->Said().toStdString();
    EXPECT_TRUE(manual->Said().endsWith("In a terminal: man tovra2-scope."));
    EXPECT_TRUE(manual->Text().toPlainText().isEmpty());
    window.close();
  }
  // No man at all.
  SetEnv("PATH", Path("empty").toUtf8());
  scope::ScopeWindow window(60);
  window.show();
  scope::ManualWindow* manual = Manual(window);
  ASSERT_NE(manual, nullptr);
  EXPECT_EQ(manual->Said(),
            "The manual cannot be shown here: the program man is not installed (man-db). In a "
            "terminal: man tovra2-scope.");
}

}  // namespace
