/*
 * Serves the comm backend calls from in-memory devices keyed by path, each wired to its own
 * encoder engine. A byte written through a handle reaches that device's engine at once when the
 * line settings match its link. The reply bytes are queued with the tick at which each is due, and
 * Waiting, Read and Purge see only bytes whose tick has come. Handles map to devices from Open
 * until Close, and Live checks on every other call that the handle is open and the device is still
 * plugged in. The wait calls advance the active virtual clock, when there is one, to the first due
 * byte or by the whole timeout.
 */
#include "sim/memory_port.h"

#include <optional>

#include "system/clock.h"

namespace sim {

using platform::THandle;

namespace {
uint32_t Now() {
  return platform::GetTickCount();
}
// Whether `at` has come, on the wrapping counter.
bool Arrived(uint32_t at, uint32_t now) {
  // The signed difference keeps the test right across the counter's wrap: at 0xFFFFFFF0 and now
  // 0x10 give 32, which has arrived, while now one tick before at gives -1, not yet.
  return static_cast<int32_t>(now - at) >= 0;
}
}  // namespace

MemoryBackend::MemoryBackend() {
  platform::SetCommBackend(this);
}

MemoryBackend::~MemoryBackend() {
  platform::SetCommBackend(nullptr);
}

MemoryDevice& MemoryBackend::AddDevice(const std::string& path, EncoderConfig config,
                                       LinkOptions link) {
  // operator[] inserts an empty slot for a new path, so order_ gains the path only the first time;
  // adding the same path again replaces the device but keeps its place in the list.
  auto& slot = devices_[path];
  if (!slot) order_.push_back(path);
  slot = std::make_unique<MemoryDevice>(std::move(config), std::move(link));
  return *slot;
}

void MemoryBackend::AddBusyPort(const std::string& path, std::string description) {
  MemoryDevice& device = AddDevice(path);
  device.SetBusy(true);
  device.SetDescription(std::move(description));
}

std::vector<platform::PortInfo> MemoryBackend::ListPorts() {
  std::vector<platform::PortInfo> ports;
  for (const std::string& path : order_) {
    const MemoryDevice& device = *devices_[path];
    // find_last_of gives npos on a path without a slash, and npos + 1 wraps to 0, so such a path
    // is shown whole.
    ports.push_back(
        {path.substr(path.find_last_of('/') + 1), device.description_, path, device.usbSerial_});
  }
  return ports;
}

MemoryDevice* MemoryBackend::Device(const std::string& path) {
  auto it = devices_.find(path);
  return it == devices_.end() ? nullptr : it->second.get();
}

MemoryDevice* MemoryBackend::Live(THandle h) {
  auto it = handles_.find(h);
  if (it == handles_.end() || it->second->unplugged_) return nullptr;
  return it->second;
}

THandle MemoryBackend::Open(const std::string& path) {
  MemoryDevice* device = Device(path);
  // Cleared first, so a success, an unknown path or an unplugged device leaves no problem over
  // from an earlier attempt.
  lastOpenProblem_ = {};
  if (!device || device->unplugged_) return platform::INVALID_HANDLE_VALUE;
  if (!device->openProblem_.reason.empty()) {
    lastOpenProblem_ = device->openProblem_;
    return platform::INVALID_HANDLE_VALUE;
  }
  if (device->busy_ || device->open_) {
    lastOpenProblem_ = {"in use by another program", "close the program that uses it"};
    return platform::INVALID_HANDLE_VALUE;
  }
  device->open_ = true;
  device->activity_.opens++;
  device->rx_.clear();
  // Handles count up from 0x100 and are not reused, so a handle kept after Close never reaches a
  // later session on the same device.
  const THandle h = next_++;
  handles_[h] = device;
  return h;
}

bool MemoryBackend::GetState(THandle h, platform::DCB& dcb) {
  MemoryDevice* device = Live(h);
  if (!device) return false;
  dcb = device->dcb_;
  return true;
}

bool MemoryBackend::SetState(THandle h, const platform::DCB& dcb) {
  MemoryDevice* device = Live(h);
  if (!device) return false;
  device->dcb_ = dcb;
  device->activity_.rates.push_back(dcb.BaudRate);
  return true;
}

bool MemoryBackend::Purge(THandle h, uint32_t flags) {
  MemoryDevice* device = Live(h);
  if (!device) return false;
  if (flags & platform::PURGE_TXCLEAR) device->activity_.purgesTx++;
  if (flags & platform::PURGE_RXCLEAR) {
    device->activity_.purgesRx++;
    // What has arrived is discarded; what is still on the line comes later.
    const uint32_t now = Now();
    while (!device->rx_.empty() && Arrived(device->rx_.front().at, now)) device->rx_.pop_front();
  }
  return true;
}

bool MemoryBackend::WriteByte(THandle h, uint8_t byte) {
  MemoryDevice* device = Live(h);
  if (!device) return false;
  // The index counts failed writes too, so writeFails sees 0, 1, 2, ... for every attempt, while
  // written keeps only the accepted bytes.
  const uint64_t index = device->activity_.writes++;
  if (device->link_.writeFails && device->link_.writeFails(byte, index)) return false;
  device->activity_.written.push_back(static_cast<char>(byte));

  const uint32_t now = Now();
  const LinkOptions& link = device->link_;
  const platform::DCB& dcb = device->dcb_;
  const bool heard = dcb.BaudRate == link.listenBaud && dcb.ByteSize == 8 &&
                     dcb.Parity == platform::NOPARITY && dcb.StopBits == platform::ONESTOPBIT;
  if (!heard) {
    if (link.noiseAtOtherRates) device->rx_.push_back({now + link.replyDelayMs, '\xFF'});
    return true;
  }
  const ByteString reply = device->engine_.Receive(byte, now);
  const uint32_t pieces = std::max<uint32_t>(1, link.pieces);
  for (size_t i = 0; i < reply.size(); ++i) {
    // Splits the reply into nearly equal pieces: 10 bytes in 3 pieces put bytes 0-3, 4-6 and 7-9
    // at replyDelayMs, plus pieceGapMs, plus twice it (1, 21 and 41 ms with the defaults); pieces
    // of 0 counts as 1.
    const auto piece = static_cast<uint32_t>(i * pieces / reply.size());
    device->rx_.push_back({now + link.replyDelayMs + piece * link.pieceGapMs, reply[i]});
  }
  return true;
}

uint32_t MemoryBackend::Waiting(THandle h) {
  MemoryDevice* device = Live(h);
  if (!device) return 0;
  const uint32_t now = Now();
  uint32_t n = 0;
  for (const auto& arrival : device->rx_) {
    if (!Arrived(arrival.at, now)) break;
    ++n;
  }
  return n;
}

uint32_t MemoryBackend::Read(THandle h, char* buffer, uint32_t n) {
  MemoryDevice* device = Live(h);
  if (!device) return 0;
  const uint32_t now = Now();
  uint32_t got = 0;
  while (got < n && !device->rx_.empty() && Arrived(device->rx_.front().at, now)) {
    buffer[got++] = device->rx_.front().byte;
    device->rx_.pop_front();
  }
  return got;
}

bool MemoryBackend::WaitForData(THandle h, uint32_t ms, uint32_t /*want*/) {
  platform::VirtualClock* clock = platform::ActiveVirtualClock();
  MemoryDevice* device = Live(h);
  if (device && !device->rx_.empty()) {
    const int64_t until = static_cast<int32_t>(device->rx_.front().at - Now());
    if (until <= static_cast<int64_t>(ms)) {
      // Advances only to the byte's tick, not by the whole timeout, so the caller wakes as it
      // comes due; an overdue byte advances nothing.
      if (until > 0 && clock) clock->Advance(static_cast<uint32_t>(until));
      return true;
    }
  }
  // With nothing due in time the whole timeout passes, even on a dead handle.
  if (clock) clock->Advance(ms);
  return false;
}

bool MemoryBackend::WaitForAny(const std::vector<THandle>& handles, uint32_t ms,
                               uint32_t /*want*/) {
  // Until the first byte due on any of the ports.
  std::optional<int64_t> first;
  for (const THandle h : handles) {
    MemoryDevice* device = Live(h);
    if (!device || device->rx_.empty()) continue;
    const int64_t until = static_cast<int32_t>(device->rx_.front().at - Now());
    if (!first || until < *first) first = until;
  }
  platform::VirtualClock* clock = platform::ActiveVirtualClock();
  if (first && *first <= static_cast<int64_t>(ms)) {
    if (*first > 0 && clock) clock->Advance(static_cast<uint32_t>(*first));
    return true;
  }
  if (clock) clock->Advance(ms);
  return false;
}

bool MemoryBackend::Close(THandle h) {
  auto it = handles_.find(h);
  // Close looks in handles_ directly rather than through Live, so it also releases the handle of
  // an unplugged device.
  if (it == handles_.end()) return false;
  it->second->open_ = false;
  it->second->activity_.closes++;
  it->second->rx_.clear();
  handles_.erase(it);
  return true;
}

}  // namespace sim
