// SPDX-License-Identifier: MIT
#include "cli/mqtt_credentials.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace kv6240::cli {

namespace {

// Chooses one source for the broker's login and returns either the login or a one-line reason. A
// file name, when given, wins outright and the environment is not consulted. The file must exist,
// be a file and pass the mode check before it is opened, and ParseCredentialsText then judges its
// text. A result with ok true and no credentials means connecting without a login, so a caller has
// to test the two fields separately.
LoadedCredentials Refused(std::string error) { return LoadedCredentials{false, std::nullopt, std::move(error)}; }

// The permission bits as ls and chmod write them, "0644".
std::string ModeText(QFileDevice::Permissions p) {
  int mode = 0;
  const std::pair<QFileDevice::Permission, int> bits[] = {
      {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
      {QFileDevice::ReadGroup, 040},  {QFileDevice::WriteGroup, 020},  {QFileDevice::ExeGroup, 010},
      {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},   {QFileDevice::ExeOther, 01}};
  // Each permission that is set adds its octal bit: read and write for the owner with read for
  // group and others give 0400 + 0200 + 040 + 04, printed as 0644.
  for (const auto& [permission, bit] : bits) {
    if (p.testFlag(permission)) mode |= bit;
  }
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return text;
}

LoadedCredentials FromFile(const std::string& file) {
  const QString path = QString::fromStdString(file);
  const QFileInfo info(path);
  const std::string name = "--mqtt-credentials " + file;
  if (!info.exists()) return Refused(name + ": no such file");
  if (!info.isFile()) return Refused(name + ": not a file");
  const QFileDevice::Permissions p = info.permissions();
  const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther;
  // Only read and write bits count here, so mode 0640 is refused while 0710 passes.
  if ((p & others) != QFileDevice::Permissions()) {
    return Refused(name + ": others may read or change it (mode " + ModeText(p) +
                   "); make it the owner's alone with chmod 600 " + file);
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return Refused(name + ": " + f.errorString().toStdString());
  const QByteArray text = f.readAll();
  const CredentialsResult parsed = ParseCredentialsText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
  if (!parsed.credentials) return Refused(name + ": " + parsed.error);
  return LoadedCredentials{true, parsed.credentials, {}};
}

}  // namespace

LoadedCredentials LoadMqttCredentials(const std::string& file) {
  if (!file.empty()) return FromFile(file);
  const QString user = qEnvironmentVariable(kMqttUsernameVariable);
  const bool havePassword = qEnvironmentVariableIsSet(kMqttPasswordVariable);
  // An empty user name counts as not set, but a password variable counts as soon as it exists, so
  // even an empty password without a user name is refused.
  if (user.isEmpty()) {
    if (havePassword) {
      return Refused(std::string(kMqttPasswordVariable) + " is set but " + kMqttUsernameVariable + " is not");
    }
    return LoadedCredentials{true, std::nullopt, {}};
  }
  MqttCredentials c{user.toStdString(), std::nullopt};
  if (havePassword) c.password = qEnvironmentVariable(kMqttPasswordVariable).toStdString();
  return LoadedCredentials{true, c, {}};
}

}  // namespace kv6240::cli
