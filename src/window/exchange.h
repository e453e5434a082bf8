// The window's exchange: the line's exchange, and on a failed write the port closed and the
// user warned.
#pragma once

#include <cstdint>

#include "core/link/exchange.h"

// Discards what the port holds, writes `request` a byte at a time, and collects reply bytes
// into `reply` until `expected` have arrived or the time limit has passed. Results:
// kReplyComplete, kReplyMissing, or kNoPort (no port open, or the write failed: then the
// window's port is closed and "Cable disconnected!" shown first).
int SendCommand(platform::THandle port, const ByteString& request, int32_t expected,
                ByteString& reply);
