// SPDX-License-Identifier: MIT
// Opens the device named on the command line with the serial component, as
// the window does, and prints "open", or "refused: " and the reason. For the
// network module's test, which runs it from other places.

#include <QCoreApplication>
#include <cstdio>

#include "serial/serial_comm.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: open_device DEVICE\n");
    return 2;
  }
  kv6240::SerialComm comm;
  comm.setDeviceOverride(QString::fromLocal8Bit(argv[1]));
  if (!comm.setPortOpen(true)) {
    std::printf("refused: %s\n", qPrintable(comm.errorString()));
    return 1;
  }
  std::printf("open\n");
  return 0;
}
