// SPDX-License-Identifier: MIT
#pragma once
// Reading and setting the window as the controller's tests do: the two
// hex-text layouts, the indicator image in front by name, the text colour of
// a box, and the operator's choice in the port list.

#include <QComboBox>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/checksums.h"
#include "tests/support/pty_pair.h"
#include "tests/support/table_rows.h"
#include "window/frm_main.h"

namespace kv6240::test {

inline QString HexOf(const std::vector<std::uint8_t>& bytes) { return QString::fromStdString(ToHex(bytes)); }
inline QString HexOf(const QByteArray& bytes) {
  return HexOf(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}
inline std::vector<std::uint8_t> BytesOf(const QString& hex) { return HexBytes(hex.toStdString()); }
inline QByteArray ByteArrayOf(const QString& hex) {
  const auto bytes = BytesOf(hex);
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// A frame written without its checksum, with the checksum added:
// Sealed("07 03 02 00 07") is 07 03 02 00 07 71 86.
inline QByteArray Sealed(const QString& hexWithoutChecksum) {
  const std::vector<std::uint8_t> bytes = WithCrc(BytesOf(hexWithoutChecksum));
  return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

// The text of a sent frame: each byte, then one blank.
inline QString SentText(const QString& hex) {
  QString out;
  for (auto b : BytesOf(hex)) out += QStringLiteral("%1 ").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return out;
}

// The text of received bytes: one blank, then each byte.
inline QString ReceivedText(const QString& hex) {
  QString out;
  for (auto b : BytesOf(hex)) out += QStringLiteral(" %1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
  return out;
}

// The indicator image in front, by name, so that a failure reads plainly.
inline QString FrontName(const FrmMain& w) {
  switch (w.indicator()) {
    case FrmMain::Lamp::Connected: return QStringLiteral("imgConnected");
    case FrmMain::Lamp::Yellow: return QStringLiteral("ImgYellow");
    case FrmMain::Lamp::NotConnected: return QStringLiteral("imgNotConnected");
  }
  return QStringLiteral("none");
}

inline void SetTextColour(QLineEdit* box, const QColor& colour) {
  QPalette p = box->palette();
  p.setColor(QPalette::Text, colour);
  box->setPalette(p);
}

inline bool HasBlackText(QLineEdit* box) {
  box->ensurePolished();
  return box->palette().color(QPalette::Text) == QColor(Qt::black);
}

// The mouse rests on the port list's edit field until its tool tip is due.
inline void HoverPortList(FrmMain& window) {
  QWidget* field = window.Combo1->lineEdit();
  const QPoint at = field->rect().center();
  QHelpEvent hover(QEvent::ToolTip, at, field->mapToGlobal(at));
  QCoreApplication::sendEvent(field, &hover);
}

// The operator picks an entry from the port list (0 is COM1).
inline void ChoosePort(FrmMain& window, int entry) {
  window.Combo1->setCurrentIndex(entry);
  emit window.Combo1->activated(entry);
}

}  // namespace kv6240::test
