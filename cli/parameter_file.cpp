// SPDX-License-Identifier: MIT
#include "cli/parameter_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "cli/record.h"

namespace kv6240::cli {

namespace {

FileCheck Fault(std::string message) {
  FileCheck check;
  check.message = std::move(message);
  return check;
}

// What a scan of the JSON text finds that QJsonDocument does not tell: the
// first key that stands twice in one object (QJsonDocument keeps the last
// without a word, so a file could hold a value nobody sees), and each
// number as it is written, by the keys it stands under ("parameters/scale"),
// since QJsonDocument also takes "5000." and ".5" and gives only a double.
// The text has parsed already.
struct TextScan {
  std::optional<QString> repeatedKey;
  std::map<QString, QByteArray> numbers;

  QByteArray number(const QString& path) const {
    const auto it = numbers.find(path);
    return it == numbers.end() ? QByteArray() : it->second;
  }
};

// A string literal of the text, from its opening quote, decoded so that "a"
// and "\u0061" are the same key; `i` ends on its closing quote.
QString StringAt(const QByteArray& text, qsizetype& i) {
  const qsizetype start = i;
  for (++i; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] == '\\') ++i;
  }
  const QByteArray literal = "[" + text.mid(start, i - start + 1) + "]";
  return QJsonDocument::fromJson(literal).array().at(0).toString();
}

TextScan ScanText(const QByteArray& text) {
  struct Level {
    bool object;
    bool keyNext;
    QString key;  // the last key read in an object
    std::set<QString> keys;
  };
  TextScan scan;
  std::vector<Level> levels;
  auto path = [&levels] {
    QStringList keys;
    for (const Level& level : levels) {
      if (!level.object) return QString();
      keys << level.key;
    }
    return keys.join(QLatin1Char('/'));
  };
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      const QString literal = StringAt(text, i);
      if (levels.empty() || !levels.back().object || !levels.back().keyNext) continue;
      levels.back().keyNext = false;
      levels.back().key = literal;
      if (!levels.back().keys.insert(literal).second && !scan.repeatedKey) scan.repeatedKey = literal;
    } else if (c == '{' || c == '[') {
      levels.push_back({c == '{', c == '{', {}, {}});
    } else if ((c == '}' || c == ']') && !levels.empty()) {
      levels.pop_back();
    } else if (c == ',' && !levels.empty() && levels.back().object) {
      levels.back().keyNext = true;
    } else if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      const qsizetype start = i;
      while (i + 1 < text.size() && !QByteArray(",}] \t\r\n").contains(text[i + 1])) ++i;
      if (!levels.empty() && levels.back().object) scan.numbers[path()] = text.mid(start, i - start + 1);
    }
  }
  return scan;
}

// A number as JSON writes it, -?(0|[1-9][0-9]*)(\.[0-9]+)?, with no
// exponent; the digits after the point, or -1 when the text is not one.
int DecimalsOf(const QByteArray& number) {
  qsizetype i = number.startsWith('-') ? 1 : 0;
  const qsizetype wholeStart = i;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
  const qsizetype wholeDigits = i - wholeStart;
  if (wholeDigits == 0 || (wholeDigits > 1 && number[wholeStart] == '0')) return -1;
  if (i == number.size()) return 0;
  if (number[i] != '.') return -1;
  const qsizetype fractionStart = ++i;
  while (i < number.size() && number[i] >= '0' && number[i] <= '9') ++i;
  if (i != number.size() || i == fractionStart) return -1;
  return static_cast<int>(i - fractionStart);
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
  const TextScan scan = ScanText(content);
  if (scan.repeatedKey) return Fault("the key " + Quoted(*scan.repeatedKey) + " stands twice");
  const QJsonObject root = document.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() != QLatin1String("device") && it.key() != QLatin1String("address") &&
        it.key() != QLatin1String("parameters")) {
      return Fault("unknown key " + Quoted(it.key()) + "; a parameter file holds device, address and parameters");
    }
  }
  // Neither is needed to restore, but a file that names another device, or
  // an address no sensor has, is not one that save wrote.
  if (const QJsonValue device = root.value(QStringLiteral("device")); !device.isUndefined()) {
    if (device.toString() != QLatin1String(kDeviceName)) {
      return Fault(std::string("\"device\" is not \"") + kDeviceName + "\"; this is not a file of this sensor");
    }
  }
  if (const QJsonValue address = root.value(QStringLiteral("address")); !address.isUndefined()) {
    const double value = address.toDouble(-1);
    if (!address.isDouble() || DecimalsOf(scan.number(QStringLiteral("address"))) != 0 || value < 1 ||
        value > 255) {
      return Fault("\"address\" is not a whole number from 1 to 255");
    }
  }
  const QJsonValue parametersValue = root.value(QStringLiteral("parameters"));
  if (!parametersValue.isObject()) return Fault("no \"parameters\" object");
  const QJsonObject parameters = parametersValue.toObject();

  // A file saved by an earlier version names them with hyphens.
  std::map<const Parameter*, QString> keyOf;  // the name the file gives it
  for (auto it = parameters.begin(); it != parameters.end(); ++it) {
    const Parameter* p = FindSettable(it.key().toStdString());
    if (p == nullptr) return Fault("unknown parameter " + Quoted(it.key()) + "; settable are " + SettableNames());
    if (!keyOf.emplace(p, it.key()).second) return Fault(std::string("parameter \"") + p->key + "\" stands twice");
  }
  FileCheck check;
  for (std::size_t i = 0; i < kSettableParameters.size(); ++i) {
    const Parameter& p = *kSettableParameters[i];
    const auto key = keyOf.find(&p);
    if (key == keyOf.end()) return Fault(std::string("parameter \"") + p.key + "\" is missing");
    const QJsonValue value = parameters.value(key->second);
    if (!value.isDouble()) return Fault(std::string("parameter \"") + p.key + "\" is not a number");
    // The value as written, not as the double it reads as: the double
    // keeps neither the zero of 5000.0 nor digits past its precision
    // (5000.00000000000001 reads as 5000), and both are decimals range_max
    // does not hold.
    const QByteArray written = scan.number(QStringLiteral("parameters/") + key->second);
    const int decimals = DecimalsOf(written);
    if (decimals < 0) {
      return Fault(std::string("parameter \"") + p.key + "\" is written " + written.toStdString() +
                   "; write it as digits with an optional point and decimals, as 5000 or 1.25");
    }
    if (decimals > p.decimals) {
      return Fault(std::string(p.key) + " " + written.toStdString() +
                   (p.decimals == 0 ? " is not a whole number"
                                    : " has more than " + std::to_string(p.decimals) + " decimals"));
    }
    check.parameters.values[i] = CheckValue(p, value.toDouble());
    if (!check.parameters.values[i].ok) return Fault(check.parameters.values[i].message);
  }
  check.ok = true;
  return check;
}

QByteArray ParameterFileText(std::uint8_t address, const Reading& reading) {
  Record parameters;
  for (const Parameter* p : kSettableParameters) {
    parameters.number(p->key, reading.texts[static_cast<std::size_t>(p->slot)]);
  }
  Record root;
  root.text("device", kDeviceName).number("address", address).record("parameters", std::move(parameters));
  return QByteArray::fromStdString(root.jsonIndented());
}

}  // namespace kv6240::cli
