// The notice window and the message boxes on a screen of the size the test run gives the
// offscreen platform (its configuration file), the main window in the screen's corners and middle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "form_fixture.h"
#include "widgets/notice.h"

using namespace platform;

namespace {

const char* const kLines[] = {
    "ttyUSB0: permission denied; add yourself to the dialout group: sudo adduser $USER dialout, "
    "then log in again",
    "ttyUSB1: in use by process 1234 (minicom); close that program",
    "ttyS0: locked by a process that no longer runs; remove /run/lock/LCK..ttyS0 as root",
    "ttyACM0: something answers, but not as a Tovra-2 encoder; check which device is on this "
    "port, its cable and its power",
};

class PlacementTest : public FormTest {
 protected:
  static QRect Room() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  struct Place {
    const char* what;
    QPoint at;  // the main window's frame's top-left
  };
  // The screen's four corners and its middle, for a main window of its frame's size.
  std::vector<Place> Places() {
    ShowAt({0, 0});
    const QSize frame = form->frameGeometry().size();
    const QRect room = Room();
    const int right = room.right() + 1 - frame.width(), bottom = room.bottom() + 1 - frame.height();
    return {{"top left", room.topLeft()},
            {"top right", {right, room.top()}},
            {"bottom left", {room.left(), bottom}},
            {"bottom right", {right, bottom}},
            {"middle", {(room.left() + right) / 2, (room.top() + bottom) / 2}}};
  }
  // A new main window, its frame's top-left at `at`.
  void ShowAt(QPoint at) {
    form.reset();
    form = std::make_unique<TMainForm>();
    form->InitTimer->SetEnabled(false);
    form->move(at);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 30000));
    ASSERT_EQ(form->frameGeometry().topLeft(), at);
  }
  // The notice with every line of the example.
  QWidget* Notice() {
    ::testing::internal::CaptureStderr();
    for (const char* line : kLines) ShowNotice(form.get(), line);
    ::testing::internal::GetCapturedStderr();
    QWidget* notice = NoticeWindow(form.get());
    EXPECT_TRUE(notice && QTest::qWaitForWindowExposed(notice, 30000));
    return notice;
  }
};

TEST_F(PlacementTest, TheNoticeCoversNothingOfTheMainWindowWhereTheScreenHasRoom) {
  for (const Place& place : Places()) {
    SCOPED_TRACE(place.what);
    ShowAt(place.at);
    QWidget* notice = Notice();
    ASSERT_NE(notice, nullptr);
    const QRect owner = form->frameGeometry(), placed = notice->frameGeometry();
    EXPECT_TRUE(Room().contains(placed));
    // Room for a notice a third of the main window's width, or more, beside or below it.
    const bool room = Room().right() - owner.right() >= 240 + 12 ||
                      owner.left() - Room().left() >= 240 + 12 ||
                      Room().bottom() - owner.bottom() >= placed.height() + 8;
    if (room) {
      EXPECT_FALSE(placed.intersects(owner)) << "the main window covered where the screen has room";
    } else {
      // Nowhere free: the readouts, the command buttons and "Read encoder" stay in sight.
      for (const QWidget* control : std::initializer_list<const QWidget*>{
               form->pnlAbsPosCnt, form->pnlAbsPosDeg, form->PaintBoxKot, form->gbEncoderStatus,
               form->listCom, form->cbBeriEnkoder, form->btnMTzero, form->btnSTzero,
               form->btnStartSelfCal, form->btnResetFactory}) {
        const QRect shown(control->mapToGlobal(QPoint(0, 0)), control->size());
        EXPECT_FALSE(shown.intersects(placed)) << control->objectName().toStdString();
      }
    }
    std::printf("%s: main window %d,%d %dx%d, notice %d,%d %dx%d\n", place.what, owner.x(),
                owner.y(), owner.width(), owner.height(), placed.x(), placed.y(), placed.width(),
                placed.height());
  }
}

TEST_F(PlacementTest, AMessageBoxIsTheMainWindowsAndShowsOverIt) {
  for (const Place& place : Places()) {
    SCOPED_TRACE(place.what);
    ShowAt(place.at);
    // Also while the user has the notice window active.
    for (const bool noticeActive : {false, true}) {
      if (noticeActive) {
        QWidget* notice = Notice();
        ASSERT_NE(notice, nullptr);
        QApplication::setActiveWindow(notice);
      }
      EXPECT_EQ(BoxOwner(), form.get());
      const std::unique_ptr<QMessageBox> box(NewMessageBox("Cable disconnected!", mtWarning));
      EXPECT_EQ(box->parentWidget(), form.get());
      EXPECT_EQ(box->text(), QStringLiteral("Cable disconnected!"));
      // Shown without waiting on anyone: where exec() would show it.
      box->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 30000));
      const QRect owner = form->frameGeometry(), shown = box->frameGeometry();
      EXPECT_TRUE(Room().contains(shown));
      EXPECT_LE((shown.center() - owner.center()).manhattanLength(), 4)
          << "box at " << shown.center().x() << "," << shown.center().y() << ", main window's "
          << "centre " << owner.center().x() << "," << owner.center().y();
      box->close();
    }
  }
}

TEST_F(PlacementTest, WithoutAMainWindowShownABoxHasNone) {
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(BoxOwner(), nullptr);
  const std::unique_ptr<QMessageBox> box(NewMessageBox("Command failed!", mtError));
  EXPECT_EQ(box->parentWidget(), nullptr);
  EXPECT_EQ(box->icon(), QMessageBox::Critical);
}

}  // namespace
