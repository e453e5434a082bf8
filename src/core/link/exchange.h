// The line to the encoder without any window: the request/reply exchange every request goes
// through. The window's SendCommand and the command line are both built on it.
#pragma once

#include <cstdint>

#include "core/protocol/bytes.h"
#include "system/comm.h"

// Collection gives up once more than this many milliseconds have passed.
inline constexpr uint32_t kCollectLimitMs = 200;

// Results of an exchange.
inline constexpr int kReplyComplete = 0;  // at least the expected bytes arrived
inline constexpr int kReplyMissing = -1;  // fewer had arrived when the time ran out
inline constexpr int kNoPort = -3;        // no port open (for SendCommand also: the write failed)
inline constexpr int kWriteFailed = -4;   // the request's last byte could not be written

// The window's pause after a request's last byte before the reply is collected.
inline constexpr uint32_t kAfterRequestMs = 1;

// Discards what the port holds, writes `request` a byte at a time 2 ms apart (the last write's
// outcome decides), pauses `afterRequestMs`, and collects reply bytes into `reply` until
// `expected` have arrived or more than kCollectLimitMs have passed. After kNoPort or
// kWriteFailed nothing was read and `reply` is as it was; the port stays open either way.
int Exchange(platform::THandle port, const ByteString& request, int32_t expected, ByteString& reply,
             uint32_t afterRequestMs = kAfterRequestMs);
