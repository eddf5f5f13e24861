// SPDX-License-Identifier: MIT
#pragma once
// What the reply handler's rules let a checker expect once a request is
// over: the bytes behind the received text, the boxes as the verified
// replies so far leave them, and how many bytes a terminal still holds for
// the tool. Header-only and without Qt Test (the fuzz targets build it too).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "line/line_events.h"
#include "controller/main_controller.h"
#include "protocol/hex_text.h"
#include "protocol/reply_check.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"
#include "window/frm_main.h"

namespace kv6240::test {

inline QString Latin1(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

// The bytes of a received text (" XX" for each byte); an incomplete group at
// the end is left out.
inline std::vector<std::uint8_t> BytesOfReceivedText(const QString& text) {
  std::vector<std::uint8_t> bytes;
  for (qsizetype i = 0; i + 3 <= text.size(); i += 3) {
    bytes.push_back(static_cast<std::uint8_t>(text.mid(i + 1, 2).toUInt(nullptr, 16)));
  }
  return bytes;
}

// The checker's own copy of the boxes a reply may change: the eight values,
// the old-address box txtSetID(0) and the station box.
struct BoxModel {
  // Taken from the window, e.g. after the test changed boxes itself.
  void take(const FrmMain& window) {
    for (int slot = 0; slot < 8; ++slot) values[static_cast<std::size_t>(slot)] = window.txtValue[slot]->text();
    oldAddress = window.txtSetID[0]->text();
    station = window.txtStationID->text();
  }

  // A verified reply's frame decoded by the kind of its request: a block
  // read fills the slots from the start address the box holds now, an
  // address reply sets both address boxes (the address change's from byte
  // 3, or from byte 5 when a plain echo leaves byte 3 at the register's 00).
  void apply(std::span<const std::uint8_t> frame, const Request& request, const QString& startText) {
    switch (request.kind) {
      case PendingKind::BlockRead:
        for (const auto& reg : DecodeBlockRead(frame, SlotOffset(startText.toStdString()))) {
          if (reg.text && reg.slot >= 0 && reg.slot <= 7) values[static_cast<std::size_t>(reg.slot)] = Latin1(*reg.text);
        }
        break;
      case PendingKind::AddressChange:
        oldAddress = QString::number(frame.size() > 5 && frame[3] != request.frame[5] ? frame[5] : frame[3]);
        station = oldAddress;
        break;
      case PendingKind::DeviceAddress:
        oldAddress = QString::number(frame[0]);
        station = oldAddress;
        break;
      default:
        break;
    }
  }

  bool matches(const FrmMain& window) const {
    for (int slot = 0; slot < 8; ++slot) {
      if (window.txtValue[slot]->text() != values[static_cast<std::size_t>(slot)]) return false;
    }
    return window.txtSetID[0]->text() == oldAddress && window.txtStationID->text() == station;
  }

  std::array<QString, 8> values;
  QString oldAddress;
  QString station;
};

// Checks every request as it ends, and every stray byte, against the reply
// handler's rules: the verdict is the one VerifyReply gives, txtState shows
// every byte that came, and only a verified reply changes the boxes (as the
// model says), counts and turns the indicator green. The first fault found
// is kept for the test to report.
class LineAudit : public QObject {
 public:
  LineAudit(FrmMain& window, MainController& controller) : window_(window), controller_(controller) {
    model.take(window);
    LineEvents& events = controller.lineEvents();
    connect(&events, &LineEvents::requestEnded, this,
            [this](const Request& request, const QByteArray& received, const ReplyVerdict& verdict, qint64) {
              checkEnded(request, received, verdict);
            });
    connect(&events, &LineEvents::strayBytes, this, [this](const QByteArray& bytes, qint64) {
      ++strays;
      strayBytes += static_cast<std::size_t>(bytes.size());
      if (!model.matches(window_)) fail(QStringLiteral("stray bytes changed the boxes"));
    });
  }

  // Boxes the test itself changes are taken into the model.
  void resync() { model.take(window_); }

  int ended = 0;
  int verified = 0;
  int strays = 0;
  std::size_t bytesReceived = 0;
  std::size_t strayBytes = 0;
  QString failure;
  BoxModel model;

 private:
  void fail(const QString& what) {
    if (failure.isEmpty()) failure = QStringLiteral("request %1: %2").arg(ended).arg(what);
  }

  void checkEnded(const Request& request, const QByteArray& received, const ReplyVerdict& verdict) {
    ++ended;
    bytesReceived += static_cast<std::size_t>(received.size());
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(received.constData()),
                                              static_cast<std::size_t>(received.size()));
    const ReplyVerdict expected = VerifyReply(ExpectReplyTo(request), bytes);
    if (verdict.fault != expected.fault || verdict.frameLength != expected.frameLength) {
      fail(QStringLiteral("verdict %1, the bytes give %2")
               .arg(Latin1(std::string(ReplyFaultName(verdict.fault))), Latin1(std::string(ReplyFaultName(expected.fault)))));
    }
    if (window_.txtState->toPlainText() != Latin1(ReceivedText(bytes))) {
      fail(QStringLiteral("received text \"%1\"").arg(window_.txtState->toPlainText().left(60)));
    }
    if (expected.fault == ReplyFault::None) {
      ++verified;
      model.apply(bytes.first(expected.frameLength), request, window_.txtStartID->text());
      if (window_.indicator() != FrmMain::Lamp::Connected) fail(QStringLiteral("indicator not green"));
    }
    if (!model.matches(window_)) {
      fail(QStringLiteral("boxes \"%1\" .. \"%2\", \"%3\"; the verified replies give \"%4\" .. \"%5\", \"%6\"")
               .arg(window_.txtValue[0]->text(), window_.txtValue[7]->text(), window_.txtStationID->text(),
                    model.values[0], model.values[7], model.station));
    }
    if (window_.lblErrCounter->text() != QString::number(controller_.state().RecvCount) &&
        expected.fault == ReplyFault::None) {
      fail(QStringLiteral("count label"));
    }
  }

  FrmMain& window_;
  MainController& controller_;
};

// The number of bytes the terminal holds for its reader, seen through a
// descriptor of our own that never reads. Open it before the tool opens the
// terminal exclusively.
class TerminalQueue {
 public:
  explicit TerminalQueue(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {}
  ~TerminalQueue() {
    if (fd_ >= 0) ::close(fd_);
  }
  TerminalQueue(const TerminalQueue&) = delete;
  TerminalQueue& operator=(const TerminalQueue&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // -1 when it cannot be told.
  int waiting() const {
    int n = -1;
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
  }

 private:
  int fd_;
};

// The terminal has settled when it holds nothing for the tool, or only the
// start of a reply, which the serial component leaves there until its
// threshold (`threshold` bytes, when set) is met.
inline bool TerminalSettled(int waiting, int inBuffer, int threshold) {
  return waiting == 0 || (threshold >= 1 && inBuffer < threshold);
}

}  // namespace kv6240::test
