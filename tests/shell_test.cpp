// The window's lifecycle: caption, keys, the delay field, WaitMs, closing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include "form_fixture.h"
#include "window/lifecycle.h"
#include "window/orodja.h"

using namespace platform;

namespace {

TEST(VersionTextTest, FourPartsOrNothing) {
  EXPECT_EQ(VersionText(FileVersion{0x00020005, 0x00020001}), "2.5.2.1");
  EXPECT_EQ(VersionText(FileVersion{0xFFFF0000, 0x0000FFFF}), "65535.0.0.65535");
  EXPECT_EQ(VersionText(std::nullopt), "");
}

class ShellTest : public FormTest {};

// Both labels are hidden before every row, so a row passes only if that key press shows them
// again. Adding Alt or Meta, or pressing B, must leave them hidden; only Ctrl+Shift+A reveals
// them.
TEST_F(ShellTest, OnlyCtrlShiftARevealsTheRawReplyLabels) {
  struct Row {
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    bool reveals;
  };
  const Row rows[] = {
      {Qt::ControlModifier, Qt::Key_A, false},
      {Qt::ShiftModifier, Qt::Key_A, false},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_A, false},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier, Qt::Key_A, false},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_B, false},
      {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_A, true},
  };
  EXPECT_TRUE(form->lblRxBuffer1->Visible());  // shown from the start
  for (const Row& r : rows) {
    form->lblRxBuffer1->SetVisible(false);
    form->lblRxBuffer2->SetVisible(false);
    QTest::keyClick(form.get(), r.key, r.modifiers);
    EXPECT_EQ(form->lblRxBuffer1->Visible(), r.reveals) << r.modifiers.toInt();
    EXPECT_EQ(form->lblRxBuffer2->Visible(), r.reveals) << r.modifiers.toInt();
  }
}

// The key goes to the focused delay field, yet the form still acts on Ctrl+Shift+A. End then 0
// append a digit to the field's text, so "500" means the field held "50". The poll timer takes the
// new interval but stays off because the encoder box was never checked.
TEST_F(ShellTest, TheWindowSeesKeysFirstAndTheFocusedControlStillGetsThem) {
  form->show();
  QApplication::setActiveWindow(form.get());
  form->seDelay->setFocus();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  ASSERT_EQ(QApplication::focusWidget(), form->seDelay);
  form->lblRxBuffer1->SetVisible(false);
  form->lblRxBuffer2->SetVisible(false);
  QTest::keyClick(form->seDelay, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(form->lblRxBuffer1->Visible());
  QTest::keyClick(form->seDelay, Qt::Key_End);
  QTest::keyClick(form->seDelay, Qt::Key_0);
  EXPECT_EQ(form->seDelay->Text(), "500");
  EXPECT_EQ(form->TimerBeriEnkoder->Interval(), 500u);
  EXPECT_TRUE(form->TimerBeriEnkoder->Enabled() == false);
}

TEST_F(ShellTest, TypedDelaysTakeEffectAtOnce) {
  struct Row {
    const char* typed;
    uint32_t interval;
    bool ticking;
  };
  // The box is checked so the poll timer may run. Rows run in order on the same form, and each
  // row's expectation follows the state the previous row left.
  form->cbBeriEnkoder->SetChecked(true);
  for (const Row& r : {Row{"20", 20, true}, Row{"0", 0, false}, Row{"-5", 0, false},
                       Row{"abc", 10, true}, Row{"5000", 5000, true}, Row{"-1", 5000, true},
                       // Pasted: as long a wait as the field can hold; a negative one is none.
                       Row{"99999999999999999999", 2147483647, true},
                       Row{"-99999999999999999999", 2147483647, true}, Row{"1001", 1001, true}}) {
    form->seDelay->SetText(r.typed);
    EXPECT_EQ(form->TimerBeriEnkoder->Interval(), r.interval) << r.typed;
    EXPECT_EQ(form->TimerBeriEnkoder->Running(), r.ticking) << r.typed;
  }
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(messages.empty());
}

TEST_F(ShellTest, LeavingTheDelayFieldShowsTheValueItStandsFor) {
  form->show();
  QApplication::setActiveWindow(form.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 30000));
  struct Row {
    const char* typed;
    const char* shown;
    uint32_t interval;
  };
  // Moving focus away makes the field show the value in use, clamped to 10..1000. So "0", "-5" and
  // text give 10, "1001" and the long number give 1000, and " 70" loses its space.
  for (const Row& r : {Row{"99999999999999999999", "1000", 1000}, Row{"0", "10", 10},
                       Row{"-5", "10", 10}, Row{"abc", "10", 10}, Row{" 70", "70", 70},
                       Row{"1001", "1000", 1000}, Row{"-99999999999999999999", "10", 10}}) {
    form->seDelay->setFocus();
    form->seDelay->SetText(r.typed);
    form->btnMTzero->setFocus();
    EXPECT_EQ(form->seDelay->Text(), r.shown) << r.typed;
    EXPECT_EQ(form->TimerBeriEnkoder->Interval(), r.interval) << r.typed;
  }
}

TEST_F(ShellTest, TickIntervalFollowsTheDelayField) {
  // Each tick is a poll step: the encoder tells when its requests came.
  sim::MemoryDevice& device = comm.AddDevice("/dev/ttyS0");
  // The detection timer is off so no search adds frames. OpenPort and checking the box start
  // polling directly.
  form->InitTimer->SetEnabled(false);
  OpenPort("/dev/ttyS0");
  form->cbBeriEnkoder->SetChecked(true);
  // Frame times are measured from here, before the first poll tick.
  const uint32_t t0 = clock.Now();
  Application.DispatchFor(100);
  const uint32_t changed = clock.Now() - t0;  // the step at 100 took its exchange's time
  form->seDelay->SetText("20");
  Application.DispatchFor(40);
  std::string requests;
  std::vector<uint32_t> ticks;
  for (const sim::ReceivedFrame& f : device.engine().Frames()) {
    requests += f.bytes;
    ticks.push_back(f.at - t0);
  }
  EXPECT_EQ(requests, "13ds");  // the cycle goes on at the index it had reached
  // One new interval after the change.
  EXPECT_EQ(ticks, (std::vector<uint32_t>{50, 100, changed + 20, changed + 40}));
}

TEST_F(ShellTest, WaitMsDispatchesAtLeastOnceAndEndsAfterItsTime) {
  int dispatched = 0;
  auto post = [&] {
    QMetaObject::invokeMethod(
        qApp, [&] { ++dispatched; }, Qt::QueuedConnection);
  };
  // The posted call is queued, so it counts only if WaitMs really dispatches events.
  post();
  const uint32_t t0 = clock.Now();
  // A zero wait still makes one dispatch pass but does not move the virtual clock.
  WaitMs(0);
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(clock.Now(), t0);

  WaitMs(-5);
  EXPECT_EQ(clock.Now(), t0);

  // Timers tick inside the wait: here the first search, 200 ms after creation.
  comm.AddBusyPort("/dev/ttyS0");
  // The virtual clock moves exactly 500. The detection timer fires inside the wait at 200 and
  // lists the busy port.
  WaitMs(500);
  EXPECT_EQ(clock.Now() - t0, 500u);
  EXPECT_EQ(form->listCom->Count(), 1);
}

TEST_F(ShellTest, WaitMsReturnsAfterOnePassWhenTheApplicationIsEnding) {
  int dispatched = 0;
  QMetaObject::invokeMethod(
      qApp, [&] { ++dispatched; }, Qt::QueuedConnection);
  // Once the application is terminating, WaitMs runs one pass for the queued call and returns
  // without waiting.
  Application.Terminate();
  const uint32_t t0 = clock.Now();
  WaitMs(500);
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(clock.Now(), t0);
}

TEST_F(ShellTest, WaitMsEndsWhenTheWindowIsClosedDuringTheWait) {
  form->InitTimer->SetEnabled(false);
  TTimer closer(form.get());
  closer.SetInterval(100);
  // Closing the form terminates the application, which cuts the 500 ms wait short at 100.
  closer.SetOnTimer([&](TObject*) { form->close(); });
  const uint32_t t0 = clock.Now();
  WaitMs(500);
  EXPECT_TRUE(Application.Terminated());
  EXPECT_EQ(clock.Now() - t0, 100u);
}

class WrappingShellTest : public FormTest {
 protected:
  // The clock starts 31 ticks before the 32-bit counter wraps, so a 100 ms wait must cross zero.
  WrappingShellTest() : FormTest(0xFFFFFFFFu - 30) {}
};

TEST_F(WrappingShellTest, WaitMsEndsAfterItsTimeAcrossTheTickCounterWrap) {
  form->InitTimer->SetEnabled(false);
  const uint32_t t0 = clock.Now();
  WaitMs(100);
  // Unsigned subtraction still gives 100 after the wrap.
  EXPECT_EQ(clock.Now() - t0, 100u);
  EXPECT_LT(clock.Now(), t0);  // it did wrap
}

TEST_F(ShellTest, ClosingTheWindowClosesAnOpenPort) {
  sim::MemoryDevice& device = comm.AddDevice("/dev/ttyS0");
  OpenPort("/dev/ttyS0");
  form->cbBeriEnkoder->SetChecked(true);
  form->close();
  EXPECT_TRUE(Application.Terminated());
  form.reset();
  // The port is closed exactly once, by the time the form is destroyed.
  EXPECT_FALSE(device.IsOpen());
  EXPECT_EQ(device.activity().closes, 1);
}

TEST_F(ShellTest, ClosingTheWindowBeforeAnyPortWasFoundClosesNothing) {
  sim::MemoryDevice& device = comm.AddDevice("/dev/ttyS0");
  // The form closes before the first search, so no port was ever opened and none is closed.
  form->close();
  form.reset();
  EXPECT_EQ(device.activity().opens, 0);
  EXPECT_EQ(device.activity().closes, 0);
}

}  // namespace
