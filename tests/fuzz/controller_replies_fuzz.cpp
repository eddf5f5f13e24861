// SPDX-License-Identifier: MIT
// The whole tool taking any bytes from its device: the real controller,
// window (offscreen) and serial component, with a pseudo-terminal as COM1.
// Input: byte 0 chooses the request (single read, address query, address
// change or parameter write; for the single read also the data length);
// byte 1 the length of the start-address text that follows; the rest is
// written at the device side, as the sensor's reply.
//
// After every serial event the handler's rules are checked: the count goes
// up by one, the received text is well formed and holds at least the
// threshold's bytes, the boxes hold what the decoding of those bytes gives,
// no message was shown and the indicator is green.

#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/controller/controller_fixture.h"
#include "tests/fuzz/fuzz_check.h"
#include "protocol/hex_text.h"
#include "tests/support/reply_model.h"
#include "protocol/request_frame.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

struct Rig {
  Rig() {
    FUZZ_CHECK(queue.isOpen());
    fixture.load();
    FUZZ_CHECK(fixture.comm.PortOpen());
    QObject::connect(&fixture.comm, &SerialComm::OnComm, [this] { checkEvent(); });
    takeModel();
  }

  // The audit's model of the boxes, taken from the window.
  void takeModel() {
    model.take(fixture.window);
    count = fixture.controller->state().RecvCount;
  }

  void checkEvent() {
    const FrmMain& w = fixture.window;
    const auto& state = fixture.controller->state();
    FUZZ_CHECK(state.RecvCount == count + 1);
    count = state.RecvCount;
    FUZZ_CHECK(w.lblErrCounter->text() == QString::number(count));
    FUZZ_CHECK(fixture.comm.CommEvent() == SerialComm::kEventReceive);

    const QString text = w.txtState->toPlainText();
    FUZZ_CHECK(text.size() % 3 == 0);
    const auto bytes = BytesOfReceivedText(text);
    FUZZ_CHECK(text == Latin1(ReceivedText(bytes)));
    FUZZ_CHECK(static_cast<std::int16_t>(bytes.size()) >= fixture.comm.RThreshold());

    model.apply(bytes, state.PendingKind, w.txtStartID->text());
    for (int slot = 0; slot < 8; ++slot) {
      FUZZ_CHECK(w.txtValue[slot]->text() == model.values[static_cast<std::size_t>(slot)]);
    }
    FUZZ_CHECK(w.txtSetID[0]->text() == model.oldAddress);
    if (state.PendingKind == KindAddressChange || state.PendingKind == KindDeviceAddress) {
      FUZZ_CHECK(w.txtStationID->text() == model.oldAddress);
    }
    FUZZ_CHECK(w.frontImage() == w.imgConnected);
    FUZZ_CHECK(fixture.boxes.shown.size() == boxesBefore);
  }

  ControllerFixture fixture;
  TerminalQueue queue{fixture.com1.path()};  // opened before the tool opens the terminal exclusively
  BoxModel model;
  std::int32_t count = 0;
  std::size_t boxesBefore = 0;
};

Rig* rig = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(*argc, *argv);
  rig = new Rig;  // lives as long as the process
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  ControllerFixture& f = rig->fixture;
  const std::size_t textLength = std::min<std::size_t>(data[1], size - 2);
  const QString startText = QString::fromUtf8(reinterpret_cast<const char*>(data + 2),
                                              static_cast<qsizetype>(textLength));

  // The other inputs are good ones, so that every request goes out; the
  // start-address box holds the fuzzed text whatever the request.
  f.window.txtStationID->setText(QStringLiteral("1"));
  f.window.txtFunID->setText(QStringLiteral("3"));
  f.window.txtDataLength->setText(QString::number((data[0] >> 2) % 9));
  f.window.txtSetID[0]->setText(QStringLiteral("1"));
  f.window.txtSetID[1]->setText(QStringLiteral("2"));
  f.window.txtValue[4]->setText(QStringLiteral("-12"));
  f.window.txtStartID->setText(startText);
  rig->takeModel();
  f.boxes.shown.clear();
  switch (data[0] % 4) {
    case 0: f.controller->comDoOnce_Click(); break;
    case 1: f.controller->cmdReadAdd_Click(); break;
    case 2: f.controller->cmdChangeID_Click(); break;
    default: f.controller->cmdSet_Click(2); break;
  }
  // Only the single read checks the start address; a text that is not a
  // number stops it with its message, and nothing is sent.
  rig->boxesBefore = f.boxes.shown.size();
  FUZZ_CHECK(rig->boxesBefore <= 1);
  f.com1.drain();

  const std::int32_t eventsBefore = f.controller->state().RecvCount;
  const std::size_t replyAt = 2 + textLength;
  std::size_t done = 0;
  while (replyAt + done < size) {
    const ssize_t n = ::write(f.com1.deviceFd(), data + replyAt + done, size - replyAt - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    QCoreApplication::processEvents();
  }
  // The bytes reach the terminal a moment after the write: first wait (up
  // to 50 ms) until the tool has seen some of them, then until, for a few
  // checks, the terminal has held nothing for it, or only the start of a
  // reply that the serial component leaves there until the threshold is met.
  bool seen = done == 0;
  for (int quiet = 0, i = 0; quiet < 3 && i < 2000; ++i) {
    QCoreApplication::processEvents();
    const int waiting = rig->queue.waiting();
    seen = seen || waiting > 0 || f.comm.InBufferCount() > 0 ||
           f.controller->state().RecvCount != eventsBefore || i >= 250;
    quiet = seen && TerminalSettled(waiting, f.comm.InBufferCount(), f.comm.RThreshold()) ? quiet + 1 : 0;
    QThread::usleep(200);
  }
  QCoreApplication::processEvents();
  FUZZ_CHECK(f.comm.PortOpen());
  FUZZ_CHECK(f.comm.InBufferCount() < std::max<std::int16_t>(f.comm.RThreshold(), 1));
  return 0;
}
