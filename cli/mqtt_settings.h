// SPDX-License-Identifier: MIT
#pragma once
// The publisher's settings from the command line and the machine: the
// credentials (cli/mqtt_credentials.h), the CA file, and the default topic
// prefix from the host's name and the port.

#include <string>

#include "cli/arguments.h"
#include "cli/mqtt_publisher.h"

namespace kv6240::cli {

// False, with the reason in `problem`, when the credentials or the CA file
// cannot be used; nothing has been opened then.
bool MqttSettingsOf(const Options& options, MqttSettings& settings, std::string& problem);

}  // namespace kv6240::cli
