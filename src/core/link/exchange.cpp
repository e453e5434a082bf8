#include "core/link/exchange.h"

#include <vector>

#include "system/clock.h"

using namespace platform;

int Exchange(THandle port, const ByteString& request, int32_t expected, ByteString& reply,
             uint32_t afterRequestMs) {
  if (port == INVALID_HANDLE_VALUE || request.empty()) return kNoPort;

  PurgeComm(port, PURGE_TXCLEAR);
  PurgeComm(port, PURGE_RXCLEAR);

  // One byte per write, 2 ms apart; the last write's outcome decides.
  bool written = false;
  for (size_t i = 0; i < request.size(); ++i) {
    if (i > 0) Sleep(2);
    uint32_t count = 0;
    written = WriteFile(port, &request[i], 1, &count);
  }
  if (!written) return kWriteFailed;

  if (afterRequestMs > 0) Sleep(afterRequestMs);
  reply.clear();
  const uint32_t start = GetTickCount();
  std::vector<char> scratch;
  for (;;) {
    uint32_t errors = 0;
    COMSTAT stat;
    ClearCommError(port, &errors, &stat);
    if (stat.cbInQue > 0) {
      scratch.resize(stat.cbInQue);
      uint32_t read = 0;
      ReadFile(port, scratch.data(), stat.cbInQue, &read);
      reply.append(scratch.data(), read);
    }
    if (static_cast<int64_t>(reply.size()) >= expected) return kReplyComplete;
    // Unsigned difference: right across a wrap of the tick counter.
    const uint32_t elapsed = GetTickCount() - start;
    if (elapsed > kCollectLimitMs) return kReplyMissing;
    // Until the rest of the reply is in, not byte by byte.
    WaitCommData(port, kCollectLimitMs + 1 - elapsed,
                 static_cast<uint32_t>(expected - static_cast<int64_t>(reply.size())));
  }
}
