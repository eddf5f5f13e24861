// SPDX-License-Identifier: MIT
#include "cli/mqtt_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "cli/mqtt_credentials.h"
#include "cli/mqtt_options.h"

namespace kv6240::cli {

bool MqttSettingsOf(const Options& options, MqttSettings& settings, std::string& problem) {
  const LoadedCredentials loaded = LoadMqttCredentials(options.mqttCredentials);
  if (!loaded.ok) {
    problem = loaded.error;
    return false;
  }
  if (!options.mqttCa.empty()) {
    QFile ca(QString::fromStdString(options.mqttCa));
    if (!QFileInfo(ca).isFile() || !ca.open(QIODevice::ReadOnly)) {
      problem = "cannot read --mqtt-ca " + options.mqttCa +
                (ca.exists() ? ": " + ca.errorString().toStdString() : ": no such file");
      return false;
    }
  }
  TopicPrefixResult prefix =
      TopicPrefixFor(options.topicPrefix, QSysInfo::machineHostName().toStdString(), options.port);
  if (prefix.prefix.empty()) {
    problem = prefix.error;
    return false;
  }
  settings.broker = *options.mqtt;
  settings.topicPrefix = std::move(prefix.prefix);
  settings.credentials = loaded.credentials;
  settings.caFile = options.mqttCa;
  settings.queueCapacity = static_cast<std::size_t>(options.mqttQueue);
  return true;
}

}  // namespace kv6240::cli
