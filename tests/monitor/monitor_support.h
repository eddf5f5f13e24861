// SPDX-License-Identifier: MIT
#pragma once
// What the monitor's tests share: frames written as hex, sealed with their
// checksum, and the requests the tool sends.

#include <QByteArray>
#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <span>

#include "line/line_events.h"

#include "protocol/request_frame.h"
#include "tests/support/checksums.h"

namespace kv6240::test {

inline QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The bytes with their checksum appended, low-order byte first.
inline QByteArray Sealed(const char* hex) {
  const QByteArray bytes = Hex(hex);
  const std::vector<std::uint8_t> frame =
      WithCrc({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())});
  return QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
}

inline QByteArray BytesOf(const Request& request) {
  return QByteArray(reinterpret_cast<const char*>(request.frame.data()),
                    static_cast<qsizetype>(request.frame.size()));
}

// The eight registers of a read from address 1: smoke 100, DA output 2048,
// range 5000, scale 1.0000, offset -1000, gain 4, DA maximum 4095, DA
// minimum 400.
inline constexpr const char* kEightRegisters = "01 03 10 0064 0800 1388 2710 FC18 0004 0FFF 0190";

// Whether anything listens to the line's events. QObject keeps the check
// protected; a member pointer taken through a class derived from it is
// allowed to reach it on any object.
struct SignalPeek : QObject {
  static bool connected(const QObject& object, const QMetaMethod& signal) {
    return (object.*(&SignalPeek::isSignalConnected))(signal);
  }
};

inline bool ObservesTheLine(const LineEvents& events) {
  return SignalPeek::connected(events, QMetaMethod::fromSignal(&LineEvents::requestSent)) ||
         SignalPeek::connected(events, QMetaMethod::fromSignal(&LineEvents::requestEnded)) ||
         SignalPeek::connected(events, QMetaMethod::fromSignal(&LineEvents::strayBytes));
}

}  // namespace kv6240::test
