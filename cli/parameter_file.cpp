// SPDX-License-Identifier: MIT
#include "cli/parameter_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>


namespace kv6240::cli {

namespace {

FileCheck Fault(std::string message) {
  FileCheck check;
  check.message = std::move(message);
  return check;
}

}  // namespace

FileCheck CheckParameterFile(const QByteArray& content) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(content, &error);
  if (error.error != QJsonParseError::NoError) {
    return Fault("not JSON: " + error.errorString().toStdString() + " at offset " + std::to_string(error.offset));
  }
  if (!document.isObject()) return Fault("not a JSON object");
  const QJsonValue parametersValue = document.object().value(QStringLiteral("parameters"));
  if (!parametersValue.isObject()) return Fault("no \"parameters\" object");
  const QJsonObject parameters = parametersValue.toObject();

  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    if (FindSettable(it.key().toStdString()) == nullptr) {
      return Fault("unknown parameter \"" + it.key().toStdString() + "\"; settable are " + SettableNames());
    }
  }
  FileCheck check;
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    const Parameter& p = *kSettableParameters[i];
    const QJsonValue value = parameters.value(QString::fromLatin1(p.key));
    if (value.isUndefined()) return Fault(std::string("parameter \"") + p.key + "\" is missing");
    if (!value.isDouble()) return Fault(std::string("parameter \"") + p.key + "\" is not a number");
    check.parameters.values[i] = CheckValue(p, value.toDouble());
    if (!check.parameters.values[i].ok) return Fault(check.parameters.values[i].message);
  }
  check.ok = true;
  return check;
}

QByteArray ParameterFileText(std::uint8_t address, const Reading& reading) {
  QJsonObject parameters;
  for (const Parameter* p : kSettableParameters) {
    parameters.insert(QString::fromLatin1(p->key),
                      RealValue(*p, reading.registers[static_cast<std::size_t>(p->slot)]));
  }
  QJsonObject root;
  root.insert(QStringLiteral("device"), QStringLiteral("kv6240"));
  root.insert(QStringLiteral("address"), address);
  root.insert(QStringLiteral("parameters"), parameters);
  return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

}  // namespace kv6240::cli
