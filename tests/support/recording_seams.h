#pragma once
// Seams of the controller as the Qt tests fill them: message boxes that are
// recorded instead of shown, and COMn mapped to a path through the
// environment. Header-only; for the tests that link the controller.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

#include "message_boxes.h"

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
  ~PortEnvironment() {
    for (const auto& n : names_) qunsetenv(n.constData());
  }

 private:
  std::vector<QByteArray> names_;
};

}  // namespace kv6240::test
