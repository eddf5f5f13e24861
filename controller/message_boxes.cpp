// SPDX-License-Identifier: MIT
#include "controller/message_boxes.h"

#include <QMessageBox>

namespace kv6240 {

// Builds a new box for each message and blocks in exec() until it is closed. Timer and port events
// still arrive meanwhile, because exec() runs its own event loop.
void ModalMessageBoxes::Show(const MessageBox& box) {
  QMessageBox message(parent_);
  message.setWindowTitle(box.title);
  message.setText(box.text);
  message.setIcon(box.exclamation ? QMessageBox::Warning : QMessageBox::NoIcon);
  message.setStandardButtons(QMessageBox::Ok);
  message.setDefaultButton(QMessageBox::Ok);
  message.setWindowModality(parent_ ? Qt::WindowModal : Qt::ApplicationModal);
  message.exec();
}

}  // namespace kv6240
