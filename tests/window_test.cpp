// The window's frame, keyboard focus, the angle dial and the raw reply view.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "form_fixture.h"
#include "test_support.h"
#include "widgets/notice.h"
#include "window/dial.h"
#include "window/indicators.h"
#include "window/raw_view.h"

using namespace platform;

namespace {

class WindowTest : public FormTest {
 protected:
  void Show() {
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  }
  // The focused controls, pressing Tab from "Read encoder" until it comes round again.
  std::vector<QWidget*> TabCycle() {
    std::vector<QWidget*> cycle{QApplication::focusWidget()};
    for (int i = 0; i < 20; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      if (QApplication::focusWidget() == cycle.front()) break;
      cycle.push_back(QApplication::focusWidget());
    }
    return cycle;
  }
};

TEST_F(WindowTest, FixedClientSizeWithoutMaximising) {
  EXPECT_EQ(form->size(), QSize(719, 429));
  EXPECT_EQ(form->minimumSize(), form->maximumSize());
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->windowFlags() & Qt::WindowMinimizeButtonHint);
  const auto sizes = form->windowIcon().availableSizes();
  EXPECT_TRUE(sizes.contains(QSize(32, 32)));
  EXPECT_TRUE(sizes.contains(QSize(16, 16)));
}

TEST_F(WindowTest, OpensOnReadEncoderAndTabSkipsWhatCannotTakeTheFocus) {
  Show();
  ASSERT_EQ(QApplication::focusWidget(), form->cbBeriEnkoder);
  EXPECT_EQ(TabCycle(),
            (std::vector<QWidget*>{form->cbBeriEnkoder, form->btnMTzero, form->seDelay,
                                   form->btnSTzero, form->btnResetFactory, form->btnStartSelfCal}));

  // Once the port has been closed the baud-rate group joins in, before the list's place.
  form->CloseComPort();
  form->cbBeriEnkoder->setFocus();
  const auto cycle = TabCycle();
  ASSERT_EQ(cycle.size(), 7u);
  EXPECT_EQ(cycle.back()->parentWidget(), form->rgBaudrate);
  EXPECT_EQ(cycle[5], form->btnStartSelfCal);
}

TEST_F(WindowTest, RawReplyLabelsShareOneCornerAndGrowFromIt) {
  EXPECT_EQ(form->lblRxBuffer1->pos(), QPoint(8, 332));
  EXPECT_EQ(form->lblRxBuffer2->pos(), QPoint(8, 332));
  RxBuffer() = Bytes({0x31, 0x00, 0x00, 0x02, 0xEE});
  form->AppendRawReply(1);
  EXPECT_EQ(form->lblRxBuffer2->pos(), QPoint(8, 332));
  EXPECT_GT(form->lblRxBuffer2->width(), form->lblRxBuffer1->width());
}

TEST_F(WindowTest, TheRawReplyLabelOnTopHidesTheOneBelow) {
  // A cycle of wide lines below, a short one on top, as a moving encoder leaves them.
  form->lblRxBuffer1->SetCaption(std::string(6, ' ') + "1 31 00 01 02 \r\n3 88 88 88 88 88\r\n");
  form->lblRxBuffer2->SetCaption("1 31 FF FE 02 \r\n");
  const QImage window = form->grab().toImage();
  const QImage top = form->lblRxBuffer2->grab().toImage();
  // Where the top label stands the window shows it alone, in its own colour, not the one
  // below shining through.
  EXPECT_EQ(window.copy(form->lblRxBuffer2->geometry()), top.convertToFormat(window.format()));
  EXPECT_EQ(top.pixel(top.width() - 1, top.height() - 1) & 0xFFFFFF,
            ToQColor(clBtnFace).rgb() & 0xFFFFFF);
}

TEST(SnapTest, EdgesWithinTenPixelsSnapToTheWorkArea) {
  const QRect work(0, 0, 1024, 740);  // a task bar below
  struct Row {
    QPoint at;
    QPoint snapped;
  };
  const Row rows[] = {
      {{10, 300}, {0, 300}},    {{11, 300}, {11, 300}},
      {{-10, -10}, {0, 0}},     {{150, 5}, {150, 0}},
      {{150, 300}, {150, 300}}, {{294, 150}, {294, 150}},
      {{296, 150}, {305, 150}}, {{150, 740 - 429 + 8}, {150, 740 - 429}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(SnapToWorkArea(QRect(r.at, QSize(719, 429)), work, 10), r.snapped)
        << r.at.x() << "," << r.at.y();
  }
}

// The least of the main window a notice of `notice` covers anywhere on `room`: the least width
// it covers at any pixel across times the least height at any pixel down.
int64_t LeastCovered(const QRect& owner, const QSize& notice, const QRect& room) {
  const auto least = [](int ownerFirst, int ownerLast, int size, int first, int last) {
    int64_t fewest = size;
    for (int at = first; at <= std::max(first, last + 1 - size); ++at)
      fewest = std::min<int64_t>(
          fewest, std::max(0, std::min(ownerLast, at + size - 1) - std::max(ownerFirst, at) + 1));
    return fewest;
  };
  return least(owner.left(), owner.right(), notice.width(), room.left(), room.right()) *
         least(owner.top(), owner.bottom(), notice.height(), room.top(), room.bottom());
}

TEST(NoticePlaceTest, BelowElseRightElseLeftElseWhereItCoversTheLeast) {
  // The main window's frame (a title bar of 26 pixels, borders of 1) and a notice as wide.
  const QSize frame(721, 456);
  const QSize notice(721, 180);
  const QRect hd(0, 0, 1920, 1080), uhd(0, 0, 3840, 2160);
  const QRect small(0, 24, 1024, 576);  // 1024 x 600 with a panel at the top
  struct Row {
    const char* what;
    QRect room;
    QPoint owner;  // the main window's frame's top-left
    QSize notice;
    QPoint at;
  };
  const Row rows[] = {
      {"centred on 1920x1080: below", hd, {599, 312}, notice, {599, 312 + 456 + 8}},
      {"top-left corner of 3840x2160: below", uhd, {0, 0}, notice, {0, 464}},
      {"bottom-left corner of 3840x2160: right", uhd, {0, 2160 - 456}, notice, {729, 1704}},
      {"bottom-right corner of 1920x1080: left", hd, {1199, 624}, notice, {1199 - 8 - 721, 624}},
      {"right edge, high up: below, kept on the screen", hd, {1500, 0}, notice, {1199, 464}},
      {"just fits below", small, {100, 24}, {721, 576 - 456 - 8}, {100, 24 + 456 + 8}},
      {"one pixel too tall for below: right",
       hd,
       {0, 1080 - 456 - 8 - 180 + 1},
       notice,
       {729, 1080 - 456 - 8 - 180 + 1}},
      {"centred on 1024x600: covering the least", small, {151, 84}, notice, {303, 420}},
      {"top-left corner of 1024x600", small, {0, 24}, notice, {303, 420}},
      {"narrow notice on 1024x600: right", small, {0, 24}, {290, 300}, {729, 24}},
      {"narrow notice on 1024x600, window at the right: left",
       small,
       {303, 100},
       {290, 300},
       {5, 100}},
      {"no room beside, the window low down: above",
       QRect(0, 0, 1000, 1080),
       {0, 624},
       notice,
       {0, 444}},
      {"a notice larger than the screen: its top-left on it",
       small,
       {151, 84},
       {1100, 700},
       {0, 24}},
      {"a second screen to the right",
       QRect(1920, 0, 1920, 1080),
       {2100, 200},
       notice,
       {2100, 664}},
      {"a window partly past the screen's left edge", hd, {-300, 100}, notice, {0, 564}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const QRect owner(r.owner, frame);
    const QPoint at = NoticePlace(owner, r.notice, r.room);
    EXPECT_EQ(at, r.at);
    // Wherever it goes it covers no more than it must, and stays on the screen where it can.
    const QRect placed(at, r.notice);
    const QRect covered = placed.intersected(owner);
    EXPECT_EQ(covered.isEmpty() ? 0 : int64_t{covered.width()} * covered.height(),
              LeastCovered(owner, r.notice, r.room));
    if (r.notice.width() <= r.room.width() && r.notice.height() <= r.room.height())
      EXPECT_TRUE(r.room.contains(placed));
    else
      EXPECT_EQ(at, r.room.topLeft());
  }
}

class NoticeKeysTest : public FormTest {};

TEST_F(NoticeKeysTest, EscapeAndReturnCloseTheNoticeWhereverItsFocusIs) {
  form->show();
  ::testing::internal::CaptureStderr();
  ShowNotice(form.get(), "ttyUSB0: permission denied; add yourself to the dialout group");
  ::testing::internal::GetCapturedStderr();
  QWidget* notice = NoticeWindow(form.get());
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  // Shown without taking the keyboard (this platform activates every window it shows; under X
  // the screenshot test sees the main window stay active).
  EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));

  // The user brings the notice to the front, and presses a key where the focus is in it: on
  // its Close button, or in its text after selecting some.
  auto* text = notice->findChildren<QLabel*>().back();
  auto* close = notice->findChild<QPushButton*>();
  ASSERT_NE(close, nullptr);
  struct Row {
    Qt::Key key;
    QWidget* focus;
  };
  const Row rows[] = {{Qt::Key_Escape, close},
                      {Qt::Key_Return, close},
                      {Qt::Key_Enter, close},
                      {Qt::Key_Escape, text},
                      {Qt::Key_Return, text}};
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message()
                 << "key " << std::hex << r.key << " in " << r.focus->metaObject()->className());
    ::testing::internal::CaptureStderr();
    ShowNotice(form.get(), "ttyUSB1: in use by process 1234 (minicom); close that program");
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(notice->isVisible());
    notice->activateWindow();
    QApplication::setActiveWindow(notice);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == notice; }, 30000));
    if (r.focus == text)
      QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(2, 2));
    else
      close->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), r.focus);
    QTest::keyClick(r.focus, r.key);
    EXPECT_FALSE(notice->isVisible());
    // Closed, not gone: the next line shows it again with every line.
    EXPECT_EQ(NoticeLines(form.get()).front(),
              "ttyUSB0: permission denied; add yourself to the dialout group");
  }
  // Keys in the main window leave the notice alone.
  ::testing::internal::CaptureStderr();
  ShowNotice(form.get(), "ttyS0: locked by a process that no longer runs");
  ::testing::internal::GetCapturedStderr();
  QApplication::setActiveWindow(form.get());
  QTest::keyClick(form->cbBeriEnkoder, Qt::Key_Escape);
  EXPECT_TRUE(notice->isVisible());
}

TEST(IndicatorTest, BlinkerAlternatesFromAnyColourAndFlagsAreGreyWhenOff) {
  EXPECT_EQ(NextBlinkerColour(clBtnFace), clYellow);
  EXPECT_EQ(NextBlinkerColour(clYellow), clBlue);
  EXPECT_EQ(NextBlinkerColour(clBlue), clYellow);
  EXPECT_EQ(Indicator(false, clRed), clGray);
  EXPECT_EQ(Indicator(true, clOrange), clOrange);
}

TEST(DialTest, NeedleEndsForTheWorkedAngles) {
  struct Row {
    float kot;
    int16_t x, y;
  };
  // The factor 3.14 turns the needle slightly less than the angle: 86 ends at (0, 46).
  const Row rows[] = {{0, 50, 0},     {45, 15, 15},   {86, 0, 46},    {90, 0, 50},
                      {180, 50, 100}, {270, 100, 50}, {359.9f, 50, 0}};
  for (const Row& r : rows) {
    const DialPoint end = NeedleEnd(r.kot, 100);
    EXPECT_EQ(end.x, r.x) << r.kot;
    EXPECT_EQ(end.y, r.y) << r.kot;
  }
  EXPECT_EQ(NeedleEnd(0, 101).x, 50);  // the radius is halved towards zero
}

TEST(DialTest, CircleIsClosedButForLessThanAPixelAtTheUpperLeft) {
  const auto full = ArcPixels(0, 0, 100, 100, 0, 360);
  auto has = [&](const std::vector<QPoint>& pixels, int x, int y) {
    return std::find(pixels.begin(), pixels.end(), QPoint(x, y)) != pixels.end();
  };
  // Inside the rectangle, right and bottom edges excluded; touching all four sides.
  int minX = 99, maxX = 0, minY = 99, maxY = 0;
  for (const QPoint& p : full) {
    minX = std::min(minX, p.x());
    maxX = std::max(maxX, p.x());
    minY = std::min(minY, p.y());
    maxY = std::max(maxY, p.y());
    int neighbours = 0;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        neighbours += (dx || dy) && has(full, p.x() + dx, p.y() + dy);
    EXPECT_GE(neighbours, 2) << "gap next to " << p.x() << "," << p.y();
  }
  EXPECT_EQ(QRect(QPoint(minX, minY), QPoint(maxX, maxY)), QRect(0, 0, 100, 100));

  // The dial's arc: from the ray through (0, 0) to the ray through (1, 0).
  const double start = std::atan2(50.0, -50.0) * 180.0 / M_PI;
  const double end = std::atan2(50.0, -49.0) * 180.0 / M_PI;
  const auto dial = ArcPixels(0, 0, 100, 100, start, end - start + 360.0);
  EXPECT_GE(dial.size() + 1, full.size());
  EXPECT_LE(dial.size(), full.size());
}

TEST(RawViewTest, LineLayout) {
  EXPECT_EQ(RawReplyLine('d', Bytes({0x64, 0x3F, 0xA2, 0x16, 0x02, 0x10})),
            "d 64 3F A2 16 02 10 \r\n");
  EXPECT_EQ(RawReplyLine('3', Bytes({0x00, 0x0A, 0xFF})), "3 00 0A FF \r\n");
  EXPECT_EQ(RawReplyLine('1', ""), "1 \r\n");
}

class RawViewCycleTest : public FormTest {
 protected:
  // Decodes nothing: only the view's part of taking a reply for `index`.
  void Reply(uint8_t index, const ByteString& bytes) {
    RxBuffer() = bytes;
    form->AppendRawReply(index);
  }
  uint8_t& BufDisp() { return TMainFormAccess::BufDisp(*form); }
};

TEST_F(RawViewCycleTest, CyclesAlternateBetweenTheLabels) {
  const ByteString reply = Bytes({0x31, 0x00, 0x00, 0x02});
  for (uint8_t index = 1; index <= 6; ++index) Reply(index, reply);
  std::string cycle;
  for (char c : {'1', '3', 'd', 's', 't', 'a'}) cycle += RawReplyLine(c, reply);
  EXPECT_EQ(form->lblRxBuffer2->Caption(), cycle);
  EXPECT_EQ(form->lblRxBuffer1->Caption(), "lblRxBuffer1");  // untouched in the first cycle
  EXPECT_EQ(BufDisp(), 1);

  Reply(1, Bytes({0x31, 0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}));  // extra bytes are shown too
  EXPECT_EQ(form->lblRxBuffer1->Caption(), "1 31 AB CD EF 01 02 03 \r\n");
  EXPECT_EQ(form->lblRxBuffer2->Caption(), cycle);  // keeps the previous cycle
  for (uint8_t index = 2; index <= 6; ++index) Reply(index, reply);
  EXPECT_EQ(BufDisp(), 2);
}

TEST_F(RawViewCycleTest, RestartMidCycleRefillsTheSameLabel) {
  const ByteString reply = Bytes({0x31, 0x00, 0x00, 0x02});
  for (uint8_t index = 1; index <= 3; ++index) Reply(index, reply);
  Reply(1, reply);  // polling switched off and on again
  EXPECT_EQ(form->lblRxBuffer2->Caption(), RawReplyLine('1', reply));
  EXPECT_EQ(BufDisp(), 0);
  for (uint8_t index = 2; index <= 6; ++index) Reply(index, reply);
  EXPECT_EQ(BufDisp(), 1);
}

}  // namespace
