/*
 * Helpers of the port search: how ports are shown, picked and ordered, which port problems are
 * told once, and SearchPorts. SearchPorts opens each port in turn, sets 8 data bits, no parity and
 * one stop bit at each rate, and lets a SearchSteps identify what answers. PortNotices keeps
 * hints_ and found_ per designation from Note, and told_ keyed by port and reason, so each notice
 * line is returned once. SearchOver hands back the notices that no longer hold and clears found_,
 * so found_ spans a single search, with Note called during it and SearchOver at its end.
 */
#include "core/link/search.h"

#include <algorithm>

using namespace platform;

// The description is cut to its first 10 characters. EntryDesignation takes the text before the
// first space, so a designation with a space in it comes back cut at that space.
std::string PortEntry(const PortInfo& port) {
  return port.designation + "  " + port.description.substr(0, 10);
}

std::string EntryDesignation(const std::string& entry) {
  return entry.substr(0, entry.find(' '));
}

namespace {
std::string Said(const PortProblem& problem) {
  return problem.reason + (problem.fix.empty() ? "" : "; " + problem.fix);
}
}  // namespace

std::optional<std::string> PortNotices::Note(const std::string& designation,
                                             const PortProblem& problem) {
  // An empty reason makes no notice.
  if (problem.reason.empty()) return std::nullopt;
  // The hint and the current reason are overwritten on every call. The line is returned only the
  // first time this port shows this reason, since try_emplace leaves an existing entry, and its
  // holder, as they were.
  hints_[designation] = Said(problem);
  found_[designation] = problem.reason;
  const std::string line = designation + ": " + Said(problem);
  if (!told_.try_emplace({designation, problem.reason}, line, problem.holder).second)
    return std::nullopt;
  return line;
}

std::string PortNotices::Hint(const std::string& designation) const {
  const auto it = hints_.find(designation);
  return it == hints_.end() ? std::string() : it->second;
}

// A notice with no holding process always holds. One with a process holds for a port tried in this
// search while its reason in this search is still the same; for a port not tried, it holds while
// `runs` says the process still runs. Notices that no longer hold are returned and dropped, and
// their hint with them when it still has the same text.
std::vector<std::string> PortNotices::SearchOver(const std::vector<std::string>& tried,
                                                 const std::function<bool(int64_t)>& runs) {
  std::vector<std::string> back;
  for (auto it = told_.begin(); it != told_.end();) {
    const auto& [port, reason] = it->first;
    const Told& told = it->second;
    bool holds = true;
    if (told.process != 0) {
      if (std::find(tried.begin(), tried.end(), port) != tried.end()) {
        const auto now = found_.find(port);
        holds = now != found_.end() && now->second == reason;
      } else {
        holds = runs(told.process);
      }
    }
    if (holds) {
      ++it;
      continue;
    }
    const auto hint = hints_.find(port);
    if (hint != hints_.end() && told.line == port + ": " + hint->second) hints_.erase(hint);
    back.push_back(told.line);
    it = told_.erase(it);
  }
  found_.clear();
  return back;
}

bool MayHideAnEncoder(const PortProblem& problem) {
  // The reasons the port layer gives (port_access: OpenFailure, PermissionProblem,
  // ForeignLockFile); a terminal of logins is refused as "permission denied: ...".
  const std::string& reason = problem.reason;
  // A known holder makes any reason count; rfind at position 0 tests whether the reason starts
  // with the given words.
  return problem.holder != 0 || reason.rfind("in use by ", 0) == 0 ||
         reason.rfind("locked by ", 0) == 0 || reason == "permission denied" ||
         reason == "its lock file is not a file";
}

std::vector<PortInfo> PortsToSearch(const std::string& port) {
  return PortsToSearch(port, ListSerialPorts());
}

// A port named by designation or by path is taken from the list. Otherwise one is made: a path
// gives its last part as the designation, and a bare name is placed in /dev; for example "ttyS3"
// gives /dev/ttyS3.
std::vector<PortInfo> PortsToSearch(const std::string& port, const std::vector<PortInfo>& listed) {
  if (port.empty()) return listed;
  for (const PortInfo& p : listed)
    if (p.designation == port || p.path == port) return {p};
  if (port.find('/') != std::string::npos)
    return {{port.substr(port.rfind('/') + 1), {}, port, {}}};
  return {{port, {}, "/dev/" + port, {}}};
}

void SameEncoderFirst(std::vector<PortInfo>& ports, std::vector<uint32_t>& rates,
                      const FoundAt& last) {
  // When the last port had a USB serial, ports are matched by it, so the same serial comes first
  // even under another designation; otherwise they are matched by designation. stable_partition
  // keeps the order of the rest.
  const auto same = [&](const PortInfo& port) {
    return last.port.usbSerial.empty() ? port.designation == last.port.designation
                                       : port.usbSerial == last.port.usbSerial;
  };
  std::stable_partition(ports.begin(), ports.end(), same);
  std::stable_partition(rates.begin(), rates.end(),
                        [&](uint32_t rate) { return rate == last.rate; });
}

SearchResult SearchPorts(const std::vector<PortInfo>& ports, std::span<const uint32_t> rates,
                         THandle& handle, SearchSteps& steps) {
  for (size_t i = 0; i < ports.size(); ++i) {
    steps.Trying(i);
    // Reset before each open, so that a failed open leaves `handle` invalid.
    handle = INVALID_HANDLE_VALUE;
    handle = CreateFileW(ports[i].path);
    if (handle == INVALID_HANDLE_VALUE) {
      steps.NotUsed(i, LastOpenProblem());
      continue;
    }
    DCB dcb;
    GetCommState(handle, dcb);
    PurgeComm(handle, PURGE_RXABORT);
    PurgeComm(handle, PURGE_RXCLEAR);
    bool found = false;
    bool answered = false;  // bytes came back, but no encoder's
    // The port is purged once, before the first rate. On success SearchPorts returns at once with
    // the port still open in `handle`.
    for (size_t r = 0; r < rates.size(); ++r) {
      steps.AtRate(i, r, rates[r]);
      dcb.BaudRate = rates[r];
      dcb.ByteSize = 8;
      dcb.StopBits = ONESTOPBIT;
      dcb.Parity = NOPARITY;
      SetCommState(handle, dcb);
      const Identified who = steps.Identify(handle);
      if (who == Identified::kEncoder) {
        found = true;
        break;
      }
      // `answered` collects bytes that were no encoder's, told as kNotAnEncoder only after the
      // port is closed.
      answered = answered || who == Identified::kSomethingElse;
      // Stop is asked after every rate that gave no encoder, and again after every port.
      if (steps.Stop()) return {std::nullopt, true};
      if (who == Identified::kAnother) {
        answered = false;  // told as what it is
        break;
      }
    }
    if (found) return {i, false};
    // A port lost on the way is closed already.
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
    steps.Closed(i);
    if (answered) steps.NotUsed(i, kNotAnEncoder);
    if (steps.Stop()) return {std::nullopt, true};
  }
  return {};
}
