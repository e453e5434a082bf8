// The operations' sequences without any window: the frames, pauses and poll steps of the zero
// point, the multiturn and factory resets and the self-calibration, run through the face that
// runs them (the window, with its exchange, its pauses and its boxes, or the command line).
#pragma once

#include <cstdint>

#include "core/protocol/bytes.h"
#include "core/protocol/calibration.h"

// What an operation does through its face.
class OperationFace {
 public:
  virtual ~OperationFace() = default;
  // Sends a configuration frame (no reply awaited); false, after the face has reported
  // `failure` (unless it is nullptr), when it did not go out.
  virtual bool SendFrame(const ByteString& frame, const char* failure) = 0;
  // A pause; it ends early when the program is ending.
  virtual void Pause(int32_t ms) = 0;
  // One step of the polling cycle, which refreshes the position.
  virtual void PollStep() = 0;
  // The single-turn position the last poll step read, and whether it carried the error flag.
  virtual int32_t Position() const = 0;
  virtual bool PositionInError() const = 0;
  // The multiturn reset as the operation of its own that set zero runs.
  virtual void MultiturnReset() = 0;
  // Reports a failure the sequence found itself (a position in error where a zero was due).
  virtual void Report(const char* failure) = 0;
};

inline constexpr const char* kMultiturnFailed = "Set multitirn failed!";
inline constexpr const char* kFactoryFailed = "Command failed!";
inline constexpr const char* kZeroFailed = "Set zero offset failed!";
inline constexpr const char* kSaveFailed = "Value Save failed!";

// The multiturn reset frame.
void MultiturnResetSequence(OperationFace& face);
// The factory reset frame, then 500 ms.
void FactoryResetSequence(OperationFace& face);
// Whether the zero point may be set now: a position in error (the last poll step's) never
// becomes the zero point.
bool ZeroAllowed(const OperationFace& face);
// The zero point: the zero-offset frame with 2, the multiturn reset, a poll step, the frame
// with the position read, a poll step, the multiturn reset, the save frame, 100 ms between
// steps. False when it stopped on a failure (a frame that did not go out, a position in error).
bool SetZeroSequence(OperationFace& face);

// One pass of self-calibration's status loop.
struct CalibrationPass {
  bool finished = false;   // the status reply differs from the first one
  bool succeeded = false;  // finished, and no error flag
  protocol::CalibrationStatus status;
  int32_t progress = 0;  // tenths of a second since the first status reply
};

// What self-calibration does through its face, besides the frames and pauses.
class CalibrationFace : public OperationFace {
 public:
  // The status request, its reply into `reply`: the exchange's result.
  virtual int StatusRequest(ByteString& reply) = 0;
  // Where the loop's status replies go (the window's reply buffer).
  virtual ByteString& LoopReply() = 0;
  // A status request without a whole reply: reported, the run stops.
  virtual void Failed(int result) = 0;
  virtual void Show(const CalibrationPass& pass) = 0;
  virtual uint32_t Now() const = 0;  // ms
  virtual bool Ending() const = 0;
};

struct CalibrationOutcome {
  bool failed = false;     // stopped on a status request without a whole reply
  bool succeeded = false;  // the last pass finished without an error flag
};

// Starts the encoder's calibration and follows its status every 500 ms until it changes, the
// `timeLimitSeconds` have passed, or the program is ending.
CalibrationOutcome SelfCalibrationSequence(CalibrationFace& face, int32_t timeLimitSeconds);
