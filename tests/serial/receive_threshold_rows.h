// SPDX-License-Identifier: MIT
#pragma once
// The receive threshold as both transports keep it, a local port and a TCP
// device server: the rows each transport's test runs.

#include <QByteArray>
#include <QList>
#include <QTest>

namespace kv6240::test {

inline const QByteArray kAddressReply = QByteArray::fromHex("FA 03 02 00 01 5D");
inline const QByteArray kBlockReply =
    QByteArray::fromHex("01 03 10 00 64 00 0A 03 E8 00 01 00 00 00 10 0F A0 00 00 9A 3B");

// A reply sent a byte at a time, with the count that something (events,
// wake-ups) should have reached after each byte: nothing until the last.
struct ByteByByte {
  QByteArrayList pieces;
  QList<int> noneThenOne;
  explicit ByteByByte(const QByteArray& reply) {
    for (qsizetype i = 0; i < reply.size(); ++i) {
      pieces << reply.mid(i, 1);
      noneThenOne << (i + 1 == reply.size() ? 1 : 0);
    }
  }
};

// Columns threshold, pieces and eventsAfterPiece: bytes arrive in the given
// pieces, and eventsAfterPiece gives the number of receive events seen once
// each piece has arrived.
inline void AddReceiveThresholdRows() {
  QTest::addColumn<int>("threshold");
  QTest::addColumn<QByteArrayList>("pieces");
  QTest::addColumn<QList<int>>("eventsAfterPiece");

  const auto bytes = [](const char* hex) { return QByteArray::fromHex(hex); };
  const ByteByByte address(kAddressReply);
  const ByteByByte block(kBlockReply);

  QTest::newRow("threshold 1: 01") << 1 << QByteArrayList{bytes("01")} << QList<int>{1};
  QTest::newRow("threshold 1: 01 | 03 | 10, an event for each")
      << 1 << QByteArrayList{bytes("01"), bytes("03"), bytes("10")} << QList<int>{1, 2, 3};
  QTest::newRow("threshold 6: FA 03 02 00 01 5D in one piece")
      << 6 << QByteArrayList{kAddressReply} << QList<int>{1};
  QTest::newRow("threshold 6: FA | 03 02 | 00 01 5D")
      << 6 << QByteArrayList{kAddressReply.left(1), kAddressReply.mid(1, 2), kAddressReply.mid(3)}
      << QList<int>{0, 0, 1};
  QTest::newRow("threshold 6: byte by byte") << 6 << address.pieces << address.noneThenOne;
  QTest::newRow("threshold 6: 4 bytes | 4 bytes, passing 6 without hitting it")
      << 6 << QByteArrayList{bytes("FA 03 02 00"), bytes("01 5D 11 22")} << QList<int>{0, 1};
  QTest::newRow("threshold 21: block reply in one piece") << 21 << QByteArrayList{kBlockReply} << QList<int>{1};
  QTest::newRow("threshold 21: block reply as 3 | 8 | 10")
      << 21 << QByteArrayList{kBlockReply.left(3), kBlockReply.mid(3, 8), kBlockReply.mid(11)}
      << QList<int>{0, 0, 1};
  QTest::newRow("threshold 21: block reply byte by byte") << 21 << block.pieces << block.noneThenOne;
}

}  // namespace kv6240::test
