// SPDX-License-Identifier: MIT
#pragma once
// How the controller tells the operator of a failure: a modal box with one
// OK button. The seam lets tests read each message instead of blocking on it.

#include <QCoreApplication>
#include <QString>

class QWidget;

namespace kv6240 {

struct MessageBox {
  QString text;
  // The application's title; made when the box is, in the window's language.
  QString title = QCoreApplication::translate("kv6240::MainController", "Tesmo");
  bool exclamation = false;
  bool operator==(const MessageBox&) const = default;
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Returns once the operator has closed the box.
  virtual void Show(const MessageBox& box) = 0;
};

// The real boxes: QMessageBox, modal to the window, OK only.
class ModalMessageBoxes : public MessageBoxes {
 public:
  explicit ModalMessageBoxes(QWidget* parent) : parent_(parent) {}
  void Show(const MessageBox& box) override;

 private:
  QWidget* parent_;
};

}  // namespace kv6240
