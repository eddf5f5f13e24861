// SPDX-License-Identifier: MIT
#pragma once
// What the monitor publishes besides its readings, version 1 of the data
// contract (docs/schemas/): every message is a JSON object whose "version"
// says which, and a consumer that finds another version knows it may not
// read it as before.
//
//   <prefix>/<address>/reading  each poll (cli/output.h, MonitorJsonLine)
//   <prefix>/<address>/status   retained: online, or why the sensor is not
//   <prefix>/info               retained: the tool, the interval, the
//                               addresses, each reading's unit and range
//   <prefix>/stats              retained, every --stats-interval: the counts
//   <prefix>/status             retained: online / offline (the last will),
//                               plain text as before
//
// With --ha-discovery, Home Assistant's MQTT discovery configurations: one
// device per sensor, one sensor entity per reading.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/cli_error.h"
#include "cli/output.h"

namespace kv6240::cli {

inline constexpr int kContractVersion = 1;

std::string SensorStatusTopic(std::string_view prefix, std::uint8_t address);
std::string InfoTopic(std::string_view prefix);
std::string StatsTopic(std::string_view prefix);

// {"version":1,"address":2,"state":"online"}, or with "state":"offline",
// "reason" (the cause's name, or "stopped") and "detail".
std::string SensorStatusJson(std::uint8_t address, Cause cause, const std::string& detail);
std::string SensorStoppedJson(std::uint8_t address);

struct InfoFacts {
  std::string toolVersion;
  int intervalMs = 0;
  std::vector<std::uint8_t> addresses;
};
std::string InfoJson(const InfoFacts& facts);

struct StatsFacts {
  std::string time;
  std::uint64_t uptimeSeconds = 0;
  const PollStats* polls = nullptr;
  bool mqtt = false;
  std::uint64_t delivered = 0;
  std::uint64_t dropped = 0;
  std::size_t queued = 0;
  int reconnects = 0;
};
std::string StatsJson(const StatsFacts& facts);

// One Home Assistant discovery message.
struct DiscoveryMessage {
  std::string topic;
  std::string payload;
};

// The configurations for the sensors at `addresses` below the topic prefix,
// under the discovery prefix (default "homeassistant").
std::vector<DiscoveryMessage> HaDiscoveryMessages(std::string_view discoveryPrefix, std::string_view topicPrefix,
                                                  const std::vector<std::uint8_t>& addresses,
                                                  const std::string& toolVersion);

// Where Home Assistant announces itself: "<discovery prefix>/status".
std::string HaStatusTopic(std::string_view discoveryPrefix);

}  // namespace kv6240::cli
