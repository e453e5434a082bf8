#include "widgets/dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <cstdlib>

#include "system/application.h"
#include "system/clock.h"
#include "widgets/form.h"

namespace platform {

namespace {
MessageDlgHandler g_messageHandler;

TForm* MainWindowOf(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (auto* form = dynamic_cast<TForm*>(w)) return form;
  return nullptr;
}
}  // namespace

QWidget* BoxOwner() {
  if (TForm* active = MainWindowOf(QApplication::activeWindow())) return active;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (auto* form = dynamic_cast<TForm*>(window); form && form->isVisible()) return form;
  return nullptr;
}

QMessageBox* NewMessageBox(const std::string& text, TMsgDlgType type) {
  return new QMessageBox(type == mtError     ? QMessageBox::Critical
                         : type == mtWarning ? QMessageBox::Warning
                                             : QMessageBox::Information,
                         type == mtError ? QStringLiteral("Error") : QStringLiteral("Warning"),
                         QString::fromStdString(text), QMessageBox::Ok, BoxOwner());
}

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
  // Its main window may go while it is up, and take the box with it.
  const QPointer<QMessageBox> box = NewMessageBox(text, type);
  box->exec();
  delete box.data();
  return mrOk;
}

void SetMessageDlgHandler(MessageDlgHandler handler) {
  g_messageHandler = std::move(handler);
}

}  // namespace platform
