// SPDX-License-Identifier: MIT
// The controller taking any bytes from its device: the real controller and
// window (offscreen) over a scripted port and a clock moved by hand, so that
// every input runs the same way each time.
// Input: byte 0 chooses the request (single read, address query, address
// change or parameter write; for the single read also the data length) and
// how the reply comes (bit 7: in two pieces; bit 6: with a silence of a
// reply's length between them); byte 1 the length of the start-address text
// that follows; the rest arrives at the port, as the sensor's reply.
//
// Once the request is over the handler's rules are checked (LineAudit): the
// verdict is the one the bytes give, the received text holds every byte,
// only a verified reply changes the boxes and counts; the request ends
// exactly once, nothing else is written, and no message is shown.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "tests/fuzz/fuzz_check.h"
#include "tests/support/reply_model.h"
#include "tests/support/tool_rig.h"

using namespace kv6240;
using namespace kv6240::test;

namespace {

struct Rig {
  Rig() {
    tool.load();
    FUZZ_CHECK(tool.port.PortOpen());
  }
  ToolRig<ScriptedLine> tool;
  LineAudit audit{tool.window, *tool.controller};
};

Rig* rig = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* app = new QApplication(*argc, *argv);
  rig = new Rig;
  // Both go at exit, before the statics that Qt made while the window was
  // built (the font caches kept per thread): the application then empties
  // them. Left to the statics' own order, it can come after them, and what
  // they held is lost; that order changes with the libraries loaded.
  std::atexit([] {
    delete rig;
    rig = nullptr;
    delete app;
    app = nullptr;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  auto& f = rig->tool;
  LineAudit& audit = rig->audit;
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
  audit.resync();
  f.boxes.shown.clear();
  const std::size_t writtenBefore = f.port.written.size();
  const int endedBefore = audit.ended;
  switch (data[0] % 4) {
    case 0: f.controller->comDoOnce_Click(); break;
    case 1: f.controller->cmdReadAdd_Click(); break;
    case 2: f.controller->cmdChangeID_Click(); break;
    default: f.controller->cmdSet_Click(2); break;
  }
  // Only the single read checks the start address; a text that is not a
  // number stops it with its message, and nothing is sent.
  const bool sent = f.port.written.size() == writtenBefore + 1;
  FUZZ_CHECK(sent == f.boxes.shown.empty());
  FUZZ_CHECK(sent == f.controller->lineBusy());

  const QByteArray reply(reinterpret_cast<const char*>(data + 2 + textLength),
                         static_cast<qsizetype>(size - 2 - textLength));
  const qsizetype split = (data[0] & 0x80) != 0 ? reply.size() / 2 : reply.size();
  f.port.arrive(reply.left(split));
  f.clock.advance((data[0] & 0x40) != 0 ? 25 : 1);
  f.port.arrive(reply.mid(split));
  FUZZ_CHECK(f.endOutstanding());

  if (!audit.failure.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(audit.failure));
  FUZZ_CHECK(audit.failure.isEmpty());
  FUZZ_CHECK(audit.ended == endedBefore + (sent ? 1 : 0));
  FUZZ_CHECK(f.port.written.size() == writtenBefore + (sent ? 1 : 0));
  FUZZ_CHECK(f.boxes.shown.size() == (sent ? 0u : 1u));
  FUZZ_CHECK(f.port.PortOpen());
  return 0;
}
