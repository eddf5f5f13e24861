// SPDX-License-Identifier: MIT
#pragma once
// RS-485 direction control by the kernel: on a port whose driver supports
// it, the transmitter is enabled (RTS on) while bytes go out and released
// after, so that a plain RS-485 adapter needs no direction logic of its own.

#include <QString>
#include <QtGlobal>

namespace kv6240 {

// Turns the mode on for the open port `handle` (a file descriptor). False
// when the port or the system does not support it; `error` then says why.
bool EnableRs485(qintptr handle, QString& error);

}  // namespace kv6240
