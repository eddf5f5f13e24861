// SPDX-License-Identifier: MIT
#pragma once
// The broker's user name and password, which never stand on the command
// line (every user of the machine may read process lists): from the file
// --mqtt-credentials names, or else from KV6240_MQTT_USERNAME and
// KV6240_MQTT_PASSWORD.
//
// The file is refused when its group or others may read or write it, as
// ssh refuses a private key: a password others can read is known. The
// check uses Qt's file permissions so that it builds everywhere; on Windows
// they show only the read-only flag, so the file's ACL is the user's care
// there.

#include <optional>
#include <string>

#include "cli/mqtt_options.h"

namespace kv6240::cli {

inline constexpr const char* kMqttUsernameVariable = "KV6240_MQTT_USERNAME";
inline constexpr const char* kMqttPasswordVariable = "KV6240_MQTT_PASSWORD";

struct LoadedCredentials {
  bool ok = false;
  std::optional<MqttCredentials> credentials;  // nothing: connect without
  std::string error;                           // one line, when not ok
};

// `file` empty: the environment, or no credentials when neither variable
// is set.
LoadedCredentials LoadMqttCredentials(const std::string& file);

}  // namespace kv6240::cli
