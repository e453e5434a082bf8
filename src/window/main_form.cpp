/*
 * Builds the main window. The constructor sets the global MainForm to this window, creates the
 * controls at fixed pixel positions, connects their events to the TMainForm handlers and then
 * calls FormCreate, which switches InitTimer on. The destructor calls FormDestroy first and clears
 * MainForm only if it still points at this window. Three local helpers create a panel, a label or
 * a button on a parent with its position, caption and, for panels and labels, font. CreateControls
 * works through the left column, the centre and the right side, then sets up the two timers (both
 * off) and the tab order.
 */
#include "window/main_form.h"

#include "system/port_watch.h"
#include "widgets/fonts.h"
#include "window/icon.h"
#include "window/indicators.h"
#include "window/texts.h"
#include "window/window_fonts.h"

using namespace platform;

// Cleared by the destructor only while it still points at the window being destroyed.
TMainForm* MainForm = nullptr;

namespace {

// Sets the position first, then the font, the caption and the background colour.
TPanel* Panel(QWidget* parent, int left, int top, int width, int height, const char* caption,
              TColor color, const TFontDescription& font) {
  auto* panel = new TPanel(parent);
  panel->SetBounds(left, top, width, height);
  ApplyFont(panel, font);
  panel->SetCaption(caption);
  panel->SetColor(color);
  return panel;
}

// A label sizes itself to its text in its font: the font comes first.
TLabel* Label(QWidget* parent, int left, int top, const char* caption,
              const TFontDescription& font) {
  auto* label = new TLabel(parent);
  label->move(left, top);
  ApplyFont(label, font);
  label->SetCaption(caption);
  return label;
}

// Unlike Panel and Label, sets no font.
TButton* Button(QWidget* parent, int left, int top, int width, int height, const char* caption) {
  auto* button = new TButton(parent);
  button->SetBounds(left, top, width, height);
  button->SetCaption(caption);
  return button;
}

}  // namespace

TMainForm::TMainForm() {
  MainForm = this;
  // The controls must exist before the handlers below are attached to them.
  CreateControls();
  // SetKeyPreview(true) in CreateControls lets the form see keys before the focused control, so
  // Ctrl+Shift+A reaches FormKeyDown wherever the focus is.
  OnKeyDown = [this](TObject* sender, uint16_t& key, TShiftState shift) {
    FormKeyDown(sender, key, shift);
  };
  seDelay->OnChange = [this](TObject* sender) { seDelayChange(sender); };
  btnMTzero->OnClick = [this](TObject* sender) { btnMTzeroClick(sender); };
  btnSTzero->OnClick = [this](TObject* sender) { btnSTzeroClick(sender); };
  btnResetFactory->OnClick = [this](TObject* sender) { btnResetFactoryClick(sender); };
  btnStartSelfCal->OnClick = [this](TObject* sender) { btnStartSelfCalClick(sender); };
  PaintBoxKot->OnPaintFace = [this](TObject* sender) { PaintBoxKotPaintFace(sender); };
  PaintBoxKot->OnPaint = [this](TObject* sender) { PaintBoxKotPaint(sender); };
  InitTimer->SetOnTimer([this](TObject* sender) { InitTimerTimer(sender); });
  TimerBeriEnkoder->SetOnTimer([this](TObject* sender) { TimerBeriEnkoderTimer(sender); });
  // Called last, once the timer handlers are attached: it switches InitTimer on, so the first tick
  // already reaches InitTimerTimer.
  FormCreate(this);
}

TMainForm::~TMainForm() {
  // Runs while the controls still exist: it stops polling, empties the receive buffer and closes
  // the port.
  FormDestroy(this);
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::CreateControls() {
  // Must come before the first ApplyFont below.
  PrepareFonts();
  SetCaption("Tovra-2 Asnychronous Serial (UART) Demo");
  // Fixed pixels; RunProgram switches high-DPI scaling off so that this layout is not scaled.
  SetClientSize(719, 429);
  FillWith(this, clBtnFace);
  ApplyFont(this, kWindowFont);
  SetKeyPreview(true);
  SetScreenSnap(10);
  setWindowIcon(WindowIcon());

  // Left column: port, baud rate, delay, blinker, identity, polling switch, raw replies.
  listCom = new TListBox(this);
  listCom->SetBounds(7, 14, 73, 106);
  for (const char* item : {"1", "2", "3"}) listCom->Add(item);
  // The port list and the baud-rate group are shown but disabled, so the user cannot pick from
  // them.
  listCom->SetEnabled(false);

  rgBaudrate = new TRadioGroup(this);
  rgBaudrate->SetBounds(87, 8, 89, 145);
  rgBaudrate->SetCaption("Baudrate");
  rgBaudrate->SetItems({"A - 115200", "B - 128000", "C - 230400", "D - 256000", "E - 500000",
                        "F - 1000000", "G - 921600"});
  rgBaudrate->SetItemIndex(0);
  rgBaudrate->SetEnabled(false);

  seDelay = new TSpinEdit(this);
  seDelay->SetBounds(8, 126, 49, 22);
  // Steps of 10 ms between 10 and 1000. The starting 50 matches TimerBeriEnkoder's starting
  // interval, so changing the value is what first moves the polling interval away from 50 ms.
  seDelay->SetRange(10, 1000);
  seDelay->SetIncrement(10);
  seDelay->SetValue(50);
  seDelay->SetHint("Delay (ms)");

  pnlComm = Panel(this, 72, 126, 9, 11, "", clBtnFace, kWindowFont);
  pnlComm->SetBevels(bvNone, bvLowered);

  lblHeader = Label(this, 7, 174, "Header", kIdentityFont);
  // White until the first identification; indicators.h gives the colours for after an
  // identification and after the port is closed.
  lblHeader->SetColor(kHeaderNotYet);
  lblFW_verzija = Label(this, 7, 200, "FW ver", kIdentityFont);
  lblFW_verzija->SetHint("Firmware revision");
  lblSerijska_prebrana = Label(this, 7, 227, "Serial num.", kIdentityFont);
  lblIdent_prebran = Label(this, 7, 253, "Part num.", kIdentityFont);
  lblResolucija = Label(this, 8, 280, "Resolution", kIdentityFont);
  for (TLabel* label : {lblFW_verzija, lblSerijska_prebrana, lblIdent_prebran, lblResolucija})
    label->SetColor(clBtnFace);

  cbBeriEnkoder = new TCheckBox(this);
  cbBeriEnkoder->SetBounds(8, 309, 124, 17);
  ApplyFont(cbBeriEnkoder, kSwitchFont);
  cbBeriEnkoder->SetCaption("Read encoder");
  cbBeriEnkoder->OnClick = [this](TObject* sender) { cbBeriEnkoderClick(sender); };

  // Opaque, the second above the first: the view shows one label's lines, never both at once.
  lblRxBuffer1 = Label(this, 8, 332, "lblRxBuffer1", kWindowFont);
  // Created second at the same position, so it lies above lblRxBuffer1.
  lblRxBuffer2 = Label(this, 8, 332, "lblRxBuffer2", kWindowFont);
  for (TLabel* label : {lblRxBuffer1, lblRxBuffer2}) label->SetColor(clBtnFace);

  // Centre: position panels, angle dial, measurements, status group.
  pnlAbsPosMT = Panel(this, 182, 11, 272, 35, "0", kPositionPanel, kPositionFont);
  pnlAbsPosMT->SetHint("Multiturn counter value");
  // The multiturn panel starts hidden.
  pnlAbsPosMT->SetVisible(false);
  pnlAbsPosCnt = Panel(this, 182, 48, 272, 35, kNoPositionText, kPositionPanel, kPositionFont);
  pnlAbsPosCnt->SetHint("Singleturn position (counts)");
  pnlAbsPosDeg = Panel(this, 182, 85, 272, 35, kNotConnectedText, kPositionPanel, kPositionFont);
  pnlAbsPosDeg->SetHint("Singleturn position (degrees)");

  PaintBoxKot = new TPaintBox(this);
  PaintBoxKot->SetBounds(182, 133, 100, 100);

  lblSpeed = Label(this, 230, 297, "Speed", kMeasurementFont);
  lblTempAsic_C = Label(this, 230, 332, "TempAsic", kMeasurementFont);
  lblSignalLevel = Label(this, 230, 361, "SignalLevel", kMeasurementFont);
  lblTovraairGap = Label(this, 230, 393, "AirGap", kMeasurementFont);
  for (TLabel* label : {lblSpeed, lblTempAsic_C, lblSignalLevel, lblTovraairGap}) {
    label->SetColor(clBtnFace);
    label->setMinimumHeight(23);  // the layout's line height for this font
  }

  gbEncoderStatus = new TGroupBox(this);
  gbEncoderStatus->SetBounds(288, 126, 166, 148);
  gbEncoderStatus->SetCaption(" Encoder Status ");
  // Column 0 starts at x 3 and column 1 at x 83 (79 pixels wide plus a 1-pixel gap). Row r starts
  // at y 16 + 18r, so row 6 starts at 124 and ends at 141, inside the 148-pixel-high group. Only
  // row 0 is bold.
  auto status = [this](int column, int row, const char* caption) {
    return Panel(gbEncoderStatus, column == 0 ? 3 : 83, 16 + 18 * row, 79, 17, caption,
                 kIndicatorNotYet, row == 0 ? kIndicatorBoldFont : kIndicatorFont);
  };
  // Fourteen panels in seven rows of two, as many as kStatusBits has entries. All of them stay
  // silver (kIndicatorNotYet) until their first update.
  pnlAError = status(0, 0, "Error");
  pnlAWarning = status(1, 0, "Warning");
  pnlAsicReset = status(0, 1, "Sensor Init");
  pnlNoOffsetTable = status(1, 1, "No Calibration");
  pnlSyncErr = status(0, 2, "Sensor Err");
  pnlInvalidPNcode = status(1, 2, "Wrong Reading");
  pnlClipADC = status(0, 3, "Ext Magn Field");
  pnlSkokPozicije = status(1, 3, "Accelerat Err");
  pnlAmplitudaHi = status(0, 4, "Signal High");
  pnlTemperaturaAsic = status(1, 4, "Temerature");
  pnlAmplitudaWarn = status(0, 5, "Signal Low");
  pnlVref_out_of_range = status(1, 5, "Supply Err");
  pnlAmplitudaErr = status(0, 6, "Signal Lost");
  pnlMultiturnErr = status(1, 6, "Multiturn Err");

  // Right: command buttons, self-calibration progress and group.
  btnMTzero = Button(this, 473, 20, 87, 33, "Multiturn 0");
  btnSTzero = Button(this, 623, 20, 88, 33, "Set zero here");
  btnStartSelfCal = Button(this, 473, 85, 85, 35, "Start Self-Cal");
  btnResetFactory = Button(this, 623, 85, 88, 35, "Reset to Factory");

  progBarCal = new TProgressBar(this);
  progBarCal->SetBounds(472, 133, 239, 17);

  GroupBox4 = new TGroupBox(this);
  GroupBox4->SetBounds(473, 156, 239, 258);
  GroupBox4->SetCaption(" Self-calibration status  ");
  // Rows are 19 pixels apart from y 25, so the seventh row starts at 139 and ends at 156; the
  // result text follows at 162.
  auto selfCal = [this](int top, const char* caption) {
    return Panel(GroupBox4, 19, top, 201, 17, caption, kIndicatorNotYet, kIndicatorFont);
  };
  pnlAselfCalFinished = selfCal(25, "Procedure finished");
  pnlAselfCalTimeout = selfCal(44, "Timeout - 10 seconds expired");
  pnlAselfCalOutOfRange = selfCal(63, "Calibration out of range");
  pnlAselfCalParamOutOfRange = selfCal(82, "Input Arc Length out of range");
  pnlAselfCalNoCorrection = selfCal(101, "No correction necessary");
  pnlASelfCalUserErrMap = selfCal(120, "User Error map in use");
  pnlAselfCalSucessfull = selfCal(139, "Calibration successfull");
  lblAselfCalResult = new TStaticText(GroupBox4);
  lblAselfCalResult->SetBounds(19, 162, 198, 93);
  lblAselfCalResult->SetCaption("...");

  // Timers: both off until the window's creation and the polling switch turn them on.
  InitTimer = new TTimer(this);
  InitTimer->SetEnabled(false);
  // Once FormCreate enables it, detection ticks every 200 ms.
  InitTimer->SetInterval(200);
  TimerBeriEnkoder = new TTimer(this);
  TimerBeriEnkoder->SetEnabled(false);
  // Matches seDelay's starting value; seDelayChange changes it afterwards.
  TimerBeriEnkoder->SetInterval(50);

  // Tab order of the controls that can take the focus; the window opens on "Read encoder".
  setTabOrder(rgBaudrate, listCom);
  setTabOrder(listCom, cbBeriEnkoder);
  setTabOrder(cbBeriEnkoder, btnMTzero);
  setTabOrder(btnMTzero, seDelay);
  setTabOrder(seDelay, btnSTzero);
  setTabOrder(btnSTzero, btnResetFactory);
  setTabOrder(btnResetFactory, btnStartSelfCal);
  cbBeriEnkoder->setFocus();
}
