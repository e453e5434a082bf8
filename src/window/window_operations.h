// The window as the face of the operations' sequences: its exchange (which warns of a lost
// cable), its pauses (which dispatch its events), its error boxes, its poll step and displays.
#pragma once

#include <functional>

#include "core/operations/sequences.h"

class TMainForm;

class WindowOperations : public CalibrationFace {
 public:
  explicit WindowOperations(TMainForm& form) : form_(form) {}

  bool SendFrame(const ByteString& frame, const char* failure) override;
  void Pause(int32_t ms) override;
  void PollStep() override;
  int32_t Position() const override;
  bool PositionInError() const override;
  void MultiturnReset() override;
  void Report(const char* failure) override;

  int StatusRequest(ByteString& reply) override;
  ByteString& LoopReply() override;
  void Failed(int result) override;
  void Show(const CalibrationPass& pass) override;
  uint32_t Now() const override;
  bool Ending() const override;

 private:
  TMainForm& form_;
};

// Runs an operation the user started with a button: its guard held (see OperationGuard), polling
// off while `sequence` runs through the window's face, then back as it was, unless `sequence`
// returns false: it stopped on a failure, and polling stays off.
void RunOperation(TMainForm& form, const std::function<bool(WindowOperations&)>& sequence);

// The multiturn reset as an operation of its own: its button's, and the one the zero point runs.
void RunMultiturnReset(TMainForm& form);
