// SPDX-License-Identifier: MIT
#include <QCoreApplication>

// Runs both suites in turn under one application object and exits with their results added up.
int RunSerialCommTests(int argc, char** argv);
int RunPortMappingTests(int argc, char** argv);

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int failed = RunSerialCommTests(argc, argv);
  failed += RunPortMappingTests(argc, argv);
  return failed;
}
