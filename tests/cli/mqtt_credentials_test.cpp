// SPDX-License-Identifier: MIT
// Where monitor --mqtt takes the broker's user and password from: a file
// only its owner may read or change, or else the environment.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include "cli/mqtt_credentials.h"

namespace kv6240::cli {
namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

class CredentialsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    qunsetenv(kMqttUsernameVariable);
    qunsetenv(kMqttPasswordVariable);
  }

  std::string write(const QByteArray& text, QFileDevice::Permissions permissions) {
    const QString path = dir_.filePath(QStringLiteral("line1.credentials"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    EXPECT_TRUE(QFile::setPermissions(path, permissions));
    return path.toStdString();
  }

  QTemporaryDir dir_;
};

struct ModeRow {
  const char* name;
  QFileDevice::Permissions permissions;
  const char* error;  // "" when the file is taken
};

class CredentialsFileMode : public CredentialsFileTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(CredentialsFileMode, IsTakenOnlyWhenOthersCannotReadOrChangeIt) {
  const std::string file = write("username=line1\npassword=s3cret\n", GetParam().permissions);
  const LoadedCredentials loaded = LoadMqttCredentials(file);
  if (*GetParam().error == '\0') {
    ASSERT_TRUE(loaded.ok) << loaded.error;
    ASSERT_TRUE(loaded.credentials);
    EXPECT_EQ(loaded.credentials->username, "line1");
    EXPECT_EQ(loaded.credentials->password, "s3cret");
  } else {
    EXPECT_FALSE(loaded.ok);
    EXPECT_NE(loaded.error.find(GetParam().error), std::string::npos) << loaded.error;
    EXPECT_NE(loaded.error.find("chmod 600 " + file), std::string::npos) << loaded.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CredentialsFileMode,
    ::testing::Values(ModeRow{"owner_reads_and_writes", kOwnerOnly, ""},
                      ModeRow{"owner_reads", QFileDevice::ReadOwner, ""},
                      ModeRow{"group_reads", kOwnerOnly | QFileDevice::ReadGroup, "(mode 0640)"},
                      ModeRow{"group_writes", kOwnerOnly | QFileDevice::WriteGroup, "(mode 0620)"},
                      ModeRow{"others_read", kOwnerOnly | QFileDevice::ReadOther, "(mode 0604)"},
                      ModeRow{"others_write", kOwnerOnly | QFileDevice::WriteOther, "(mode 0602)"},
                      ModeRow{"everyone_reads", kOwnerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                              "(mode 0644)"}),
    [](const ::testing::TestParamInfo<ModeRow>& p) { return std::string(p.param.name); });

TEST_F(CredentialsFileTest, AFileThatIsNotThereOrWrongIsNamed) {
  const LoadedCredentials missing = LoadMqttCredentials(dir_.filePath(QStringLiteral("none")).toStdString());
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("none: no such file"), std::string::npos) << missing.error;

  const LoadedCredentials directory = LoadMqttCredentials(dir_.path().toStdString());
  EXPECT_FALSE(directory.ok);
  EXPECT_NE(directory.error.find("not a file"), std::string::npos) << directory.error;

  const LoadedCredentials bad = LoadMqttCredentials(write("user=line1\n", kOwnerOnly));
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("line 1: unknown key (username and password"), std::string::npos) << bad.error;
}

TEST_F(CredentialsFileTest, TheFileGoesBeforeTheEnvironment) {
  qputenv(kMqttUsernameVariable, "from-environment");
  qputenv(kMqttPasswordVariable, "x");
  const LoadedCredentials loaded = LoadMqttCredentials(write("username=from-file\n", kOwnerOnly));
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.credentials->username, "from-file");
  EXPECT_FALSE(loaded.credentials->password);
}

struct EnvironmentRow {
  const char* name;
  const char* username;  // nullptr: not set
  const char* password;  // nullptr: not set
  bool ok;
  bool credentials;
};

class CredentialsEnvironment : public CredentialsFileTest, public ::testing::WithParamInterface<EnvironmentRow> {};

TEST_P(CredentialsEnvironment, GivesUserAndPasswordWithoutAFile) {
  if (GetParam().username != nullptr) qputenv(kMqttUsernameVariable, GetParam().username);
  if (GetParam().password != nullptr) qputenv(kMqttPasswordVariable, GetParam().password);
  const LoadedCredentials loaded = LoadMqttCredentials("");
  EXPECT_EQ(loaded.ok, GetParam().ok) << loaded.error;
  ASSERT_EQ(loaded.credentials.has_value(), GetParam().credentials);
  if (!GetParam().ok) {
    EXPECT_NE(loaded.error.find("KV6240_MQTT_USERNAME is not"), std::string::npos);
  }
  if (!loaded.credentials) return;
  EXPECT_EQ(loaded.credentials->username, GetParam().username);
  EXPECT_EQ(loaded.credentials->password.has_value(), GetParam().password != nullptr);
  if (GetParam().password != nullptr) {
    EXPECT_EQ(*loaded.credentials->password, GetParam().password);
  }
}

INSTANTIATE_TEST_SUITE_P(Variables, CredentialsEnvironment,
                         ::testing::Values(EnvironmentRow{"both", "line1", "s3cret", true, true},
                                           EnvironmentRow{"user_only", "line1", nullptr, true, true},
                                           EnvironmentRow{"neither", nullptr, nullptr, true, false},
                                           EnvironmentRow{"password_only", nullptr, "s3cret", false, false}),
                         [](const ::testing::TestParamInfo<EnvironmentRow>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kv6240::cli
