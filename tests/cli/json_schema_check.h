// SPDX-License-Identifier: MIT
#pragma once
// The part of JSON Schema the schemas in docs/schemas use, to check the
// messages the tests receive against them: type, const, enum, properties,
// required, additionalProperties (false), items, minimum, maximum,
// minLength, pattern and oneOf. A keyword it does not know fails the check,
// so a schema cannot say more than is checked.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <set>
#include <string>

namespace kv6240::cli::test {

// An unreadable file, or text that is not a JSON object, gives an empty object. An empty schema
// has no keywords and so accepts any value, which is why callers must check isEmpty() before they
// use the result.
inline QJsonObject LoadSchema(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Qt holds a JSON number as a number whatever its form, so "integer" means no fractional part: 3
// and 3.0 pass, 3.5 does not. An unknown type name matches nothing, so a misspelled type in a
// schema shows up as a failed check.
inline bool HasType(const QJsonValue& v, const QString& type) {
  if (type == QLatin1String("object")) return v.isObject();
  if (type == QLatin1String("array")) return v.isArray();
  if (type == QLatin1String("string")) return v.isString();
  if (type == QLatin1String("boolean")) return v.isBool();
  if (type == QLatin1String("null")) return v.isNull();
  if (type == QLatin1String("number")) return v.isDouble();
  if (type == QLatin1String("integer")) return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
  return false;
}

// Empty when `value` matches `schema`, else where and why not.
inline std::string SchemaProblem(const QJsonValue& value, const QJsonObject& schema, const std::string& at = "$") {
  // Built once and shared by the recursive calls. $schema, $id, title and description are let
  // through but never compared with the value.
  static const std::set<QString> known{
      QStringLiteral("$schema"), QStringLiteral("$id"),      QStringLiteral("title"),    QStringLiteral("description"),
      QStringLiteral("type"),    QStringLiteral("const"),    QStringLiteral("enum"),     QStringLiteral("properties"),
      QStringLiteral("required"), QStringLiteral("additionalProperties"), QStringLiteral("items"),
      QStringLiteral("minimum"), QStringLiteral("maximum"),  QStringLiteral("minLength"), QStringLiteral("pattern"),
      QStringLiteral("oneOf")};
  // Keywords are checked before the value is. A nested schema goes through this same loop when a
  // value reaches it by the recursion below.
  for (auto it = schema.begin(); it != schema.end(); ++it) {
    if (known.count(it.key()) == 0) return at + ": the schema uses " + it.key().toStdString() + ", not checked here";
  }
  if (schema.contains(QLatin1String("type")) && !HasType(value, schema.value(QLatin1String("type")).toString())) {
    return at + ": not of type " + schema.value(QLatin1String("type")).toString().toStdString();
  }
  if (schema.contains(QLatin1String("const")) && value != schema.value(QLatin1String("const"))) {
    return at + ": not the constant";
  }
  if (schema.contains(QLatin1String("enum")) && !schema.value(QLatin1String("enum")).toArray().contains(value)) {
    return at + ": not one of the enum";
  }
  // The bounds are inclusive, so a minimum of 0 accepts 0. They say nothing about a value that is
  // not a number; `type` has to rule that out.
  if (value.isDouble()) {
    if (schema.contains(QLatin1String("minimum")) && value.toDouble() < schema.value(QLatin1String("minimum")).toDouble()) {
      return at + ": below the minimum";
    }
    if (schema.contains(QLatin1String("maximum")) && value.toDouble() > schema.value(QLatin1String("maximum")).toDouble()) {
      return at + ": above the maximum";
    }
  }
  if (value.isString()) {
    const QString s = value.toString();
    if (schema.contains(QLatin1String("minLength")) && s.size() < schema.value(QLatin1String("minLength")).toInt()) {
      return at + ": too short";
    }
    // The match is not anchored: the pattern "ab" accepts "cab". A schema that means the whole
    // string needs ^ and $.
    if (schema.contains(QLatin1String("pattern")) &&
        !QRegularExpression(schema.value(QLatin1String("pattern")).toString()).match(s).hasMatch()) {
      return at + ": does not match the pattern";
    }
  }
  if (value.isObject()) {
    const QJsonObject o = value.toObject();
    // Presence is what counts here: a member whose value is null is there, and its own schema
    // decides whether null will do.
    for (const QJsonValue& name : schema.value(QLatin1String("required")).toArray()) {
      if (!o.contains(name.toString())) return at + ": lacks " + name.toString().toStdString();
    }
    const QJsonObject properties = schema.value(QLatin1String("properties")).toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
      // The path grows with the depth, from "$" to "$.device" to "$.device.name", so a problem
      // found far down names its place.
      const std::string where = at + "." + it.key().toStdString();
      if (properties.contains(it.key())) {
        if (std::string p = SchemaProblem(it.value(), properties.value(it.key()).toObject(), where); !p.empty()) return p;
      } else if (schema.value(QLatin1String("additionalProperties")) == QJsonValue(false)) {
        return where + ": not allowed";
      }
    }
  }
  // An empty array passes, since no element is there to fail. Elements are named by index, as in
  // "$.readings[2]".
  if (value.isArray() && schema.contains(QLatin1String("items"))) {
    const QJsonArray a = value.toArray();
    for (qsizetype i = 0; i < a.size(); ++i) {
      const std::string where = at + "[" + std::to_string(i) + "]";
      if (std::string p = SchemaProblem(a[i], schema.value(QLatin1String("items")).toObject(), where); !p.empty()) return p;
    }
  }
  // Exactly one branch must match, so both none and two are problems. Each branch sees the same
  // value at the same path, and the reasons of those that failed are joined to the message, which
  // shows why a count of 0 came about.
  if (schema.contains(QLatin1String("oneOf"))) {
    int matching = 0;
    std::string problems;
    for (const QJsonValue& branch : schema.value(QLatin1String("oneOf")).toArray()) {
      const std::string p = SchemaProblem(value, branch.toObject(), at);
      if (p.empty()) {
        ++matching;
      } else {
        problems += " [" + p + "]";
      }
    }
    if (matching != 1) return at + ": matches " + std::to_string(matching) + " of oneOf" + problems;
  }
  return {};
}

}  // namespace kv6240::cli::test
