/*
 * Simulates the encoder's side of the serial protocol, one byte at a time. Receive assembles
 * single-byte requests and multi-byte configuration frames. Answer records each one and builds the
 * reply from the configured identity, motion and readings, and Shape then applies the configured
 * faults. Readings come from the time passed in, not from a clock. The zero and turn offsets,
 * calibration start, pending frame and both noise generators carry over between calls, so replies
 * depend on the order of calls.
 */
#include "sim/engine.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/protocol/profile.h"
#include "core/protocol/tovra_konstante.h"

namespace sim {

namespace {
// Appends the low `bytes` bytes of `value`, most significant first: 317 in 4 bytes gives 00 00 01
// 3D.
void PutBigEndian(ByteString& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Cuts or pads with spaces to exactly `width` characters.
ByteString Fixed(const std::string& text, size_t width) {
  ByteString out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

bool IsPollRequest(uint8_t byte) {
  // Only characters 1 to 6 of PollCommand count as polls.
  for (int i = 1; i <= 6; ++i)
    if (static_cast<uint8_t>(PollCommand[i]) == byte) return true;
  return false;
}
}  // namespace

Engine::Engine(EncoderConfig config)
    : config_(std::move(config)), levelNoiseState_(config_.levelNoiseSeed) {}

int Engine::Resolution() const {
  // Indices 8 and 9 hold the resolution: "QRA03-1B18M-CC14" gives "18". A part number shorter than
  // 10 characters also gives 18.
  const std::string code = config_.partNumber.size() >= 10 ? config_.partNumber.substr(8, 2) : "";
  for (int bits = 16; bits <= 20; ++bits)
    if (code == std::to_string(bits)) return bits;
  return 18;
}

bool Engine::IsMultiturn() const {
  return config_.partNumber.size() >= 11 && config_.partNumber[10] == 'M';
}

namespace {
double Degrees(const EncoderConfig& c, uint32_t nowMs) {
  return c.startDegrees + c.degreesPerSecond * nowMs / 1000.0;
}
}  // namespace

uint32_t Engine::Position(uint32_t nowMs) const {
  const uint32_t cpr = 1u << Resolution();
  const double turns = Degrees(config_, nowMs) / 360.0;
  // The fraction of the current turn, in counts. Floor keeps it in [0, 1) for negative angles, and
  // % cpr catches a product that rounds up to cpr. E.g. 90 degrees at 18 bits: 0.25 × 262144 =
  // 65536.
  const auto raw = static_cast<uint32_t>((turns - std::floor(turns)) * cpr) % cpr;
  return (raw + cpr - zeroOffset_ % cpr) % cpr;
}

int16_t Engine::Turns(uint32_t nowMs) const {
  // Floor makes −10 degrees turn −1, not 0. The sum is cut to 16 bits.
  const auto whole = static_cast<int64_t>(std::floor(Degrees(config_, nowMs) / 360.0));
  return static_cast<int16_t>(config_.startTurns + whole - turnsOffset_);
}

int8_t Engine::Temperature(uint32_t nowMs) const {
  // With no drift the configured value comes back unchanged; otherwise it is rounded and held
  // within −128 to 127.
  if (config_.temperatureDriftPerMinute == 0) return config_.temperature;
  const double celsius = config_.temperature + config_.temperatureDriftPerMinute * nowMs / 60000.0;
  return static_cast<int8_t>(std::clamp(std::round(celsius), -128.0, 127.0));
}

int Engine::LevelNoise() {
  // splitmix64: the same counts in the same order from the same seed.
  uint64_t z = (levelNoiseState_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  const auto span = static_cast<uint64_t>(2 * config_.levelNoise + 1);
  // E.g. levelNoise 3 gives span 7, a remainder of 0 to 6, and a result of −3 to 3.
  return static_cast<int>(z % span) - config_.levelNoise;
}

uint16_t Engine::SignalLevel(uint32_t nowMs) {
  const bool ring = config_.ringEccentricityUm != 0;
  if (!ring && config_.levelNoise <= 0) return config_.signalLevel;
  // A level of 0 reads as 1, as the tool takes it.
  double level = std::max<uint16_t>(config_.signalLevel, 1);
  if (ring) {
    // The gap the tool reads from the level, moved by the ring, and back into a level.
    const protocol::DeviceProfile profile = protocol::DeriveProfile(config_.partNumber, 0, 0);
    const double k = profile.AirGapK;
    const double n = profile.AirGapN;
    const double theta =
        (Degrees(config_, nowMs) - config_.ringEccentricityDegrees) * std::numbers::pi / 180.0;
    // The profile's law turns the level into a gap, gap = ln(level)·k + n, and the ring then
    // shifts that gap by the shaft angle. The next line inverts the law; with k = 0 the level is
    // left as it was.
    const double gap = std::log(level) * k + n + config_.ringEccentricityUm * std::cos(theta);
    if (k != 0) level = std::exp((gap - n) / k);
  }
  // The level is capped at 1e6 before the noise is added, then held within 1 to 65535, so the
  // 2-byte field never reads 0.
  double counts = std::round(std::min(level, 1.0e6));
  if (config_.levelNoise > 0) counts += LevelNoise();
  return static_cast<uint16_t>(std::clamp(counts, 1.0, 65535.0));
}

ByteString Engine::PositionField(uint32_t nowMs) const {
  ByteString out;
  if (IsMultiturn()) PutBigEndian(out, static_cast<uint16_t>(Turns(nowMs)), 2);
  // The position is left-aligned in 24 bits: 18 bits shift by 6, which leaves the low bits free
  // for flags.
  uint32_t word = Position(nowMs) << (24 - Resolution());
  if (!config_.positionError) word |= 0x2;  // error bit, active low
  PutBigEndian(out, word, 3);
  return out;
}

ByteString Engine::Identification() const {
  // The reply is 42 bytes: 'v', a 7-character header, a space, a 6-character serial, "---", a
  // 16-character part number, a space, three firmware bytes and a 4-byte revision.
  ByteString out = "v";
  out += config_.wrongHeader ? Fixed("Tovra-3", 7) : Fixed(config_.header, 7);
  out += ' ';
  out += Fixed(config_.serial, 6);
  out += "---";
  out += Fixed(config_.partNumber, 16);
  out += ' ';
  out.push_back(static_cast<char>(config_.fwMajor));
  out.push_back(static_cast<char>(config_.fwMinor));
  out.push_back(static_cast<char>(config_.fwProtocol));
  PutBigEndian(out, config_.fwRevision, 4);
  return out;
}

ByteString Engine::CalibrationStatus(uint32_t nowMs) const {
  const bool done =
      calibrating_ && config_.calibrationEnds && nowMs - calibrationStart_ >= config_.calibrationMs;
  ByteString out = "i";
  out.push_back(static_cast<char>(done ? config_.calibrationStatus : 0));
  PutBigEndian(out, done ? config_.eccentricity : 0, 2);
  PutBigEndian(out, done ? config_.eccentricityAngle : 0, 2);
  PutBigEndian(out, static_cast<uint16_t>(done ? config_.radialShift : 0), 2);
  return out;
}

ByteString Engine::Shape(ByteString reply) {
  if (config_.noise) {
    for (char& c : reply) {
      noiseState_ = noiseState_ * 1103515245u + 12345u;
      c = static_cast<char>(noiseState_ >> 16);
    }
  }
  // The faults apply in order: noise keeps the length, cutting never goes below empty, and the
  // 0xEE padding comes last, so padding is never randomised.
  if (config_.shortBy > 0)
    reply.resize(
        reply.size() > static_cast<size_t>(config_.shortBy) ? reply.size() - config_.shortBy : 0);
  for (int i = 0; i < config_.extraBytes; ++i) reply.push_back(static_cast<char>(0xEE));
  return reply;
}

void Engine::Record(ReceivedFrame frame) {
  ++taken_;
  last_ = std::move(frame);
  // With keptFrames 0 nothing is kept. Otherwise the oldest go once the deque passes the limit,
  // while last_ and taken_ still cover every frame.
  if (config_.keptFrames > 0) frames_.push_back(last_);
  while (frames_.size() > config_.keptFrames) frames_.pop_front();
}

ByteString Engine::Answer(const ByteString& frame, uint32_t nowMs) {
  // A frame's first byte came when its prefix started; a single byte starts and ends at the same
  // moment.
  Record({nowMs, frame, frame.size() > 1 ? pendingSince_ : nowMs});
  if (frame.size() > 1) {
    // Configuration frames get no reply, even when silent, and never count toward silentAfter.
    Configure(frame, nowMs);
    return {};
  }
  if (config_.silent) return {};
  // E.g. with silentAfter 2 the first two requests are answered and every later one gets nothing.
  if (config_.silentAfter >= 0 && answered_ >= static_cast<uint64_t>(config_.silentAfter))
    return {};
  ++answered_;
  const char request = frame[0];
  ByteString reply;
  if (request == 'v') {
    reply = Identification();
  } else if (request == 'i') {
    reply = CalibrationStatus(nowMs);
  } else {
    // Every reply that carries the position echoes the request byte first, except for '3'.
    if (request != '3') reply.push_back(request);
    reply += PositionField(nowMs);
    switch (request) {
      case 'd':
        PutBigEndian(reply, config_.status, 2);
        break;
      case 's': {
        // The speed is sent in counts a second: 36 degrees a second at 18 bits is 26214.4, sent as
        // 26214. Negative speeds go out in 24-bit two's complement.
        const double cps = config_.degreesPerSecond / 360.0 * (1u << Resolution());
        PutBigEndian(reply, static_cast<uint32_t>(static_cast<int32_t>(std::lround(cps))), 3);
        break;
      }
      case 't':
        reply.push_back(static_cast<char>(Temperature(nowMs)));
        break;
      case 'a':
        PutBigEndian(reply, SignalLevel(nowMs), 2);
        break;
      default:
        break;
    }
  }
  return Shape(reply);
}

void Engine::Configure(const ByteString& frame, uint32_t nowMs) {
  const char command = frame[4];
  const uint32_t value =
      frame.size() == 9 ? static_cast<uint32_t>(protocol::ReadUnsigned(frame, 6, 4)) : 0;
  const uint32_t cpr = 1u << Resolution();
  switch (command) {
    case 'Z':  // the position that now reads `value` becomes zero
      // Position already subtracts the old offset, so `value` is counted from it and the two
      // offsets add.
      zeroOffset_ = (zeroOffset_ + value) % cpr;
      break;
    case 'M':  // the multiturn counter becomes `value`
      // Shifts the offset by the difference, so that Turns(nowMs) returns `value` from now on.
      turnsOffset_ += Turns(nowMs) - static_cast<int16_t>(value);
      break;
    case 'r':
      zeroOffset_ = 0;
      turnsOffset_ = 0;
      calibrating_ = false;
      break;
    case 'A':
      calibrating_ = true;
      calibrationStart_ = nowMs;
      break;
    default:  // 'c' saves: nothing to keep in a simulation
      break;
  }
}

ByteString Engine::Receive(uint8_t byte, uint32_t nowMs) {
  if (!pending_.empty()) {
    const size_t have = pending_.size();
    // Inside the prefix, each byte must match the next prefix byte. A mismatch drops the partial
    // frame and handles the byte again from the empty state, which recurses at most once.
    if (have < UnlockPrefix.size()) {
      if (byte == static_cast<uint8_t>(UnlockPrefix[have])) {
        pending_.push_back(static_cast<char>(byte));
        return {};
      }
      pending_.clear();  // not a frame after all: take the byte afresh
      return Receive(byte, nowMs);
    }
    pending_.push_back(static_cast<char>(byte));
    // Past the prefix, index 4 is the command. 'M' and 'Z' frames run to 9 bytes and the other
    // known commands to 5; an unknown command drops the frame at once.
    const char command = pending_[4];
    const size_t length = (command == 'M' || command == 'Z') ? 9 : 5;
    const bool known =
        command == 'M' || command == 'Z' || command == 'r' || command == 'c' || command == 'A';
    if (!known) {
      pending_.clear();
      return {};
    }
    if (pending_.size() < length) return {};
    const ByteString frame = pending_;
    pending_.clear();
    return Answer(frame, nowMs);
  }
  if (byte == static_cast<uint8_t>(UnlockPrefix[0])) {
    pending_.push_back(static_cast<char>(byte));
    pendingSince_ = nowMs;
    return {};
  }
  // Any other byte outside a frame is ignored and not recorded.
  if (IsPollRequest(byte) || byte == 'v' || byte == 'i')
    return Answer(ByteString(1, static_cast<char>(byte)), nowMs);
  return {};
}

}  // namespace sim
