/*
 * Searches the listed serial ports for the encoder and keeps what the user is told about ports it
 * cannot use. InitTimerTimer fills the list with PortEntry texts, then opens each port in list
 * order and tries every rate until BeriVerzijo succeeds. The first success ends the search;
 * otherwise the timer is re-armed to search again. Failures pass through NotePortNotUsed to
 * PortNotices, which shows each port-and-reason pair once and keeps the latest text as the entry's
 * hint. Entries are mapped back to ports by the text before their first blank.
 */
#include "serial/discovery.h"

#include <vector>

#include "platform/application.h"
#include "platform/notice.h"
#include "ui/main.h"

using namespace platform;

std::string PortEntry(const PortInfo& port) {
  // A description shorter than 10 characters is kept whole. A designation with a blank would be
  // cut by EntryDesignation.
  return port.designation + "  " + port.description.substr(0, 10);
}

std::string EntryDesignation(const std::string& entry) {
  return entry.substr(0, entry.find(' '));
}

namespace {
std::string Told(const PortProblem& problem) {
  // The result is "reason; fix", or the reason alone when there is no fix.
  return problem.reason + (problem.fix.empty() ? "" : "; " + problem.fix);
}
}  // namespace

std::optional<std::string> PortNotices::Note(const std::string& designation,
                                             const PortProblem& problem) {
  if (problem.reason.empty()) return std::nullopt;
  // The hint is refreshed even when the notice was already shown.
  hints_[designation] = Told(problem);
  // The key is the port and the reason, so a new reason is told again, while the same reason with
  // a different fix is not.
  if (!told_.insert({designation, problem.reason}).second) return std::nullopt;
  return designation + ": " + Told(problem);
}

std::string PortNotices::Hint(const std::string& designation) const {
  const auto it = hints_.find(designation);
  return it == hints_.end() ? std::string() : it->second;
}

namespace {
// The path of the first listed port with `designation`; empty when none has it.
std::string PathOf(const std::vector<PortInfo>& ports, const std::string& designation) {
  for (const PortInfo& port : ports)
    if (port.designation == designation) return port.path;
  return {};
}
}  // namespace

void TMainForm::InitTimerTimer(TObject* /*Sender*/) {
  // The timer is stopped so it cannot fire again during the search; it is re-armed at the end only
  // when nothing is found.
  InitTimer->SetEnabled(false);
  prebrana_serijska.clear();
  Enkoder_CPR = 1048576;
  resolucija_bitov = 18;
  bool found = false;

  listCom->Clear();
  listCom->Repaint();
  const std::vector<PortInfo> ports = ListSerialPorts();
  for (const PortInfo& port : ports) listCom->Add(PortEntry(port));
  // The list was rebuilt, so hints from earlier searches are put back on the entries.
  for (int i = 0; i < listCom->Count(); ++i)
    listCom->SetItemHint(i, portNotices_.Hint(EntryDesignation(listCom->Item(i))));

  for (int i = 0; i < listCom->Count(); ++i) {
    listCom->SetItemIndex(i);
    listCom->Repaint();
    const std::string path = PathOf(ports, EntryDesignation(listCom->Item(i)));
    // This reset makes the failed-open test below also cover an entry whose path was not found.
    // Such an entry is skipped without a notice.
    ComID = INVALID_HANDLE_VALUE;
    if (!path.empty()) ComID = CreateFileW(path);
    if (ComID == INVALID_HANDLE_VALUE) {
      if (!path.empty()) NotePortNotUsed(i, LastOpenProblem());
      continue;
    }

    DCB dcb;
    GetCommState(ComID, dcb);
    PurgeComm(ComID, PURGE_RXABORT);
    PurgeComm(ComID, PURGE_RXCLEAR);
    bool answered = false;  // bytes came back, but no encoder's
    // Rates are tried in item order. The first that answers stops the loop, leaving the port set
    // to that rate.
    for (int item = 0; item < rgBaudrate->Count(); ++item) {
      rgBaudrate->SetItemIndex(item);
      rgBaudrate->Repaint();
      dcb.BaudRate = kBaudRates.at(static_cast<size_t>(rgBaudrate->ItemIndex()));
      dcb.ByteSize = 8;
      dcb.StopBits = ONESTOPBIT;
      dcb.Parity = NOPARITY;
      SetCommState(ComID, dcb);
      if (BeriVerzijo()) {
        found = true;
        break;
      }
      // With the port still open the exchange collected, so the buffer holds its reply.
      answered = answered || (ComID != INVALID_HANDLE_VALUE && !RxBuffer.empty());
      if (Application.Terminated()) return;
    }
    if (!found) {
      // A failed write has already closed the port.
      if (ComID != INVALID_HANDLE_VALUE) CloseHandle(ComID);
      ComID = INVALID_HANDLE_VALUE;
      listCom->ClearSelection();
      // A port that stayed silent at every rate gets no notice.
      if (answered) NotePortNotUsed(i, kNotAnEncoder);
    }
    if (found) {
      // The port is now in use, so its old hint is removed.
      portNotices_.Clear(EntryDesignation(listCom->Item(i)));
      listCom->SetItemHint(i, {});
      break;
    }
    if (Application.Terminated()) return;
  }

  if (found) cbBeriEnkoder->SetChecked(true);
  // Later searches come every kSearchAgainMs until one succeeds; after a success the timer stays
  // off.
  InitTimer->SetInterval(kSearchAgainMs);
  if (!found) InitTimer->SetEnabled(true);
}

void TMainForm::NotePortNotUsed(int entry, const PortProblem& problem) {
  const std::string designation = EntryDesignation(listCom->Item(entry));
  // Told without stopping the search: a box would hold it until dismissed.
  if (const auto line = portNotices_.Note(designation, problem)) ShowNotice(this, *line);
  listCom->SetItemHint(entry, portNotices_.Hint(designation));
}
