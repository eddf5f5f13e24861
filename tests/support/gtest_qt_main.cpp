// SPDX-License-Identifier: MIT
// main() of the GoogleTest programs whose code runs Qt event loops (the line
// master, the serial component, QProcess): they need a QCoreApplication.

#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
