// The command buttons over in-memory ports on the virtual clock: frames, pauses, polling paused
// and restored, failures, nesting.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/protocol/tovra_konstante.h"
#include "form_fixture.h"
#include "window/discovery.h"

using namespace platform;

namespace {

// A name for each request or frame the encoder received.
std::string Name(const ByteString& frame) {
  // Each single-byte request is named by its own byte, so the polls "1" and "3" and the status
  // request "i" appear as themselves.
  if (frame.size() == 1) return frame;
  if (frame == FrameMultiturnReset) return "M";
  if (frame == FrameFactoryReset) return "r";
  if (frame == FrameSave) return "c";
  if (frame == FrameSelfCalStart) return "A";
  // A nine-byte frame with 'Z' at index 4 is a zero-offset write; it is named "Z" followed by the
  // value that ReadUnsigned takes from offset 6, so a write of 2 becomes "Z2".
  if (frame.size() == 9 && frame[4] == 'Z')
    return "Z" + std::to_string(protocol::ReadUnsigned(frame, 6, 4));
  return "?";
}

// Fixture for the command buttons: it builds the encoder on the shared comm backend, runs the
// search that the form's creation scheduled, and reduces what the device received to short names
// for comparison.
class OperationsTest : public FormTest {
 protected:
  // The virtual clock starts at 100000 ms unless a subclass picks another start, as the wrap test
  // does.
  explicit OperationsTest(uint32_t clockStart = 100000) : FormTest(clockStart) {}
  // An encoder at rest at `counts` of its 2^18 (multiturn, 40 s self-calibration limit).
  sim::MemoryDevice& Encoder(double counts = 1000.5, sim::LinkOptions link = {}) {
    sim::EncoderConfig config;
    // Turns counts of a 2^18 turn into degrees. For example, 1000.5 counts gives 1000.5 × 360 /
    // 262144 ≈ 1.374°; the half count keeps the reading clear of a count boundary.
    config.startDegrees = counts * 360.0 / 262144.0;
    // A zero speed holds the position still, so every read returns the same value.
    config.degreesPerSecond = 0.0;
    return comm.AddDevice("/dev/ttyUSB0", config, link);
  }
  // Runs the search that creation scheduled; polling is on afterwards.
  void Found() {
    // 200 ms of dispatch covers the scheduled search, and the assert checks that it ended with
    // polling switched on.
    Application.DispatchFor(200);
    ASSERT_TRUE(form->cbBeriEnkoder->Checked());
  }
  // What the encoder received from `from` on (identification left out), with its times.
  std::vector<std::string> Received(sim::MemoryDevice& d, size_t from = 0,
                                    std::vector<sim::ReceivedFrame>* frames = nullptr) {
    std::vector<std::string> names;
    // The engine logs every frame it received, with a time stamp; `from` lets a test ignore
    // everything sent before its click.
    const auto& all = d.engine().Frames();
    for (size_t i = from; i < all.size(); ++i) {
      // The identification request "v" is skipped, so the lists hold only operation frames and
      // polls.
      if (all[i].bytes == "v") continue;
      names.push_back(Name(all[i].bytes));
      // The raw frames are collected only when asked for, and they match the returned names index
      // for index.
      if (frames) frames->push_back(all[i]);
    }
    return names;
  }
  using Names = std::vector<std::string>;
};

TEST_F(OperationsTest, SetZeroSendsItsSequenceWithPausesOf100Ms) {
  // Starts the encoder 2.5 counts above the value that the sequence writes back as its zero.
  sim::MemoryDevice& device = Encoder(238068.5);  // reads 238066 once "Z" with 2 has shifted it
  Found();
  // Frames from the search and from polling up to now are left out of the comparison.
  const size_t before = device.engine().Frames().size();
  form->btnSTzero->Click();

  std::vector<sim::ReceivedFrame> frames;
  // The expected order is: the "Z2" offset write, a multiturn reset, a poll, the zero write, a
  // second poll, another multiturn reset, then the save.
  EXPECT_EQ(Received(device, before, &frames), (Names{"Z2", "M", "1", "Z238066", "3", "M", "c"}));
  // The fourth frame is the zero write, which begins with UnlockPrefix and "Z" and carries four
  // value bytes.
  EXPECT_EQ(frames[3].bytes, UnlockPrefix + "Z" + Bytes({0x00, 0x03, 0xA1, 0xF2}));
  // From the end of one exchange (its last byte, then 1 ms) to the first byte of the next.
  for (size_t i = 1; i < frames.size(); ++i) {
    // `at` is the time of a frame's last byte, and bytes go 2 ms apart. A nine-byte frame that
    // ends at t therefore began at t − 16, while a one-byte poll began at its own `at`.
    const uint32_t start = frames[i].at - 2 * static_cast<uint32_t>(frames[i].bytes.size() - 1);
    // Between the end of one exchange (its last byte plus 1 ms) and the start of the next, exactly
    // 100 ms must pass.
    EXPECT_EQ(start - (frames[i - 1].at + 1), 100u) << i;
  }
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(messages.empty());

  // Polling goes on from the first request, and the encoder now reads zero.
  Application.DispatchFor(50);
  // Once the click returns, the first request that polling sends is "1".
  EXPECT_EQ(Received(device, before).back(), "1");
  EXPECT_EQ(form->ST_value, 0);
  EXPECT_EQ(form->pnlAbsPosCnt->Caption(), "0");
}

TEST_F(OperationsTest, SetZeroIsRefusedWhileThePositionIsInError) {
  sim::MemoryDevice& device = Encoder();
  Found();
  // With the error flag set before the click, the button must send nothing and must leave polling
  // and its timer running.
  form->Encoder_Error = true;
  const size_t before = device.engine().Frames().size();
  form->btnSTzero->Click();
  EXPECT_TRUE(Received(device, before).empty());
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(form->TimerBeriEnkoder->Enabled());
  EXPECT_TRUE(messages.empty());
}

// With polling off, each poll slot in the set-zero sequence sends the request selected by the
// current index, and polling stays off afterwards.
TEST_F(OperationsTest, SetZeroWithPollingOffPollsAtTheIndexItFinds) {
  struct Case {
    uint8_t index;
    std::string first, second;
  };
  // The table pairs each start index with the requests expected at positions 2 and 4 of the seven.
  // From index 4 these are "s" then "t"; from 0, "1" then "3"; from 6, "a" then "1".
  for (const Case& c : {Case{4, "s", "t"}, Case{0, "1", "3"}, Case{6, "a", "1"}}) {
    SCOPED_TRACE(int(c.index));
    // Each case gets its own backend and device, so the frame log starts empty.
    sim::MemoryBackend ports;
    sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0");
    form->InitTimer->SetEnabled(false);
    // Calling the timer handler directly runs identification at once, without waiting for the
    // scheduled search.
    form->InitTimerTimer(form->InitTimer);  // identified: the profile fits the device
    form->cbBeriEnkoder->SetChecked(false);
    // Sets the index that the sequence's poll slots read.
    TrenutniUkazIdx() = c.index;
    form->btnSTzero->Click();
    const Names names = Received(device);
    ASSERT_EQ(names.size(), 7u);
    EXPECT_EQ(names[2], c.first);
    EXPECT_EQ(names[4], c.second);
    EXPECT_FALSE(form->cbBeriEnkoder->Checked());
    EXPECT_FALSE(form->TimerBeriEnkoder->Enabled());
    // The port is closed so that the next case's identification opens its own device.
    form->CloseComPort();
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(OperationsTest, MultiturnResetResumesPollingAtOnceFactoryResetAfter500Ms) {
  struct Case {
    // A pointer to a member lets a single loop click either button on the current form.
    TButton* TMainForm::*button;
    std::string frame;
    // For example, the multiturn reset gives 1 + 50 = 51 ms, while the factory reset gives 1 + 500
    // + 50 = 551 ms, because of its 500 ms pause.
    uint32_t firstPollAfterFrame;  // the frame's exchange (1 ms), the pause, one interval
  };
  for (const Case& c : {Case{&TMainForm::btnMTzero, "M", 1 + 50},
                        Case{&TMainForm::btnResetFactory, "r", 1 + 500 + 50}}) {
    SCOPED_TRACE(c.frame);
    sim::MemoryBackend ports;
    sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0");
    form->InitTimer->SetEnabled(false);
    form->InitTimerTimer(form->InitTimer);
    // Two 50 ms intervals of polling send "1" and then "3" before the click.
    Application.DispatchFor(2 * 50);  // "1", "3"
    (form.get()->*c.button)->Click();
    Application.DispatchFor(600);
    std::vector<sim::ReceivedFrame> frames;
    const Names names = Received(device, 0, &frames);
    ASSERT_GE(names.size(), 4u);
    // The operation's frame comes third, and the next poll "1" comes right after it, which shows
    // polling was restored.
    EXPECT_EQ((Names{names[0], names[1], names[2], names[3]}), (Names{"1", "3", c.frame, "1"}));
    // Both times are last-byte times, so the difference starts at the end of the operation's
    // frame.
    EXPECT_EQ(frames[3].at - frames[2].at, c.firstPollAfterFrame);
    EXPECT_TRUE(form->cbBeriEnkoder->Checked());
    form->CloseComPort();
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(OperationsTest, AFrameThatDoesNotGoOutIsReported) {
  struct Case {
    const char* what;
    TButton* TMainForm::*button;
    bool port;  // a port is open
    // Called for each written byte with its index; returning true makes that write fail.
    std::function<bool(uint8_t, uint64_t)> writeFails;
    std::vector<ShownMessage> shown;
    Names sent;
    bool pollingAfter;
  };
  const ShownMessage cable{"Cable disconnected!", mtWarning};
  // Bytes written after identification ("v"): set zero's Z 9, M 9, poll 1, Z 9, poll 1, M 9.
  auto failsFrom = [](uint64_t first) {
    // The extra 1 skips the identification byte "v". For example, failsFrom(0) fails the first
    // byte of the operation, and failsFrom(38) fails the first byte of the save frame.
    return [first](uint8_t, uint64_t index) { return index >= 1 + first; };
  };
  // Each case lists the messages it expects in order, the frames the device should receive, and
  // whether polling is on afterwards.
  const Case cases[] = {
      {"multiturn reset, no port",
       &TMainForm::btnMTzero,
       false,
       nullptr,
       {{"Set multitirn failed!", mtError}},
       {},
       true},
      {"factory reset, no port",
       &TMainForm::btnResetFactory,
       false,
       nullptr,
       {{"Command failed!", mtError}},
       {},
       true},
      {"set zero, no port: stops at once",
       &TMainForm::btnSTzero,
       false,
       nullptr,
       {{"Set zero offset failed!", mtError}},
       {},
       false},
      {"multiturn reset, write fails",
       &TMainForm::btnMTzero,
       true,
       failsFrom(0),
       {cable, {"Set multitirn failed!", mtError}},
       {},
       true},
      {"set zero, the save frame fails",
       &TMainForm::btnSTzero,
       true,
       failsFrom(9 + 9 + 1 + 9 + 1 + 9),
       {cable, {"Value Save failed!", mtError}},
       {"Z2", "M", "1", "Z0", "3", "M"},
       false},
      {"set zero, the second multiturn reset fails",
       &TMainForm::btnSTzero,
       true,
       failsFrom(9 + 9 + 1 + 9 + 1),
       {cable, {"Set multitirn failed!", mtError}, {"Value Save failed!", mtError}},
       {"Z2", "M", "1", "Z0", "3"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::MemoryBackend ports;
    sim::LinkOptions link;
    link.writeFails = c.writeFails;
    sim::EncoderConfig config;
    // Sits a hair above exactly 2 counts, so shifting by the "Z2" offset reads 0 and the zero
    // write goes out as "Z0".
    config.startDegrees = 2.0 * 360.0 / 262144.0 + 1e-9;  // reads 0 once shifted by 2
    config.degreesPerSecond = 0.0;
    sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0", config, link);
    form->InitTimer->SetEnabled(false);
    form->InitTimerTimer(form->InitTimer);  // identified, polling on
    // The no-port cases close the port after identification, so every write in the operation finds
    // no handle.
    if (!c.port) form->CloseComPort();
    // Polling is forced on so that each case shows whether the operation restores it or leaves it
    // off.
    form->cbBeriEnkoder->SetChecked(true);
    // Messages from identification are cleared, so `shown` lists only what the click produced.
    messages.clear();
    (form.get()->*c.button)->Click();
    EXPECT_EQ(messages, c.shown);
    EXPECT_EQ(Received(device), c.sent);
    EXPECT_EQ(form->cbBeriEnkoder->Checked(), c.pollingAfter);
    // Polling is switched off before the port is closed, so nothing polls a closed port between
    // cases.
    form->cbBeriEnkoder->SetChecked(false);
    form->CloseComPort();
  }
}

TEST_F(OperationsTest, SetZeroStopsWhenItsPositionComesBackInError) {
  sim::MemoryDevice& device = Encoder();
  Found();
  // The position read during the sequence now reports an error.
  device.engine().Config().positionError = true;
  const size_t before = device.engine().Frames().size();
  form->btnSTzero->Click();
  // The sequence stops after its first poll, the one that came back in error, so no zero write
  // follows.
  EXPECT_EQ(Received(device, before), (Names{"Z2", "M", "1"}));  // no zero at a bad position
  EXPECT_EQ(messages, (std::vector<ShownMessage>{{"Set zero offset failed!", mtError}}));
  EXPECT_FALSE(form->cbBeriEnkoder->Checked());
}

TEST_F(OperationsTest, ClicksDuringAnOperationsPausesSendNothing) {
  struct Case {
    const char* what;
    TButton* TMainForm::*button;
    Names sent;  // by the operation alone
  };
  const Case cases[] = {
      {"set zero", &TMainForm::btnSTzero, {"Z2", "M", "1", "Z1000", "3", "M", "c"}},
      {"factory reset", &TMainForm::btnResetFactory, {"r"}},
      {"self-calibration", &TMainForm::btnStartSelfCal, {"A", "i", "i", "i", "i", "i", "i"}},
  };
  // A single device serves all three cases, so each case starts with the frames received so far.
  sim::EncoderConfig config;
  config.startDegrees = 1002.5 * 360.0 / 262144.0;  // reads 1000 once "Z" with 2 shifted it
  config.degreesPerSecond = 0.0;
  // A 2.5 s calibration gives the self-calibration case a run of several status requests.
  config.calibrationMs = 2500;
  sim::MemoryDevice& device = comm.AddDevice("/dev/ttyUSB0", config);
  Found();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the start position before each case, so set zero writes the same value every time.
    device.engine().Config().startDegrees = config.startDegrees;
    const size_t before = device.engine().Frames().size();
    // 50 ms into the operation, and again every 50 ms, the user clicks every button and
    // "Read encoder"; all of them stay off until the operation is over.
    std::vector<bool> enabled;
    // The timer fires only while the operation's pauses dispatch events, so every click it makes
    // lands during an operation.
    TTimer user(form.get());
    user.SetInterval(50);
    user.SetOnTimer([&](TObject*) {
      for (TButton* b :
           {form->btnMTzero, form->btnSTzero, form->btnStartSelfCal, form->btnResetFactory}) {
        // The state is recorded before the click, so the check below covers each button every time
        // the timer fires.
        enabled.push_back(b->Enabled());
        b->Click();
      }
      enabled.push_back(form->cbBeriEnkoder->Enabled());
      form->cbBeriEnkoder->click();
    });
    (form.get()->*c.button)->Click();
    user.SetEnabled(false);
    ASSERT_FALSE(enabled.empty());
    // No control was enabled at any moment during the operation.
    EXPECT_EQ(std::count(enabled.begin(), enabled.end(), true), 0);
    // The timer's clicks added no frames to those the operation itself sends.
    EXPECT_EQ(Received(device, before), c.sent);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(form->cbBeriEnkoder->Checked());  // put back as it was found
    for (TButton* b :
         {form->btnMTzero, form->btnSTzero, form->btnStartSelfCal, form->btnResetFactory})
      EXPECT_TRUE(b->Enabled());
    EXPECT_TRUE(form->cbBeriEnkoder->Enabled());
    // Polling runs for a while between cases, and its frames fall before the next `before`.
    Application.DispatchFor(100);
  }
}

TEST_F(OperationsTest, ClicksHeldBeforeAnOperationStartedNeverRunLate) {
  // During the search, while a silent port's exchange holds the window, the user clicks
  // "Start Self-Cal", then "Reset to Factory", both on at that moment. Once the encoder is
  // found the self-calibration runs; the reset's click meets its button off and is dropped, and
  // does not come back when the button is on again, nor when the window is closed meanwhile.
  for (const bool closeDuring : {false, true}) {
    SCOPED_TRACE(closeDuring ? "window closed during the self-calibration" : "left to finish");
    // Resets the application state, such as its terminated flag, left by the previous pass.
    Application.Reset();
    sim::MemoryBackend ports;
    // A port that never replies comes first in the search, so its exchange waits long enough to
    // hold the window.
    sim::EncoderConfig silent;
    silent.silent = true;
    sim::LinkOptions link;
    bool clicked = false;
    // Runs on every byte written to the silent port and never fails a write. On the first byte
    // only, it queues the two clicks and dispatches them in a nested loop until EndHolding.
    link.writeFails = [&](uint8_t, uint64_t) {
      if (!clicked) {
        clicked = true;
        QMetaObject::invokeMethod(
            qApp,
            [&] {
              form->btnStartSelfCal->click();
              form->btnResetFactory->click();
              // Ends the nested dispatch, so the silent port's exchange and the search can go on.
              Application.EndHolding();
            },
            Qt::QueuedConnection);
        // Returns false if the holding dispatch runs out of time before EndHolding.
        EXPECT_TRUE(Application.DispatchHolding(5000));
      }
      return false;
    };
    ports.AddDevice("/dev/ttyS0", silent, link);
    sim::EncoderConfig config;
    config.calibrationMs = 2500;
    sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0", config);
    // The form is created after both devices exist, so the search it schedules finds the silent
    // port and then the encoder.
    form = std::make_unique<TMainForm>();
    auto* closer = new TTimer(form.get());  // the window's own
    uint32_t closedAt = 0;
    closer->SetInterval(50);
    closer->SetOnTimer([&](TObject*) {
      const Names sent = Received(device);
      // Closes the window once, after at least two status requests have arrived, which puts the
      // close in the middle of the calibration loop.
      if (closeDuring && !closedAt && std::count(sent.begin(), sent.end(), "i") >= 2) {
        closedAt = clock.Now();
        form->close();
      }
    });
    // The held clicks run inside this dispatch, while the search is under way.
    Application.DispatchFor(200);  // the search, the self-calibration nested in its release
    ASSERT_TRUE(clicked);
    // Gives the calibration, and any click that might come late, time to send.
    Application.DispatchFor(1000);
    const Names sent = Received(device);
    ASSERT_NE(std::find(sent.begin(), sent.end(), "A"), sent.end());
    // The held reset click never reaches the device, whether the window was closed or not.
    EXPECT_EQ(std::find(sent.begin(), sent.end(), "r"), sent.end());
    EXPECT_EQ(Application.Terminated(), closeDuring);
    if (closeDuring) {
      std::vector<sim::ReceivedFrame> frames;
      Received(device, 0, &frames);
      for (const sim::ReceivedFrame& f : frames)
        if (f.at > closedAt) {
          // After the close only a status request may arrive, never the dropped reset.
          EXPECT_EQ(Name(f.bytes), "i");  // the status request under way
        }
    }
    // Destroys the form before the next pass builds a new one.
    form.reset();
  }
}

TEST_F(OperationsTest, AnEncoderLostAtAnyStepOfAnOperationIsSearchedForAgain) {
  struct Case {
    const char* what;
    TButton* TMainForm::*button;
    // Byte counts per exchange in order. For set zero these are nine-byte frames, one-byte polls
    // and the five-byte save; for self-calibration, "A" followed by status requests.
    std::vector<uint64_t> steps;  // the bytes of each of its exchanges
  };
  const Case cases[] = {
      {"multiturn reset", &TMainForm::btnMTzero, {9}},
      {"factory reset", &TMainForm::btnResetFactory, {5}},
      {"set zero", &TMainForm::btnSTzero, {9, 9, 1, 9, 1, 9, 5}},
      {"self-calibration", &TMainForm::btnStartSelfCal, {5, 1, 1}},
  };
  for (const Case& c : cases) {
    for (size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE(std::string(c.what) + ", gone before exchange " + std::to_string(step + 1));
      sim::MemoryBackend ports;
      sim::EncoderConfig config;
      // The calibration outlasts the test, so the self-calibration loop is still polling when the
      // link fails.
      config.calibrationMs = 100000;
      sim::LinkOptions link;
      uint64_t from = 1;  // after identification's "v"
      // Adds up the bytes of the earlier exchanges. For example, at set zero step 2 this gives 1 +
      // 9 + 9 = 19, the first byte of the first poll.
      for (size_t i = 0; i < step; ++i) from += c.steps[i];
      bool gone = true;
      // `gone` is captured by reference, so clearing it below lets writes succeed again.
      link.writeFails = [&](uint8_t, uint64_t index) { return gone && index >= from; };
      sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0", config, link);
      form->InitTimer->SetEnabled(false);
      form->InitTimerTimer(form->InitTimer);
      ASSERT_TRUE(form->cbBeriEnkoder->Checked());
      messages.clear();
      (form.get()->*c.button)->Click();
      // After a failed write the port handle is invalid, so the encoder counts as lost.
      EXPECT_EQ(form->ComID, INVALID_HANDLE_VALUE);
      EXPECT_FALSE(messages.empty());
      // The search timer is armed again, and the buttons and checkbox are left enabled.
      EXPECT_TRUE(form->InitTimer->Enabled());
      EXPECT_TRUE(form->btnStartSelfCal->Enabled());
      EXPECT_TRUE(form->cbBeriEnkoder->Enabled());
      // Plugged in again: found by the next search, without the user.
      gone = false;
      // Waits past the re-search delay, plus time for the search to finish.
      Application.DispatchFor(kSearchAgainMs + 200);
      EXPECT_TRUE(form->cbBeriEnkoder->Checked());
      EXPECT_TRUE(device.IsOpen());
      form->cbBeriEnkoder->SetChecked(false);
      form->CloseComPort();
      // Stops the re-search so that the next case starts from a direct identification.
      form->InitTimer->SetEnabled(false);
    }
  }
}

class SelfCalTest : public OperationsTest {
 protected:
  explicit SelfCalTest(uint32_t clockStart = 100000) : OperationsTest(clockStart) {}
  // An encoder whose calibration takes `ms` and ends with `status`; found and polled.
  sim::MemoryDevice& Calibrating(uint32_t ms, uint8_t status = 0x01,
                                 const char* partNumber = "QRA03-1B18M-CC14") {
    sim::EncoderConfig config;
    config.partNumber = partNumber;
    config.calibrationMs = ms;
    config.calibrationStatus = status;
    sim::MemoryDevice& device = comm.AddDevice("/dev/ttyUSB0", config);
    Found();
    return device;
  }
  // Panel colours in a fixed order: finished, timeout, out of range, parameter out of range, no
  // correction, user error map, then successful.
  std::vector<TColor> Panels() {
    std::vector<TColor> c;
    for (TPanel* p :
         {form->pnlAselfCalFinished, form->pnlAselfCalTimeout, form->pnlAselfCalOutOfRange,
          form->pnlAselfCalParamOutOfRange, form->pnlAselfCalNoCorrection,
          form->pnlASelfCalUserErrMap, form->pnlAselfCalSucessfull})
      c.push_back(p->Color());
    return c;
  }
  // Times of the status requests.
  std::vector<uint32_t> StatusRequests(sim::MemoryDevice& d) {
    std::vector<uint32_t> at;
    for (const sim::ReceivedFrame& f : d.engine().Frames())
      if (f.bytes == "i") at.push_back(f.at);
    return at;
  }
};

TEST_F(SelfCalTest, ASuccessfulRunReportsAndFillsTheBar) {
  sim::MemoryDevice& device = Calibrating(3000);
  // Every panel is silver before the first run.
  EXPECT_EQ(Panels(), std::vector<TColor>(7, clSilver));
  const size_t before = device.engine().Frames().size();
  const uint32_t click = clock.Now();
  form->btnStartSelfCal->Click();

  std::vector<sim::ReceivedFrame> frames;
  const Names names = Received(device, before, &frames);
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ((Names{names[0], names[1], names[2]}), (Names{"A", "i", "i"}));
  // The click is followed by a 100 ms pause, then the five-byte "A" frame, whose last byte ends up
  // 8 ms after its first.
  EXPECT_EQ(frames[0].at - click, 100u + 8);         // the pause, then five bytes 2 ms apart
  EXPECT_EQ(frames[1].at - frames[0].at, 1u + 100);  // the frame's exchange, the pause
  // Status requests after the first come 500 ms apart, plus the 1 ms exchange.
  EXPECT_EQ(frames[2].at - frames[1].at, 1u + 500);
  // For a 3000 ms calibration this is one request after the 100 ms pause and six more at 501 ms
  // steps.
  EXPECT_EQ(std::count(names.begin(), names.end(), "i"), 1 + 6);  // finished after 3 s

  EXPECT_EQ(form->lblAselfCalResult->Caption(), kSelfCalReport);
  EXPECT_EQ(Panels(),
            (std::vector<TColor>{clGreen, clGray, clGray, clGray, clGray, clGray, clLime}));
  EXPECT_EQ(form->progBarCal->Max(), 400);
  // A successful run fills the whole bar, with position equal to the maximum of 400.
  EXPECT_EQ(form->progBarCal->Position(), 400);  // a success is a full bar
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  EXPECT_TRUE(messages.empty());
  Application.DispatchFor(50);
  EXPECT_EQ(Received(device, before).back(), "1");  // polling from the first request
}

TEST_F(SelfCalTest, OutcomesLightTheirPanels) {
  struct Case {
    uint8_t status;
    std::vector<TColor> panels;
    bool success;
  };
  const TColor g = clGray;
  // The table pairs each final status with the panel colours it should show and whether the bar
  // fills.
  const Case cases[] = {
      {0x05, {clGreen, clRed, g, g, g, g, g}, false},
      {0x09, {clGreen, g, clRed, g, g, g, g}, false},
      {0x11, {clGreen, g, g, clRed, g, g, g}, false},
      {0x21, {clGreen, g, g, g, clOrange, g, g}, false},
      {0x41, {clGreen, g, g, g, g, clLime, clLime}, true},
  };
  sim::MemoryDevice& device = Calibrating(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    // The device is reconfigured between runs, so every case shares the same found encoder.
    device.engine().Config().calibrationStatus = c.status;
    form->btnStartSelfCal->Click();
    EXPECT_EQ(Panels(), c.panels);
    EXPECT_EQ(form->progBarCal->Position(), c.success ? 400 : 0);
    EXPECT_TRUE(form->cbBeriEnkoder->Checked());
  }
  // No correction necessary: after equals before.
  device.engine().Config().calibrationStatus = 0x21;
  form->btnStartSelfCal->Click();
  EXPECT_NE(form->lblAselfCalResult->Caption().find("after calib.: \u00B10.187"),
            std::string::npos);
  EXPECT_TRUE(messages.empty());
}

TEST_F(SelfCalTest, AnUnchangedStatusEndsOnTheTimeLimit) {
  struct Case {
    const char* partNumber;
    uint32_t limitMs;
  };
  // Each part number has its own time limit, and the calibration never ends within either one.
  for (const Case& c : {Case{"QRA05xxx16Mxxx41", 10000}, Case{"QRA03-1B18M-CC14", 40000}}) {
    SCOPED_TRACE(c.partNumber);
    sim::MemoryBackend ports;
    sim::EncoderConfig config;
    config.partNumber = c.partNumber;
    // The calibration outlasts both limits, so the status never changes and only the limit can end
    // the run.
    config.calibrationMs = 100000;
    sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0", config);
    form->InitTimer->SetEnabled(false);
    form->InitTimerTimer(form->InitTimer);
    form->btnStartSelfCal->Click();
    const std::vector<uint32_t> at = StatusRequests(device);
    // The first pass past the limit by more than half a tenth is the last.
    const uint32_t span = at.back() - at.front();
    // The run goes on past the limit plus 50 ms, which is half a tenth of a second.
    EXPECT_GT(span, c.limitMs + 50);
    // The run stops within one more 502 ms pass after that threshold.
    EXPECT_LE(span, c.limitMs + 50 + 502);
    // A run ended by the limit leaves the finished and success panels grey and the bar at 0.
    EXPECT_EQ(Panels()[0], clGray);
    EXPECT_EQ(Panels()[6], clGray);
    EXPECT_EQ(form->progBarCal->Position(), 0);
    EXPECT_TRUE(form->cbBeriEnkoder->Checked());
    form->CloseComPort();
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(SelfCalTest, AStatusRequestWithoutAReplyStopsTheRun) {
  struct Case {
    const char* what;
    // For example, 150 ms falls after the first status request is due at about 108 + 1 + 100 ms
    // but before its reply, and 1500 ms falls within the loop.
    uint32_t silentAfterMs;  // from the click; 0: no port at all
  };
  for (const Case& c :
       {Case{"first status request", 150}, Case{"in the loop", 1500}, Case{"no port", 0}}) {
    SCOPED_TRACE(c.what);
    sim::MemoryBackend ports;
    sim::EncoderConfig config;
    config.calibrationMs = 100000;
    sim::MemoryDevice& device = ports.AddDevice("/dev/ttyUSB0", config);
    form->InitTimer->SetEnabled(false);
    form->InitTimerTimer(form->InitTimer);
    if (c.silentAfterMs == 0) form->CloseComPort();
    form->cbBeriEnkoder->SetChecked(true);
    TTimer silence(form.get());
    // In the no-port case the silence timer never fires during the run.
    silence.SetInterval(c.silentAfterMs ? c.silentAfterMs : 100000);
    silence.SetOnTimer([&](TObject*) { device.engine().Config().silent = true; });
    messages.clear();
    const uint32_t click = clock.Now();
    form->btnStartSelfCal->Click();
    EXPECT_EQ(messages, (std::vector<ShownMessage>{{"Command failed!", mtError}}));
    EXPECT_FALSE(form->cbBeriEnkoder->Checked());  // left off
    // The run gives up within one second of the device falling silent.
    EXPECT_LT(clock.Now() - click, c.silentAfterMs + 1000);
    // A silent device keeps its port open; only the no-port case leaves it closed.
    EXPECT_EQ(device.IsOpen(), c.silentAfterMs != 0);
    silence.SetEnabled(false);
    form->CloseComPort();
  }
}

TEST_F(SelfCalTest, ClosingTheWindowDuringAPauseEndsTheRunAndClosesThePort) {
  sim::MemoryDevice& device = Calibrating(100000);
  const uint32_t click = clock.Now();
  {
    TTimer closer(form.get());
    closer.SetInterval(1000);
    closer.SetOnTimer([&](TObject*) { form->close(); });
    form->btnStartSelfCal->Click();
  }
  // Closing during the run ends the application instead of waiting out the calibration.
  EXPECT_TRUE(Application.Terminated());
  EXPECT_LT(clock.Now() - click, 1000u + 300);  // one more pass, without its pause
  EXPECT_TRUE(form->cbBeriEnkoder->Checked());  // put back as it was
  form.reset();
  // Destroying the form closes the port that the run had been using.
  EXPECT_FALSE(device.IsOpen());
}

class WrappingSelfCalTest : public SelfCalTest {
 protected:
  // Starts the 32-bit clock 5000 ms before it wraps, so a 10 s limit must run across the wrap.
  WrappingSelfCalTest() : SelfCalTest(0xFFFFFFFFu - 5000) {}
};

TEST_F(WrappingSelfCalTest, TheTimeLimitHoldsAcrossTheTickCounterWrap) {
  sim::MemoryDevice& device = Calibrating(100000, 0x01, "QRA05xxx16Mxxx41");
  form->btnStartSelfCal->Click();
  const std::vector<uint32_t> at = StatusRequests(device);
  // The last request's time is smaller than the first one's only if the counter wrapped in
  // between.
  EXPECT_LT(at.back(), at.front());  // it did wrap
  // Unsigned subtraction is taken modulo 2^32, so the span stays correct across the wrap. For
  // example, a first request at 0xFFFFEC77 and a last one at 9000 give a span of 14000.
  EXPECT_GT(at.back() - at.front(), 10050u);
  EXPECT_LE(at.back() - at.front(), 10050u + 502);
}

}  // namespace
