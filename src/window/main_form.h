// The main window: every control and the encoder state all handlers share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/protocol/bytes.h"
#include "core/protocol/measurement.h"
#include "core/protocol/profile.h"
#include "system/comm.h"
#include "widgets/forms.h"
#include "window/discovery.h"

using platform::TObject;

namespace platform {
class PortWatch;
}

class TMainForm : public platform::TForm {
 public:
  TMainForm();
  ~TMainForm() override;

  // --- Controls: left column.
  platform::TListBox* listCom;
  platform::TRadioGroup* rgBaudrate;
  platform::TSpinEdit* seDelay;
  platform::TPanel* pnlComm;
  platform::TLabel* lblHeader;
  platform::TLabel* lblFW_verzija;
  platform::TLabel* lblSerijska_prebrana;
  platform::TLabel* lblIdent_prebran;
  platform::TLabel* lblResolucija;
  platform::TCheckBox* cbBeriEnkoder;
  platform::TLabel* lblRxBuffer1;
  platform::TLabel* lblRxBuffer2;

  // Centre: position panels, dial, measurements, status group.
  platform::TPanel* pnlAbsPosMT;
  platform::TPanel* pnlAbsPosCnt;
  platform::TPanel* pnlAbsPosDeg;
  platform::TPaintBox* PaintBoxKot;
  platform::TLabel* lblSpeed;
  platform::TLabel* lblTempAsic_C;
  platform::TLabel* lblSignalLevel;
  platform::TLabel* lblTovraairGap;
  platform::TGroupBox* gbEncoderStatus;
  platform::TPanel* pnlAError;
  platform::TPanel* pnlAWarning;
  platform::TPanel* pnlAsicReset;
  platform::TPanel* pnlNoOffsetTable;
  platform::TPanel* pnlSyncErr;
  platform::TPanel* pnlInvalidPNcode;
  platform::TPanel* pnlClipADC;
  platform::TPanel* pnlSkokPozicije;
  platform::TPanel* pnlAmplitudaHi;
  platform::TPanel* pnlTemperaturaAsic;
  platform::TPanel* pnlAmplitudaWarn;
  platform::TPanel* pnlVref_out_of_range;
  platform::TPanel* pnlAmplitudaErr;
  platform::TPanel* pnlMultiturnErr;

  // Right: command buttons and self-calibration.
  platform::TButton* btnMTzero;
  platform::TButton* btnSTzero;
  platform::TButton* btnStartSelfCal;
  platform::TButton* btnResetFactory;
  platform::TProgressBar* progBarCal;
  platform::TGroupBox* GroupBox4;
  platform::TPanel* pnlAselfCalFinished;
  platform::TPanel* pnlAselfCalTimeout;
  platform::TPanel* pnlAselfCalOutOfRange;
  platform::TPanel* pnlAselfCalParamOutOfRange;
  platform::TPanel* pnlAselfCalNoCorrection;
  platform::TPanel* pnlASelfCalUserErrMap;
  platform::TPanel* pnlAselfCalSucessfull;
  platform::TStaticText* lblAselfCalResult;

  // Timers.
  platform::TTimer* InitTimer;
  platform::TTimer* TimerBeriEnkoder;

  // --- Handlers.
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void FormKeyDown(TObject* Sender, uint16_t& Key, platform::TShiftState Shift);
  void seDelayChange(TObject* Sender);
  void cbBeriEnkoderClick(TObject* Sender);
  // One poll step per tick.
  void TimerBeriEnkoderTimer(TObject* Sender);
  // Searches every port at every rate for the encoder.
  void InitTimerTimer(TObject* Sender);
  // The command buttons: multiturn reset, factory reset, zero point, self-calibration.
  void btnMTzeroClick(TObject* Sender);
  void btnResetFactoryClick(TObject* Sender);
  void btnSTzeroClick(TObject* Sender);
  void btnStartSelfCalClick(TObject* Sender);
  // The angle dial: its circle and scale (the same at every paint), the needle from kot on top.
  void PaintBoxKotPaintFace(TObject* Sender);
  void PaintBoxKotPaint(TObject* Sender);
  // Repaints the dial at once for kot.
  void RepaintDial();

  // Closes the port and puts the connection displays back to "not connected".
  void CloseComPort();
  // Asks the device on the open port who it is; true for a Tovra-2 encoder.
  bool BeriVerzijo();
  // Sends the next request of the polling cycle and decodes its reply; an unanswered request
  // closes the port and hands back to detection.
  void BeriPozicijo();
  // Decodes the reply in RxBuffer to the poll index `index` into the state and the displays.
  void ProcessReply(uint8_t index);
  // Writes the reply in RxBuffer to the poll index `index` as a line of the raw reply view.
  void AppendRawReply(uint8_t index);
  // Detection takes its port list from `watch` from now on: a port that has just appeared is
  // tried first at the next search, and one that has gone leaves the list at once. Without a
  // watch each search lists the ports itself.
  void WatchPorts(std::unique_ptr<platform::PortWatch> watch);
  // Detection searches only the port `choice` names and takes only the encoder with its serial
  // number, from its next search on; without a choice, every port and any encoder.
  void ChooseEncoder(EncoderChoice choice);

 private:
  // Tests reach the private part of the encoder state through this.
  friend struct TMainFormAccess;
  friend class OperationGuard;
  friend class WindowOperations;

  // --- Encoder state, in this order; the first three are private.
  ByteString RxBuffer;
  uint8_t TrenutniUkazIdx = 0;
  uint8_t BufDisp = 0;

 public:
  platform::THandle ComID = platform::INVALID_HANDLE_VALUE;
  ByteString ver_header;
  ByteString prebrana_serijska;
  ByteString prebran_ident;
  uint8_t resolucija_bitov = 0;
  int32_t Enkoder_CPR = 0;
  uint8_t Multiturn = 0;
  uint32_t Singleturn_maska = 0;
  int64_t MTST_value = 0;
  int32_t ST_value = 0;
  int16_t MT_value = 0;
  bool Encoder_Error = false;
  float kot = 0.0f;
  // Where dial needles were drawn since the dial's last repaint.
  QRect needleDrawn_;
  uint8_t Firmware_Verzija_Jedra_Major = 0;
  uint8_t Firmware_Verzija_Jedra_Minor = 0;
  uint8_t Firmware_Verzija_Protokola = 0;
  uint32_t Firmware_Verzija_Jedra_Revision = 0;
  int32_t SelfCalTimeout = 0;
  int32_t EncDolzinaKode = 0;
  float PremerKodeRinga = 0.0f;
  float AirGapK = 0.0f;
  float AirGapN = 0.0f;

 private:
  void CreateControls();
  // Tells the user, once per port and run, why the port of list entry `entry` is not used (a
  // process's line taken back once it no longer holds the port).
  void NotePortNotUsed(int entry, const platform::PortProblem& problem);
  // Takes the entry of the port `designation`, which has gone, out of the list, unless a search
  // is going through the list or the port is the one open.
  void DropPortEntry(const std::string& designation);
  // The ports detection searches of those `listed`: all, or the one the choice names.
  std::vector<platform::PortInfo> ChosenPorts(const std::vector<platform::PortInfo>& listed) const;
  // Whether detection takes the encoder `identity`: any without a serial number chosen; with
  // one, an encoder that has it, and once one was taken, only that one (SameEncoder).
  bool Chosen(const protocol::Identity& identity) const;
  // What detection says of the encoder `another`, found in place of the one chosen.
  platform::PortProblem PassedBy(const protocol::Identity& another) const;
  EncoderChoice choice_;
  std::optional<protocol::Identity> taken_;     // with a serial number chosen: the one taken
  std::optional<protocol::Identity> passedBy_;  // the last identification's encoder, not chosen
  PortNotices portNotices_;
  std::unique_ptr<platform::PortWatch> portWatch_;
  bool searching_ = false;  // detection is going through the list
  // The polling cycle's readings so far, each from the reply that carries it.
  protocol::CycleReading cycle_;
  // Operations running, one inside another at most (set zero runs the multiturn reset).
  int runningOperations_ = 0;
};

// The one main window; set while it exists.
extern TMainForm* MainForm;
