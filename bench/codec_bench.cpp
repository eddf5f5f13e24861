// SPDX-License-Identifier: MIT
// The codec on its own: checksum, builders, block-read decoding and the
// received text of a full 8-register reply.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "protocol/crc16.h"
#include "protocol/hex_text.h"
#include "protocol/reply_decoder.h"
#include "protocol/request_frame.h"

namespace {

using namespace kv6240;

// Times the codec's steps in separate loops, so that a change in one shows by itself. The builders
// work from fixed arguments, while decoding and text share this constant reply: three leading
// bytes, the last of which, 0x10, announces 16 data bytes, then two checksum bytes, 21 in all.
// Results go through DoNotOptimize, without which the compiler could drop the work being timed.
constexpr std::array<std::uint8_t, 21> kFullReply = {
    0x01, 0x03, 0x10, 0x2A, 0xF8, 0x08, 0x00, 0x13, 0x88, 0x27, 0x10,
    0xFC, 0x18, 0x00, 0x04, 0x0F, 0xFF, 0xFF, 0xFF, 0xE5, 0xC1};

// Sealing a request: the checksum over its first six bytes.
void BM_Crc16(benchmark::State& state) {
  // The last two bytes are room for the checksum, which is written in place; the frame outlives
  // the loop so that the result can be checked outside the timing.
  std::array<std::uint8_t, 8> frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00};
  for (auto _ : state) {
    SealCrc16(frame);
    benchmark::DoNotOptimize(frame);
  }
  // 01 03 00 00 00 08 is sealed with 44 0C.
  if (frame[6] != 0x44 || frame[7] != 0x0C) state.SkipWithError("SealCrc16 gave the wrong checksum");
}
BENCHMARK(BM_Crc16);

void BM_BuildBlockRead(benchmark::State& state) {
  std::uint8_t address = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildBlockRead(address, 3, 0, 8));
    // Makes the compiler treat memory as read and changed here, so writes cannot be put off or
    // merged across passes.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildBlockRead);

void BM_BuildParameterWrite(benchmark::State& state) {
  float value = 5000.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildParameterWrite(0, value));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildParameterWrite);

void BM_BuildAddressChange(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(BuildAddressChange(1, 2));
  }
}
BENCHMARK(BM_BuildAddressChange);

void BM_DecodeBlockRead(benchmark::State& state) {
  for (auto _ : state) {
    // SlotOffset is called inside the loop, so its cost is part of this figure.
    auto registers = DecodeBlockRead(kFullReply, SlotOffset("0"));
    benchmark::DoNotOptimize(registers.data());
  }
}
BENCHMARK(BM_DecodeBlockRead);

void BM_ReceivedText21(benchmark::State& state) {
  for (auto _ : state) {
    auto text = ReceivedText(kFullReply);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ReceivedText21);

}  // namespace

BENCHMARK_MAIN();
