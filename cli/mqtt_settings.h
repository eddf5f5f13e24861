// SPDX-License-Identifier: MIT
#pragma once
// The publisher's settings from the command line and the machine: the
// credentials (cli/mqtt_credentials.h), the CA file, the client id and the
// default topic prefix.
//
// The line's name is the unit's instance name when systemd runs the monitor
// (the unit sets KV6240_LINE=%i), else the port as a topic level. The
// default prefix is kv6240/<line> from the unit, kv6240/<host>/<port>
// otherwise; --topic-prefix site/area/line is the rule for a plant.

#include <string>

#include "cli/arguments.h"
#include "cli/mqtt_publisher.h"

namespace kv6240::cli {

inline constexpr const char* kLineVariable = "KV6240_LINE";

// False, with the reason in `problem`, when the credentials or the CA file
// cannot be used; nothing has been opened then.
bool MqttSettingsOf(const Options& options, MqttSettings& settings, std::string& problem);

// Why a CA file cannot serve (a folder, unreadable, no PEM certificate in
// it); nothing when it can.
std::optional<std::string> CaFileProblem(const std::string& path);

}  // namespace kv6240::cli
