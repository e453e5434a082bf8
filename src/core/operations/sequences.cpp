/*
 * Runs the encoder operations as fixed steps of frames, pauses and poll steps through a face, so
 * any implementation of the face gets the same order. Setting zero sends the zero-offset frame and
 * polls to refresh the position. It refuses a position in error, then sends that position back and
 * saves. Self-calibration keeps a first status reply and polls until the reply changes, time runs
 * out or the program ends.
 */
#include "core/operations/sequences.h"

#include "core/link/exchange.h"
#include "core/protocol/tovra_konstante.h"

void MultiturnResetSequence(OperationFace& face) {
  face.SendFrame(FrameMultiturnReset, kMultiturnFailed);
}

void FactoryResetSequence(OperationFace& face) {
  face.SendFrame(FrameFactoryReset, kFactoryFailed);
  face.Pause(500);
}

bool ZeroAllowed(const OperationFace& face) {
  return !face.PositionInError();
}

bool SetZeroSequence(OperationFace& face) {
  ByteString frame = FrameZeroOffset;
  if (!face.SendFrame(frame, kZeroFailed)) return false;
  face.Pause(100);
  face.MultiturnReset();
  face.Pause(100);
  face.PollStep();
  face.Pause(100);
  // The poll step just before refreshed the position, so this judges the current reading rather
  // than a stale one.
  if (!ZeroAllowed(face)) {
    face.Report(kZeroFailed);
    return false;
  }
  frame = protocol::WithValue(frame, static_cast<uint32_t>(face.Position()));
  if (!face.SendFrame(frame, kZeroFailed)) return false;
  face.Pause(100);
  face.PollStep();
  face.Pause(100);
  face.MultiturnReset();
  face.Pause(100);
  return face.SendFrame(FrameSave, kSaveFailed);
}

CalibrationOutcome SelfCalibrationSequence(CalibrationFace& face, int32_t timeLimitSeconds) {
  face.Pause(100);
  // A start frame that did not go out shows in the status request that follows.
  face.SendFrame(FrameSelfCalStart, nullptr);
  face.Pause(100);

  ByteString first;
  // This first reply is the baseline: the encoder counts as finished once a later reply differs
  // from it.
  if (const int result = face.StatusRequest(first); result != kReplyComplete) {
    face.Failed(result);
    return {true, false};
  }
  const uint32_t start = face.Now();
  CalibrationPass pass;
  for (;;) {
    face.Pause(500);
    ByteString& reply = face.LoopReply();
    if (const int result = face.StatusRequest(reply); result != kReplyComplete) {
      face.Failed(result);
      return {true, false};
    }
    pass.finished = protocol::CalibrationFinished(reply, first);
    pass.status = *protocol::ReadCalibrationStatus(reply);
    pass.succeeded = pass.finished && (pass.status.status & protocol::kCalErrorFlags) == 0;
    // Unsigned difference: right across a wrap of the tick counter.
    pass.progress = protocol::ProgressTenths(face.Now() - start);
    face.Show(pass);
    if (face.Ending() || pass.finished) break;
    // The limit is compared in tenths: with 10 s the loop stops once progress exceeds 100.
    if (pass.progress > timeLimitSeconds * 10) break;
  }
  // A loop left on time or on ending reports no success unless the last pass had finished without
  // an error flag.
  return {false, pass.succeeded};
}
