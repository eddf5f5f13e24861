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
#include "cli/mqtt_options.h"

namespace kv6240::cli {

// Turns the parsed options into the publisher's settings and stops at the first problem: the
// credentials, then the CA file, then the topic prefix. CaFileProblem returns its reason as a
// text, which MqttSettingsOf passes on in `problem`. `settings` is written only after these checks
// have passed, so a false return leaves it as it was.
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
  // The BIO reads the bytes in place, so `text` must outlive it.
  BIO* bio = BIO_new_mem_buf(text.constData(), static_cast<int>(text.size()));
  // The first certificate decides; later ones in a bundle are not parsed here.
  X509* certificate = bio != nullptr ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
  const bool found = certificate != nullptr;
  // Both free functions take null, so the failure paths need no branch of their own.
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
  // An unset variable reads as empty, so both cases fall back to the port. The default client id
  // is built from this too.
  const std::string line = unitLine.empty() ? PortTopicLevel(options.port) : unitLine;
  // Every topic is checked against MQTT's rules before anything opens; a
  // part that breaks them is named.
  TopicPrefixResult prefix;
  // An explicit --topic-prefix wins over the unit's line name.
  if (options.topicPrefix.empty() && !unitLine.empty()) {
    prefix.prefix = "kv6240/" + TopicLevel(unitLine);
    if (const std::optional<std::string> fault = TopicTextProblem(TopicLevel(unitLine))) {
      // Replacing the whole result also empties prefix.prefix, which the test below takes as
      // failure.
      prefix = {{}, std::string(kLineVariable) + " " + *fault + ", so it cannot stand in the default topic prefix; "
                    "give one with --topic-prefix"};
    }
  } else {
    prefix = TopicPrefixFor(options.topicPrefix, host, options.port);
  }
  if (prefix.prefix.empty()) {
    problem = prefix.error;
    return false;
  }
  // options.mqtt must hold a broker by now; it is not tested here.
  settings.broker = *options.mqtt;
  settings.topicPrefix = std::move(prefix.prefix);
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
