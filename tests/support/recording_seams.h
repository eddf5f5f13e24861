// SPDX-License-Identifier: MIT
#pragma once
// Seams of the controller as the Qt tests fill them: message boxes that are
// recorded instead of shown, and COMn mapped to a path through the
// environment. Header-only; for the tests that link the controller.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "controller/message_boxes.h"

namespace kv6240::test {

class RecordingMessageBoxes : public MessageBoxes {
 public:
  void Show(const MessageBox& box) override { shown.push_back(box); }
  std::vector<MessageBox> shown;
  QStringList texts() const {
    QStringList out;
    for (const auto& b : shown) out << b.text;
    return out;
  }
};

// Maps COMn to a path through the environment for the holder's lifetime.
class PortEnvironment {
 public:
  void map(int n, const QString& path) {
    QByteArray name = "KV6240_COM" + QByteArray::number(n);
    qputenv(name.constData(), path.toUtf8());
    names_.push_back(name);
  }

  // Every port of the list (COM1 to COM25) on a path that does not exist,
  // so that the machine's own serial devices never take part.
  void mapNowhere() {
    for (int n = 1; n <= kPorts; ++n) map(n, Nowhere(n));
  }
  // COM1 on `com1Path`, every other port nowhere.
  void mapOnlyCom1(const QString& com1Path) {
    for (int n = 1; n <= kPorts; ++n) map(n, n == 1 ? com1Path : Nowhere(n));
  }
  ~PortEnvironment() {
    for (const auto& n : names_) qunsetenv(n.constData());
  }

 private:
  static constexpr int kPorts = 25;
  static QString Nowhere(int n) { return QStringLiteral("/nonexistent/kv6240-test-COM%1").arg(n); }

  std::vector<QByteArray> names_;
};

}  // namespace kv6240::test
