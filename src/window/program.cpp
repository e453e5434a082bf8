#include "window/program.h"

#include <QApplication>

#include "system/application.h"
#include "window/main_form.h"

int RunProgram(int argc, char* argv[]) {
  // The layout is in fixed pixels: no scaling with the screen's resolution.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Each poll repaints a few small areas. Through shared memory, the X connection waits for the
  // server before painting again where it last drew (a round trip and two wake-ups per poll);
  // sending those few kilobytes on the connection costs less.
  qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication qt(argc, argv);
  platform::Application.Initialize();
  platform::Application.SetTitle("Tovra-2 Asnychronous Serial (UART) Demo");
  TMainForm form;
  form.show();
  return platform::Application.Run();
}
