/*
 * Surveys every given port for encoders in one pass, and formats the message for a serial number
 * that more than one found encoder carries. SurveyPorts opens all ports first, then moves one
 * Probe per opened port through the rates on a single polling loop. Each pass drains what each
 * line has queued and judges a reply once it is whole or its collect limit has passed. It then
 * records the encoder, asks at the next rate, or closes the port with its problem. Between passes
 * the loop sleeps on every open handle together, so the ports wait in parallel.
 */
#include "core/link/survey.h"

#include <algorithm>
#include <optional>

#include "core/link/exchange.h"
#include "core/protocol/tovra_konstante.h"
#include "system/clock.h"
#include "system/printable.h"

using namespace platform;

std::vector<EncoderAt> StationSurvey::WithSerial(const std::string& serial) const {
  std::vector<EncoderAt> with;
  for (const EncoderAt& encoder : encoders)
    if (HasSerial(encoder.identity, serial)) with.push_back(encoder);
  return with;
}

std::string SerialAmbiguous(const std::string& serial, const std::vector<EncoderAt>& encoders) {
  std::string text =
      "--serial " + Printable(serial) + ": more than one encoder has this serial number:";
  // The first encoder follows the colon after a blank and the rest follow a comma; the part number
  // in parentheses is left out where it prints empty.
  for (size_t i = 0; i < encoders.size(); ++i) {
    const std::string part = Printable(SerialField(encoders[i].identity.partNumber));
    text += std::string(i == 0 ? " " : ", ") + "on " + encoders[i].port.designation +
            (part.empty() ? "" : " (" + part + ")");
  }
  return text + "; name one with --port";
}

std::optional<std::string> SerialAmbiguity(const StationSurvey& survey, const std::string& serial) {
  const std::vector<EncoderAt> with = survey.WithSerial(serial);
  // Fewer than two matches, none included, is no ambiguity.
  if (with.size() < 2) return std::nullopt;
  return SerialAmbiguous(serial, with);
}

namespace {
// One port on its way through the rates.
struct Probe {
  size_t port = 0;
  THandle handle = INVALID_HANDLE_VALUE;
  size_t rate = 0;    // the rate asked at
  uint32_t sent = 0;  // when the request went out
  ByteString reply;
  bool answered = false;  // bytes came back at some rate, but no encoder's
  // The handle is closed, and the probe takes no further part in the loop.
  bool done = false;
};
}  // namespace

StationSurvey SurveyPorts(const std::vector<PortInfo>& ports, std::span<const uint32_t> rates,
                          const std::function<bool()>& stop) {
  std::vector<std::optional<EncoderAt>> found(ports.size());
  std::vector<std::optional<PortProblem>> problems(ports.size());
  std::vector<Probe> probes;
  // Closes the probe's port; a nullopt problem records nothing, so a found or stopped port adds no
  // entry to notUsed.
  const auto finish = [&](Probe& probe, std::optional<PortProblem> problem) {
    CloseHandle(probe.handle);
    probe.handle = INVALID_HANDLE_VALUE;
    probe.done = true;
    if (problem) problems[probe.port] = std::move(problem);
  };
  // The request at the probe's rate, as an exchange sends it: a line emptied first.
  const auto ask = [&](Probe& probe) {
    DCB dcb;
    GetCommState(probe.handle, dcb);
    dcb.BaudRate = rates[probe.rate];
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = NOPARITY;
    SetCommState(probe.handle, dcb);
    // Both directions are emptied first, so a late byte from the previous rate is not read as this
    // rate's reply.
    PurgeComm(probe.handle, PURGE_TXCLEAR);
    PurgeComm(probe.handle, PURGE_RXCLEAR);
    probe.reply.clear();
    uint32_t count = 0;
    // Only the first byte of RequestIdentification is sent; a failed write ends the port as gone.
    if (!WriteFile(probe.handle, RequestIdentification.data(), 1, &count))
      return finish(probe, kGoneWhileSearched);
    probe.sent = GetTickCount();
  };

  for (size_t i = 0; i < ports.size(); ++i) {
    // All ports are opened before any is asked, so the rates run on every port side by side.
    const THandle handle = CreateFileW(ports[i].path);
    if (handle == INVALID_HANDLE_VALUE) {
      problems[i] = LastOpenProblem();
      continue;
    }
    PurgeComm(handle, PURGE_RXABORT);
    Probe probe;
    probe.port = i;
    probe.handle = handle;
    probes.push_back(std::move(probe));
  }
  for (Probe& probe : probes)
    if (rates.empty())
      finish(probe, kNothingAnswered);
    else
      ask(probe);

  StationSurvey survey;
  std::vector<THandle> waiting;
  std::vector<char> scratch;
  for (;;) {
    // A stop closes every open port with no problem recorded, so those ports appear in neither
    // list.
    if (stop && stop()) {
      for (Probe& probe : probes)
        if (!probe.done) finish(probe, std::nullopt);
      survey.stopped = true;
      break;
    }
    waiting.clear();
    // The wait becomes the least time left to any probe's limit. For example, a probe 30 ms into
    // its wait allows at most kCollectLimitMs + 1 − 30 ms more.
    uint32_t wait = kCollectLimitMs + 1;
    for (Probe& probe : probes) {
      if (probe.done) continue;
      uint32_t errors = 0;
      COMSTAT stat;
      ClearCommError(probe.handle, &errors, &stat);
      if (stat.cbInQue > 0) {
        scratch.resize(stat.cbInQue);
        uint32_t read = 0;
        ReadFile(probe.handle, scratch.data(), stat.cbInQue, &read);
        probe.reply.append(scratch.data(), read);
      }
      // Unsigned subtraction keeps elapsed right across a wrap of the tick count.
      const uint32_t elapsed = GetTickCount() - probe.sent;
      const bool whole = probe.reply.size() >= static_cast<size_t>(IdentificationReplyLength);
      if (!whole && elapsed <= kCollectLimitMs) {
        wait = std::min(wait, kCollectLimitMs + 1 - elapsed);
        waiting.push_back(probe.handle);
        continue;
      }
      // Only a full-length reply is identified; a short reply at the limit counts as no encoder at
      // this rate.
      const auto who = whole ? protocol::Identify(probe.reply) : std::nullopt;
      if (who) {
        found[probe.port] = EncoderAt{ports[probe.port], rates[probe.rate], who->identity};
        finish(probe, std::nullopt);
        continue;
      }
      // Bytes at any earlier rate are kept in mind, so the port ends as kNotAnEncoder even if its
      // last rate was silent.
      probe.answered = probe.answered || !probe.reply.empty();
      if (++probe.rate == rates.size()) {
        finish(probe, probe.answered ? kNotAnEncoder : kNothingAnswered);
        continue;
      }
      ask(probe);
      if (!probe.done) waiting.push_back(probe.handle);
    }
    // No open probe is left, so every port has ended.
    if (waiting.empty()) break;
    if (wait > 0) WaitCommDataAny(waiting, wait, static_cast<uint32_t>(IdentificationReplyLength));
  }
  // Results are gathered in the ports' order, not in the order the replies came.
  for (size_t i = 0; i < ports.size(); ++i) {
    if (found[i])
      survey.encoders.push_back(*found[i]);
    else if (problems[i])
      survey.notUsed.push_back({ports[i], *problems[i]});
  }
  return survey;
}
