// SPDX-License-Identifier: MIT
#include "cli/parameter_file.h"

#include <map>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <set>
#include <vector>


namespace kv6240::cli {

namespace {

FileCheck Fault(std::string message) {
  FileCheck check;
  check.message = std::move(message);
  return check;
}

// The first key that stands twice in one object of the JSON text, which
// QJsonDocument takes without a word (the last one wins), so a file could
// hold a value nobody sees. The text has parsed already.
std::optional<QString> RepeatedKey(const QByteArray& text) {
  struct Level {
    bool object;
    bool keyNext;
    std::set<QString> keys;
  };
  std::vector<Level> levels;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const qsizetype start = i;
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      if (levels.empty() || !levels.back().object || !levels.back().keyNext) continue;
      levels.back().keyNext = false;
      // Decoded, so that "a" and "\u0061" are the same key.
      const QByteArray literal = "[" + text.mid(start, i - start + 1) + "]";
      const QString key = QJsonDocument::fromJson(literal).array().at(0).toString();
      if (!levels.back().keys.insert(key).second) return key;
    } else if (c == '{' || c == '[') {
      levels.push_back({c == '{', c == '{', {}});
    } else if ((c == '}' || c == ']') && !levels.empty()) {
      levels.pop_back();
    } else if (c == ',' && !levels.empty() && levels.back().object) {
      levels.back().keyNext = true;
    }
  }
  return std::nullopt;
}

std::string Quoted(const QString& key) { return "\"" + key.toStdString() + "\""; }


}  // namespace

FileCheck CheckParameterFile(const QByteArray& content) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(content, &error);
  if (error.error != QJsonParseError::NoError) {
    return Fault("not JSON: " + error.errorString().toStdString() + " at offset " + std::to_string(error.offset));
  }
  if (!document.isObject()) return Fault("not a JSON object");
  if (const std::optional<QString> key = RepeatedKey(content)) return Fault("the key " + Quoted(*key) + " stands twice");
  const QJsonObject root = document.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() != QLatin1String("device") && it.key() != QLatin1String("address") &&
        it.key() != QLatin1String("parameters")) {
      return Fault("unknown key " + Quoted(it.key()) + "; a parameter file holds device, address and parameters");
    }
  }
  const QJsonValue parametersValue = root.value(QStringLiteral("parameters"));
  if (!parametersValue.isObject()) return Fault("no \"parameters\" object");
  const QJsonObject parameters = parametersValue.toObject();

  // A file saved by an earlier version names them with hyphens.
  std::map<const Parameter*, QJsonValue> given;
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    const Parameter* p = FindSettable(it.key().toStdString());
    if (p == nullptr) return Fault("unknown parameter " + Quoted(it.key()) + "; settable are " + SettableNames());
    if (!given.emplace(p, it.value()).second) return Fault(std::string("parameter \"") + p->key + "\" stands twice");
  }
  FileCheck check;
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    const Parameter& p = *kSettableParameters[i];
    const auto found = given.find(&p);
    const QJsonValue value = found == given.end() ? QJsonValue(QJsonValue::Undefined) : found->second;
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
