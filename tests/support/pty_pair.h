// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal pair for tests: the tool opens the terminal side by its
// path (as it would a serial device), and the test plays the device on the
// controlling side, writing replies and reading what the tool sent.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kv6240::test {

class PtyPair {
 public:
  // Opens a new pair; the terminal side is left closed for the tool to open.
  // Throws std::runtime_error when no pair can be had.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  // The terminal side's path, e.g. /dev/pts/7.
  const std::string& path() const { return path_; }
  // The controlling side's descriptor.
  int deviceFd() const { return masterFd_; }

  // Writes bytes at the device side, as the sensor would.
  void write(const std::vector<std::uint8_t>& bytes);
  // Reads what has arrived at the device side, waiting at most `wait` for the
  // first byte and then until `quiet` passes with nothing more.
  std::vector<std::uint8_t> read(std::chrono::milliseconds wait = std::chrono::milliseconds(0),
                                 std::chrono::milliseconds quiet = std::chrono::milliseconds(20));
  // Reads until exactly n bytes arrived or `wait` passed.
  std::vector<std::uint8_t> readExactly(std::size_t n,
                                        std::chrono::milliseconds wait = std::chrono::milliseconds(5000));
  // The bytes the terminal side holds for its reader (the tool) that no one
  // has read yet: what the driver still holds. -1 when it cannot be told.
  int waitingAtTerminal() const;
  // Waits until the terminal side holds exactly n bytes for its reader, at
  // most `wait`; whether it does.
  bool waitUntilTerminalHolds(int n, std::chrono::milliseconds wait) const;
  // Drops what waits at the device side.
  void drain();
  // Closes the device side: the terminal side then sees a hang-up, as when a
  // USB adapter is pulled out.
  void closeDevice();

 private:
  int masterFd_ = -1;
  int keepFd_ = -1;  // holds the terminal open so the device side can be written before the tool opens it
  std::string path_;
};

// Parses "01 03 0A" into bytes.
std::vector<std::uint8_t> Hex(const std::string& text);
// Bytes as "01 03 0A".
std::string ToHex(const std::vector<std::uint8_t>& bytes);

}  // namespace kv6240::test
