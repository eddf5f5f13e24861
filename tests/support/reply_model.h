// SPDX-License-Identifier: MIT
#pragma once
// What the reply handler's rules let a checker expect after a serial event:
// the bytes behind the received text, the boxes as the decoding of every
// reply so far leaves them, and how many bytes the terminal still holds for
// the tool. Header-only and without Qt Test (the fuzz targets build it too);
// for the checks that run the real controller over a pseudo-terminal.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QLineEdit>
#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "window/frm_main.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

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

  // The received bytes decoded by the kind the request left: a block read
  // fills the slots from the start address the box holds now, an address
  // reply sets both address boxes; any other kind changes nothing.
  void apply(std::span<const std::uint8_t> bytes, std::int16_t pendingKind, const QString& startText) {
    switch (pendingKind) {
      case KindBlockRead:
        for (const auto& reg : DecodeBlockRead(bytes, SlotOffset(startText.toStdString()))) {
          if (reg.text && reg.slot >= 0 && reg.slot <= 7) values[static_cast<std::size_t>(reg.slot)] = Latin1(*reg.text);
        }
        break;
      case KindAddressChange:
      case KindDeviceAddress:
        if (const auto address = ReplyAddress(bytes, pendingKind)) {
          oldAddress = Latin1(*address);
          station = oldAddress;
        }
        break;
      default:
        break;
    }
  }

  std::array<QString, 8> values;
  QString oldAddress;
  QString station;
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
