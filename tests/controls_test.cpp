// What the program relies on from its controls, timers and the main window's starting state.
#include <gtest/gtest.h>

#include <QAccessible>
#include <functional>
#include <memory>

#include "form_fixture.h"
#include "widgets/forms.h"
#include "window/texts.h"

using namespace platform;

namespace {

class ControlsTest : public FormTest {};

TEST_F(ControlsTest, CheckBoxRunsItsHandlerOnEveryRealChangeAndOnlyThen) {
  TCheckBox box(form.get());
  int clicks = 0;
  box.OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, &box);
    ++clicks;
  };
  box.SetChecked(false);
  EXPECT_EQ(clicks, 0);
  box.SetChecked(true);
  box.SetChecked(true);
  EXPECT_EQ(clicks, 1);
  box.click();  // the user
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(box.Checked());
}

TEST_F(ControlsTest, TimerTicksOnlyWhenEnabledWithIntervalAndHandler) {
  TTimer timer(form.get());
  int ticks = 0;
  timer.SetInterval(100);
  clock.Advance(500);
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 0);  // no handler yet
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  timer.SetInterval(0);
  EXPECT_FALSE(timer.Running());
  timer.SetInterval(100);
  Application.DispatchFor(100);
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
  Application.DispatchFor(300);
  EXPECT_EQ(ticks, 1);
}

TEST_F(ControlsTest, TimerRestartsItsPeriodOnARealChangeOnly) {
  TTimer timer(form.get());
  std::vector<uint32_t> at;
  timer.SetInterval(100);
  timer.SetOnTimer([&](TObject*) { at.push_back(clock.Now()); });
  const uint32_t t0 = clock.Now();
  Application.DispatchFor(60);
  timer.SetInterval(100);  // same value: the period goes on
  timer.SetEnabled(true);
  Application.DispatchFor(40);
  ASSERT_EQ(at.size(), 1u);
  EXPECT_EQ(at[0] - t0, 100u);
  Application.DispatchFor(60);
  timer.SetInterval(50);  // real change: a new period from now
  Application.DispatchFor(50);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[1] - t0, 210u);
}

TEST_F(ControlsTest, TimerTicksDoNotPileUpWhileAHandlerBlocks) {
  TTimer timer(form.get());
  int ticks = 0;
  timer.SetInterval(50);
  timer.SetOnTimer([&](TObject*) {
    ++ticks;
    clock.Advance(500);  // a handler blocked in an exchange
  });
  Application.DispatchFor(50);
  EXPECT_EQ(ticks, 1);
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 2);  // one overdue tick, not ten
}

TEST_F(ControlsTest, HandlersThatComeDuringAHoldingWaitRunAfterItInOrder) {
  TTimer timer(form.get());
  TButton button(form.get());
  TSpinEdit field(form.get());
  std::vector<std::string> ran;
  timer.SetInterval(50);
  timer.SetOnTimer([&](TObject*) { ran.push_back("tick"); });
  button.OnClick = [&](TObject*) { ran.push_back("click"); };
  field.OnChange = [&](TObject*) { ran.push_back("change " + field.Text()); };

  // What arrives while an exchange waits: two ticks' worth of time, a click, a change.
  bool heldInside = false;
  QMetaObject::invokeMethod(
      form.get(),
      [&] {
        heldInside = HandlersHeld();
        clock.Advance(50);
        Application.ProcessMessages();  // fires the due tick
        button.click();
        clock.Advance(50);
        Application.ProcessMessages();
        field.SetText("70");
        Application.EndHolding();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(Application.DispatchHolding(5000));
  EXPECT_TRUE(heldInside);
  EXPECT_FALSE(HandlersHeld());
  EXPECT_TRUE(ran.empty()) << ran.front();

  // Then, from the event loop: each once, in the order they came; ticks do not pile up.
  Application.ProcessMessages();
  EXPECT_EQ(ran, (std::vector<std::string>{"tick", "click", "change 70"}));
  timer.SetEnabled(false);
}

TEST_F(ControlsTest, AHeldTickOfATimerSwitchedOffMeanwhileNeverRuns) {
  TTimer timer(form.get());
  int ticks = 0;
  timer.SetInterval(50);
  timer.SetOnTimer([&](TObject*) { ++ticks; });
  QMetaObject::invokeMethod(
      form.get(),
      [&] {
        clock.Advance(50);
        Application.ProcessMessages();
        Application.EndHolding();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(Application.DispatchHolding(5000));
  timer.SetEnabled(false);  // the step that held it closed the port
  Application.ProcessMessages();
  EXPECT_EQ(ticks, 0);
}

// A holding wait, as an exchange makes one, in which `meanwhile` happens (the user's clicks).
void HoldWhile(const std::function<void()>& meanwhile) {
  QMetaObject::invokeMethod(
      qApp,
      [meanwhile] {
        meanwhile();
        Application.EndHolding();
      },
      Qt::QueuedConnection);
  ASSERT_TRUE(Application.DispatchHolding(5000));
}

// Runs `step` as a handler the event loop delivers, as a timer's tick runs a search or a poll.
void AsStep(TForm* form, VirtualClock& clock, const std::function<void()>& step) {
  TTimer timer(form);
  timer.SetInterval(10);
  timer.SetOnTimer([&](TObject*) {
    timer.SetEnabled(false);
    step();
  });
  clock.Advance(10);
  Application.ProcessMessages();
}

TEST_F(ControlsTest, AHeldClickRunsOnlyIfItsControlIsStillThereOnAndShown) {
  struct Case {
    const char* what;
    std::function<void(std::unique_ptr<TButton>&)> afterTheClick;  // still inside the step
    bool runs;
  };
  const Case cases[] = {
      {"left alone", [](auto&) {}, true},
      {"switched off", [](auto& b) { b->SetEnabled(false); }, false},
      {"hidden", [](auto& b) { b->SetVisible(false); }, false},
      {"its group switched off", [](auto& b) { b->parentWidget()->setEnabled(false); }, false},
      {"gone", [](auto& b) { b.reset(); }, false},
      {"off and on again before the step returned",
       [](auto& b) {
         b->SetEnabled(false);
         b->SetEnabled(true);
       },
       true},
      {"the window closing", [this](auto&) { form->close(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Application.Reset();
    TGroupBox group(form.get());
    auto button = std::make_unique<TButton>(&group);
    int clicks = 0;
    button->OnClick = [&](TObject*) { ++clicks; };
    AsStep(form.get(), clock, [&] {
      HoldWhile([&] { button->click(); });
      c.afterTheClick(button);
    });
    for (int i = 0; i < 3; ++i) Application.ProcessMessages();
    EXPECT_EQ(clicks, c.runs ? 1 : 0);
  }
}

TEST_F(ControlsTest, NothingHeldRunsInsideAStepOrAnOperationThatHasNotReturned) {
  TButton start(form.get()), other(form.get()), still(form.get());
  std::vector<std::string> ran;
  bool insideOperation = false;
  // An operation: its controls off, a pause that dispatches events, then on again.
  start.OnClick = [&](TObject*) {
    ran.push_back("operation");
    other.SetEnabled(false);
    insideOperation = true;
    Application.DispatchFor(500);
    insideOperation = false;
    other.SetEnabled(true);
  };
  other.OnClick = [&](TObject*) { ran.push_back("other"); };
  still.OnClick = [&](TObject*) { ran.push_back(insideOperation ? "still, inside" : "still"); };

  // A step holds three clicks, then shows a message box before it returns: nothing runs there.
  AsStep(form.get(), clock, [&] {
    HoldWhile([&] {
      start.click();
      other.click();
      still.click();
    });
    MessageDlg("inside the step", mtError, mbOK, 0);
    Application.DispatchFor(100);  // the box's own loop
    EXPECT_TRUE(ran.empty());
  });
  for (int i = 0; i < 3; ++i) Application.ProcessMessages();
  // The operation runs; the click on a control it switched off is dropped in its pause (it is
  // not run when the control is on again afterwards); the other waits until it has returned.
  EXPECT_EQ(ran, (std::vector<std::string>{"operation", "still"}));
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ControlsTest, SpinEditValueIsTheTypedNumberBoundsApplyOnlyOnLeavingOrStepping) {
  TSpinEdit edit(form.get());
  edit.SetRange(10, 1000);
  edit.SetIncrement(10);
  edit.SetValue(50);
  int changes = 0;
  edit.OnChange = [&](TObject*) { ++changes; };
  struct Row {
    const char* typed;
    int32_t value;
  };
  for (const Row& r : {Row{"20", 20}, Row{"0", 0}, Row{"abc", 10}, Row{"-5", -5}, Row{"5000", 5000},
                       Row{"", 10}, Row{"99999999999", INT32_MAX}}) {
    edit.SetText(r.typed);
    EXPECT_EQ(edit.Value(), r.value) << r.typed;
  }
  EXPECT_EQ(changes, 7);
  edit.SetText("995");
  edit.stepBy(1);
  EXPECT_EQ(edit.Value(), 1000);
  edit.SetText("5");
  edit.stepBy(-1);
  EXPECT_EQ(edit.Value(), 10);
}

TEST_F(ControlsTest, LabelGrowsRightAndDownFromAFixedCorner) {
  TLabel* label = form->lblSpeed;
  const QRect before = label->geometry();
  label->SetCaption("Speed: 1,234,567 and a much longer text\r\nwith a second line");
  const QRect after = label->geometry();
  EXPECT_EQ(after.topLeft(), before.topLeft());
  EXPECT_GT(after.width(), before.width());
  EXPECT_GT(after.height(), before.height());
  EXPECT_EQ(label->ShownText().count('\n'), 1);  // CR LF is one line break
}

TEST_F(ControlsTest, TextsAreShownAsPlainText) {
  form->lblIdent_prebran->SetCaption("P/N: <b>QRA</b>");
  EXPECT_EQ(form->lblIdent_prebran->textFormat(), Qt::PlainText);
  EXPECT_EQ(Latin1Text("\xB5m"), "µm");
}

TEST_F(ControlsTest, AssistiveTechnologyReadsEveryCaptionShown) {
  // Captions set before assistive technology starts, and the toolkit's own text of a label
  // whose text it draws itself (a tab).
  form->lblSpeed->SetCaption("Speed: 1,234\r\nand more");
  form->pnlAbsPosDeg->SetCaption("12.50 \u00B0");
  form->lblTempAsic_C->SetCaption("Temp:\t31");
  EXPECT_EQ(form->lblTempAsic_C->text(), form->lblTempAsic_C->ShownText());
  QAccessible::setActive(true);
  for (TTextControl* control : std::initializer_list<TTextControl*>{
           form->lblSpeed, form->pnlAbsPosDeg, form->lblTempAsic_C}) {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), control->ShownText());
    EXPECT_EQ(control->ShownText(),
              QString::fromStdString(control->Caption()).replace("\r\n", "\n"));
  }
  QAccessible::setActive(false);
}

TEST_F(ControlsTest, AnErrorEscapingAHandlerIsShownAndTheProgramGoesOn) {
  TButton button(form.get());
  int clicks = 0;
  button.OnClick = [&](TObject*) {
    ++clicks;
    throw std::out_of_range("table index");
  };
  button.Click();
  button.Click();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(messages,
            (std::vector<ShownMessage>{{"table index", mtError}, {"table index", mtError}}));
}

TEST(WholeNumberTest, Parsing) {
  EXPECT_EQ(ParseWholeNumber("  42"), 42);
  EXPECT_EQ(ParseWholeNumber("+7"), 7);
  EXPECT_EQ(ParseWholeNumber("-2147483648"), INT32_MIN);
  // Beyond 32 bits, however long: the nearest limit.
  EXPECT_EQ(ParseWholeNumber("2147483648"), INT32_MAX);
  EXPECT_EQ(ParseWholeNumber("99999999999999999999"), INT32_MAX);
  EXPECT_EQ(ParseWholeNumber("-99999999999999999999"), INT32_MIN);
  EXPECT_EQ(ParseWholeNumber("1e3"), std::nullopt);
  EXPECT_EQ(ParseWholeNumber("4 2"), std::nullopt);
  EXPECT_EQ(ParseWholeNumber("-"), std::nullopt);
  EXPECT_EQ(ParseWholeNumber("12 "), std::nullopt);
}

// The starting state other parts of the program rely on.
TEST_F(ControlsTest, MainWindowStartingState) {
  EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
  EXPECT_EQ(TrenutniUkazIdx(), 0);
  EXPECT_EQ(TMainFormAccess::BufDisp(*form), 0);
  EXPECT_TRUE(RxBuffer().empty());

  ASSERT_EQ(form->listCom->Count(), 3);
  EXPECT_EQ(form->listCom->Item(0), "1");
  EXPECT_FALSE(form->listCom->Enabled());
  ASSERT_EQ(form->rgBaudrate->Count(), 7);
  EXPECT_EQ(form->rgBaudrate->Item(6), "G - 921600");
  EXPECT_EQ(form->rgBaudrate->ItemIndex(), 0);
  EXPECT_FALSE(form->rgBaudrate->Enabled());
  EXPECT_EQ(form->seDelay->Value(), 50);
  EXPECT_FALSE(form->cbBeriEnkoder->Checked());
  EXPECT_FALSE(form->pnlAbsPosMT->Visible());
  EXPECT_EQ(form->pnlAbsPosCnt->Caption(), "-  -  -  -  -");
  EXPECT_EQ(form->pnlAbsPosDeg->Caption(), "not connected");
  EXPECT_EQ(form->pnlComm->Color(), clBtnFace);
  EXPECT_EQ(form->lblHeader->Color(), clWhite);
  for (TPanel* p : {form->pnlAError, form->pnlMultiturnErr, form->pnlAselfCalFinished,
                    form->pnlAselfCalSucessfull})
    EXPECT_EQ(p->Color(), clSilver);
  EXPECT_EQ(form->pnlAselfCalTimeout->Caption(), "Timeout - 10 seconds expired");
  EXPECT_EQ(form->lblAselfCalResult->Caption(), "...");
  EXPECT_EQ(form->progBarCal->Max(), 100);
  EXPECT_TRUE(form->InitTimer->Enabled());  // the first search comes 200 ms after creation
  EXPECT_EQ(form->InitTimer->Interval(), 200u);
  EXPECT_FALSE(form->TimerBeriEnkoder->Enabled());
  EXPECT_EQ(form->TimerBeriEnkoder->Interval(), 50u);
  EXPECT_EQ(form->Caption(), "Tovra-2 Asnychronous Serial (UART) Demo (Ver: 0.1.0.1)");
  EXPECT_EQ(form->Enkoder_CPR, 1);
}

TEST_F(ControlsTest, ReadEncoderSwitchesThePollingTimerAndRestartsTheCycle) {
  TrenutniUkazIdx() = 4;
  form->cbBeriEnkoder->SetChecked(true);
  EXPECT_TRUE(form->TimerBeriEnkoder->Enabled());
  EXPECT_EQ(TrenutniUkazIdx(), 1);
  TrenutniUkazIdx() = 3;
  form->cbBeriEnkoder->SetChecked(false);
  EXPECT_FALSE(form->TimerBeriEnkoder->Enabled());
  EXPECT_EQ(TrenutniUkazIdx(), 1);
}

}  // namespace
