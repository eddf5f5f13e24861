// SPDX-License-Identifier: MIT
#include "cli/mqtt_settings.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtGlobal>

#include "cli/mqtt_credentials.h"

namespace kv6240::cli {

std::optional<std::string> CaFileProblem(const std::string& path) {
  const QString name = QString::fromStdString(path);
  const QFileInfo info(name);
  if (!info.exists()) return "--mqtt-ca " + path + ": no such file";
  if (info.isDir()) {
    return "--mqtt-ca " + path + " is a folder; name the CA's certificate file (PEM) in it";
  }
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "cannot read --mqtt-ca " + path + ": " + file.errorString().toStdString();
  // A CA file is small; a few megabytes hold every CA there is.
  const QByteArray text = file.read(8 * 1024 * 1024);
  BIO* bio = BIO_new_mem_buf(text.constData(), static_cast<int>(text.size()));
  X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  const bool found = certificate != nullptr;
  X509_free(certificate);
  BIO_free(bio);
  if (!found) return "--mqtt-ca " + path + " holds no certificate (a PEM file, -----BEGIN CERTIFICATE-----)";
  return std::nullopt;
}

bool MqttSettingsOf(const Options& options, MqttSettings& settings, std::string& problem) {
  const LoadedCredentials loaded = LoadMqttCredentials(options.mqttCredentials);
  if (!loaded.ok) {
    problem = loaded.error;
    return false;
  }
  if (!options.mqttCa.empty()) {
    if (std::optional<std::string> ca = CaFileProblem(options.mqttCa)) {
      problem = *ca;
      return false;
    }
  }
  const std::string host = QSysInfo::machineHostName().toStdString();
  const std::string unitLine = qEnvironmentVariable(kLineVariable).toStdString();
  const std::string line = unitLine.empty() ? PortTopicLevel(options.port) : unitLine;
  settings.broker = *options.mqtt;
  if (!options.topicPrefix.empty()) {
    settings.topicPrefix = options.topicPrefix;
  } else if (!unitLine.empty()) {
    settings.topicPrefix = "kv6240/" + TopicLevel(unitLine);
  } else {
    settings.topicPrefix = DefaultTopicPrefix(host, options.port);
  }
  settings.clientId = options.mqttClientId.empty() ? DefaultClientId(host, line) : options.mqttClientId;
  settings.protocol = options.mqttV311 ? MqttProtocol::V311 : MqttProtocol::V5;
  settings.credentials = loaded.credentials;
  settings.caFile = options.mqttCa;
  settings.queueCapacity = static_cast<std::size_t>(options.mqttQueue);
  settings.retainReadings = options.mqttRetain;
  settings.keepAliveSeconds = options.mqttKeepAliveSeconds;
  return true;
}

}  // namespace kv6240::cli
