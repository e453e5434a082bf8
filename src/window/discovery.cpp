#include "window/discovery.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/link/encoder_line.h"
#include "core/recording/format.h"
#include "system/application.h"
#include "system/port_access.h"
#include "system/port_watch.h"
#include "system/printable.h"
#include "widgets/notice.h"
#include "window/main_form.h"

using namespace platform;

namespace {
// After a search that went through the first `tried` entries of the list: what the notices told
// and no longer holds goes out of the notice window and the entries' hints.
void TakeBackNotices(TMainForm& form, PortNotices& notices, size_t tried) {
  std::vector<std::string> ports;
  for (int i = 0; i < form.listCom->Count() && static_cast<size_t>(i) < tried; ++i)
    ports.push_back(EntryDesignation(form.listCom->Item(i)));
  const std::vector<std::string> back = notices.SearchOver(ports, ProcessRuns);
  if (back.empty()) return;
  for (const std::string& line : back) WithdrawNotice(&form, line);
  for (int i = 0; i < form.listCom->Count(); ++i)
    form.listCom->SetItemHint(i, notices.Hint(EntryDesignation(form.listCom->Item(i))));
}
}  // namespace

void TMainForm::InitTimerTimer(TObject* /*Sender*/) {
  InitTimer->SetEnabled(false);
  prebrana_serijska.clear();
  Enkoder_CPR = protocol::kPresetCpr;
  resolucija_bitov = protocol::kPresetResolution;
  searching_ = true;
  struct Over {
    ~Over() { flag = false; }
    bool& flag;
  } over{searching_};

  // The ports as the watch last read them, those that appeared since the last search first.
  std::vector<PortInfo> ports = ChosenPorts(portWatch_ ? portWatch_->Ports() : ListSerialPorts());
  if (portWatch_) AppearedFirst(ports, portWatch_->TakeAppeared());
  const auto show = [this](const std::vector<PortInfo>& shown) {
    listCom->Clear();
    listCom->Repaint();
    for (const PortInfo& port : shown) listCom->Add(PortEntry(port));
    for (int i = 0; i < listCom->Count(); ++i)
      listCom->SetItemHint(i, portNotices_.Hint(EntryDesignation(listCom->Item(i))));
  };
  show(ports);

  // The list and the rate group follow the search and are painted at once: between exchanges no
  // event loop runs, and the waits inside them hold every click, key and tick until the search
  // has returned (then a held one runs only if its control is still on).
  struct WindowSearch : SearchSteps {
    explicit WindowSearch(TMainForm& form) : f(form) {}
    void Trying(size_t port) override {
      f.listCom->SetItemIndex(static_cast<int>(port));
      f.listCom->Repaint();
    }
    void NotUsed(size_t port, const PortProblem& problem) override {
      f.NotePortNotUsed(static_cast<int>(port), problem);
      done.insert(EntryDesignation(f.listCom->Item(static_cast<int>(port))));
    }
    void AtRate(size_t port, size_t index, uint32_t) override {
      at = port;
      f.rgBaudrate->SetItemIndex(static_cast<int>(index));
      f.rgBaudrate->Repaint();
    }
    Identified Identify(THandle& /*the window's ComID*/) override {
      if (f.BeriVerzijo()) return Identified::kEncoder;
      // Another encoder than the one chosen: told, and its port closed again.
      if (f.passedBy_) {
        NotUsed(at, f.PassedBy(*f.passedBy_));
        return Identified::kAnother;
      }
      // A failed write closed the port; else the buffer holds what the exchange collected.
      return NotAnEncoder(f.ComID != INVALID_HANDLE_VALUE, f.RxBuffer);
    }
    void Closed(size_t port) override {
      f.listCom->ClearSelection();
      done.insert(EntryDesignation(f.listCom->Item(static_cast<int>(port))));
    }
    // Also where a port has just appeared: it is searched next (not where one port is chosen).
    bool Stop() override {
      return Application.Terminated() ||
             (f.portWatch_ && f.portWatch_->Check() && f.choice_.port.empty());
    }
    TMainForm& f;
    size_t at = 0;               // the port being asked
    std::set<std::string> done;  // the ports searched through at every rate
  } face(*this);
  SearchResult result = SearchPorts(ports, kBaudRates, ComID, face);
  while (result.stopped && !Application.Terminated()) {
    // A port appeared: the one under way is closed, and the search goes on with the new ones
    // first, then those not yet searched through.
    if (ComID != INVALID_HANDLE_VALUE) {
      CloseHandle(ComID);
      ComID = INVALID_HANDLE_VALUE;
    }
    const std::vector<std::string> appeared = portWatch_->TakeAppeared();
    std::vector<PortInfo> left;
    for (const PortInfo& port : ChosenPorts(portWatch_->Ports()))
      if (!face.done.count(port.designation) ||
          std::find(appeared.begin(), appeared.end(), port.designation) != appeared.end())
        left.push_back(port);
    AppearedFirst(left, appeared);
    ports = std::move(left);
    show(ports);
    result = SearchPorts(ports, kBaudRates, ComID, face);
  }
  if (result.stopped) return;
  TakeBackNotices(*this, portNotices_, result.found ? *result.found + 1 : ports.size());

  if (result.found) {
    const int entry = static_cast<int>(*result.found);
    portNotices_.Clear(EntryDesignation(listCom->Item(entry)));
    listCom->SetItemHint(entry, {});
    cbBeriEnkoder->SetChecked(true);
  }
  InitTimer->SetInterval(kSearchAgainMs);
  if (!result.found) InitTimer->SetEnabled(true);
}

void TMainForm::WatchPorts(std::unique_ptr<PortWatch> watch) {
  portWatch_ = std::move(watch);
  if (!portWatch_) return;
  if (!portWatch_->Notified()) std::fprintf(stderr, "tovra2: %s\n", portWatch_->Problem().c_str());
  QObject::connect(portWatch_.get(), &PortWatch::Gone, this, [this](const QString& designation) {
    DropPortEntry(designation.toStdString());
  });
}

void TMainForm::ChooseEncoder(EncoderChoice choice) {
  choice_ = std::move(choice);
  taken_.reset();
}

std::vector<PortInfo> TMainForm::ChosenPorts(const std::vector<PortInfo>& listed) const {
  if (choice_.port.empty()) return listed;
  std::vector<PortInfo> ports = PortsToSearch(choice_.port, listed);
  // A port named only on the command line: its name is shown as the user gave it, printable.
  for (PortInfo& port : ports)
    if (std::none_of(listed.begin(), listed.end(), [&](const PortInfo& p) {
          return p.designation == port.designation && p.path == port.path;
        }))
      port.designation = Printable(port.designation);
  return ports;
}

bool TMainForm::Chosen(const protocol::Identity& identity) const {
  if (choice_.serial.empty()) return true;
  return taken_ ? SameEncoder(identity, *taken_) : HasSerial(identity, choice_.serial);
}

PortProblem TMainForm::PassedBy(const protocol::Identity& another) const {
  const auto shown = [](const protocol::Identity& id) {
    return ShownEncoder{recording::FieldText(id.serial), recording::FieldText(id.partNumber)};
  };
  return AnotherEncoderProblem(
      shown(another), taken_ ? shown(*taken_) : ShownEncoder{Printable(choice_.serial), {}});
}

void TMainForm::DropPortEntry(const std::string& designation) {
  if (searching_) return;
  for (int i = listCom->Count() - 1; i >= 0; --i)
    if (EntryDesignation(listCom->Item(i)) == designation &&
        !(i == listCom->ItemIndex() && ComID != INVALID_HANDLE_VALUE))
      listCom->Delete(i);
}

void TMainForm::NotePortNotUsed(int entry, const PortProblem& problem) {
  const std::string designation = EntryDesignation(listCom->Item(entry));
  // Told without stopping the search: a box would hold it until dismissed.
  if (const auto line = portNotices_.Note(designation, problem)) ShowNotice(this, *line);
  listCom->SetItemHint(entry, portNotices_.Hint(designation));
}
