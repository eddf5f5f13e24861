// The tool as its main() assembles it (window, serial component, precise
// poll timer, modal message boxes, controller), with a start-up probe on the
// window: it reports once the window is shown and painted with COM1 open.
// Run by kv6240_startup_bench; keep the assembly in step with controller/main.cpp.

#include <QApplication>

#include "frm_main.h"
#include "main_controller.h"
#include "message_boxes.h"
#include "poll_timer.h"
#include "serial_comm.h"
#include "startup_probe.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kv6240-tool"));

  kv6240::FrmMain window;
  window.setWindowIcon(kv6240::FrmMain::WindowIcon());
  QApplication::setWindowIcon(kv6240::FrmMain::WindowIcon());
  kv6240::SerialComm comm;
  kv6240::PrecisePollTimer timer;
  kv6240::ModalMessageBoxes boxes(&window);
  kv6240::MainController controller(window, comm, timer, boxes);
  kv6240::bench::StartupProbe probe(window, [&comm] { return comm.PortOpen(); });

  controller.Form_Load();
  window.show();
  return QApplication::exec();
}
