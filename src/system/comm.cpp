/*
 * Routes each classic communications call to the active backend: the one installed with
 * SetCommBackend, or else a Qt backend made on first use and kept for the program's life.
 * SetCommBackend only swaps a pointer and returns the previous one, so a caller can put it back
 * later. WriteFile and ReadFile are built on the backend's per-byte and bulk calls.
 */
#include "system/comm.h"

#include "system/clock.h"
#include "system/qt_comm.h"

namespace platform {

namespace {
// Not owned; while nullptr, ActiveComm falls back to SystemComm.
CommBackend* g_installed = nullptr;

}  // namespace

QtCommBackend& SystemComm() {
  static QtCommBackend backend;
  return backend;
}

CommBackend& ActiveComm() {
  return g_installed ? *g_installed : SystemComm();
}

CommBackend* SetCommBackend(CommBackend* backend) {
  CommBackend* before = g_installed;
  g_installed = backend;
  return before;
}

std::vector<PortInfo> ListSerialPorts() {
  return ActiveComm().ListPorts();
}

THandle CreateFileW(const std::string& devicePath) {
  return ActiveComm().Open(devicePath);
}

PortProblem LastOpenProblem() {
  return ActiveComm().LastOpenProblem();
}

bool GetCommState(THandle h, DCB& dcb) {
  return ActiveComm().GetState(h, dcb);
}

bool SetCommState(THandle h, const DCB& dcb) {
  return ActiveComm().SetState(h, dcb);
}

bool PurgeComm(THandle h, uint32_t flags) {
  return ActiveComm().Purge(h, flags);
}

bool WriteFile(THandle h, const char* buffer, uint32_t count, uint32_t* written) {
  uint32_t done = 0;
  bool ok = true;
  // Bytes go out one at a time and sending stops at the first failed byte, so `written` counts
  // only the bytes before it; a count of 0 returns true with 0 written.
  while (done < count) {
    if (!ActiveComm().WriteByte(h, static_cast<uint8_t>(buffer[done]))) {
      ok = false;
      break;
    }
    ++done;
  }
  if (written) *written = done;
  return ok;
}

bool ClearCommError(THandle h, uint32_t* errors, COMSTAT* stat) {
  // No error is ever reported: `errors` is zeroed and the call always returns true.
  if (errors) *errors = 0;
  const uint32_t waiting = ActiveComm().Waiting(h);
  if (stat) stat->cbInQue = waiting;
  return true;
}

bool ReadFile(THandle h, char* buffer, uint32_t count, uint32_t* read) {
  // A zero count never reaches the backend.
  const uint32_t got = count ? ActiveComm().Read(h, buffer, count) : 0;
  if (read) *read = got;
  return true;
}

bool WaitCommData(THandle h, uint32_t ms, uint32_t want) {
  // While SpinningWaits() holds, nothing blocks: the call only checks whether bytes already wait.
  if (SpinningWaits()) return ActiveComm().Waiting(h) > 0;
  return ActiveComm().WaitForData(h, ms, want);
}

bool WaitCommDataAny(const std::vector<THandle>& handles, uint32_t ms, uint32_t want) {
  // A single port goes through WaitCommData, so the SpinningWaits check applies to it too.
  if (handles.size() == 1) return WaitCommData(handles.front(), ms, want);
  return ActiveComm().WaitForAny(handles, ms, want);
}

bool CommBackend::WaitForAny(const std::vector<THandle>& handles, uint32_t ms, uint32_t) {
  // A backend that cannot wait on several ports at once looks at each in turn, a millisecond
  // apart.
  const uint32_t start = GetTickCount();
  for (;;) {
    for (const THandle h : handles)
      if (Waiting(h) > 0) return true;
    // With `ms` 0 each port is checked once and false follows; `want` is not used here.
    if (GetTickCount() - start >= ms) return false;
    Sleep(1);
  }
}

bool CloseHandle(THandle h) {
  return ActiveComm().Close(h);
}

}  // namespace platform
