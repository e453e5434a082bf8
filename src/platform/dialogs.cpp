#include "platform/dialogs.h"

#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "platform/application.h"
#include "platform/clock.h"

namespace platform {

namespace {
MessageDlgHandler g_messageHandler;
}  // namespace

int MessageDlg(const std::string& text, TMsgDlgType type, unsigned /*buttons*/,
               int /*helpContext*/) {
  if (g_messageHandler) return g_messageHandler(text, type);
  // Ending: every loop ends at once, so a box would only flash up.
  if (Application.Terminated()) return mrOk;
  if (ActiveVirtualClock()) {
    // A modal box under a virtual clock would wait for ever: a test forgot its recorder.
    std::fprintf(stderr, "MessageDlg(\"%s\") without a recorder under a virtual clock\n",
                 text.c_str());
    std::abort();
  }
  QMessageBox box(type == mtError     ? QMessageBox::Critical
                  : type == mtWarning ? QMessageBox::Warning
                                      : QMessageBox::Information,
                  type == mtError ? QStringLiteral("Error") : QStringLiteral("Warning"),
                  QString::fromStdString(text), QMessageBox::Ok);
  box.exec();
  return mrOk;
}

void SetMessageDlgHandler(MessageDlgHandler handler) {
  g_messageHandler = std::move(handler);
}

}  // namespace platform
