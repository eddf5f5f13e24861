// SPDX-License-Identifier: MIT
// What monitor --mqtt takes from its command line, one row per text: the
// broker's URL, the topic levels made from host and port names, the topic
// prefix, the credentials file's text, and the queue of readings that wait
// for the broker; and the info message under a locale that writes decimals
// with a comma.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "cli/arguments.h"
#include "cli/mqtt_messages.h"
#include "cli/mqtt_options.h"
#include "cli/mqtt_publisher.h"
#include "cli/mqtt_queue.h"
#include "tests/support/table_rows.h"

namespace kv6240::cli {
namespace {

using kv6240::test::RowName;

// --- The broker's URL -------------------------------------------------------

struct UrlRow {
  const char* text;
  bool tls;
  const char* host;
  int port;
};

class UrlAccepted : public ::testing::TestWithParam<UrlRow> {};

TEST_P(UrlAccepted, GivesHostPortAndTls) {
  const BrokerUrlResult r = ParseBrokerUrl(GetParam().text);
  ASSERT_TRUE(r.url) << r.error;
  EXPECT_EQ(r.url->tls, GetParam().tls);
  EXPECT_EQ(r.url->host, GetParam().host);
  EXPECT_EQ(r.url->port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Urls, UrlAccepted,
                         ::testing::Values(UrlRow{"mqtt://broker", false, "broker", 1883},
                                           UrlRow{"mqtts://broker", true, "broker", 8883},
                                           UrlRow{"mqtt://10.0.0.5:1884", false, "10.0.0.5", 1884},
                                           UrlRow{"MQTTS://broker.plant.example:443/", true, "broker.plant.example", 443},
                                           UrlRow{"mqtt://[::1]", false, "::1", 1883},
                                           UrlRow{"mqtts://[fd00::7]:8884", true, "fd00::7", 8884}),
                         [](const ::testing::TestParamInfo<UrlRow>& p) { return RowName(p.param.text); });

struct RefusedUrlRow {
  const char* text;
  const char* error;  // a part of the message
};

class UrlRefused : public ::testing::TestWithParam<RefusedUrlRow> {};

TEST_P(UrlRefused, SaysWhy) {
  const BrokerUrlResult r = ParseBrokerUrl(GetParam().text);
  ASSERT_FALSE(r.url);
  EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlRefused,
    ::testing::Values(RefusedUrlRow{"broker:1883", "mqtt://HOST[:PORT]"},
                      RefusedUrlRow{"tcp://broker", "must be mqtt:// or mqtts://"},
                      RefusedUrlRow{"mqtt://user:secret@broker", "does not go in the URL"},
                      RefusedUrlRow{"mqtt://broker/plant/line1", "nothing may follow"},
                      RefusedUrlRow{"mqtt://", "host is missing"},
                      RefusedUrlRow{"mqtt://:1883", "host is missing"},
                      RefusedUrlRow{"mqtt://broker:0", "port must be"},
                      RefusedUrlRow{"mqtt://broker:65536", "port must be"},
                      RefusedUrlRow{"mqtt://broker:18x3", "port must be"},
                      RefusedUrlRow{"mqtt://broker:", "port must be"},
                      RefusedUrlRow{"mqtt://::1", "in brackets"},
                      RefusedUrlRow{"mqtt://[::1", "lacks its ]"},
                      RefusedUrlRow{"mqtt://[[::1]", "may not hold blanks, brackets"},
                      RefusedUrlRow{"mqtt://bro]ker", "may not hold blanks, brackets"},
                      RefusedUrlRow{"mqtt://bro ker", "may not hold blanks, brackets"},
                      RefusedUrlRow{"mqtt://[::1]x", "only :PORT may follow the ]"},
                      RefusedUrlRow{"mqtt://[::1]:", "port must be"},
                      RefusedUrlRow{"mqtt://[::1]:70000", "port must be"},
                      RefusedUrlRow{"mqtt://broker?retain=1", "nothing may follow"},
                      RefusedUrlRow{"mqtt://broker#x", "nothing may follow"}),
    [](const ::testing::TestParamInfo<RefusedUrlRow>& p) {
      return RowName(p.param.text) + "_" + std::to_string(p.index);
    });

// A URL that carries a password is refused without showing any of it: the
// message goes to logs and terminals that others read.
class UrlWithAPassword : public ::testing::TestWithParam<const char*> {};

TEST_P(UrlWithAPassword, IsRefusedWithoutRepeatingIt) {
  const BrokerUrlResult r = ParseBrokerUrl(GetParam());
  ASSERT_FALSE(r.url);
  EXPECT_EQ(r.error.find("s3cret"), std::string::npos) << r.error;
  EXPECT_EQ(r.error.find("operator"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("does not go in the URL"), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Urls, UrlWithAPassword,
                         ::testing::Values("mqtt://operator:s3cret@broker", "mqtts://operator:s3cret@broker:99999",
                                           "mqtt://operator:s3cret@[::1", "tcp://operator:s3cret@broker",
                                           "operator:s3cret@broker", "mqtt://operator:s3cret@broker/plant",
                                           "mqtt://operator:s3cret@bro ker"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return "row" + std::to_string(p.index); });

TEST(MqttArguments, ARefusedUrlWithAPasswordIsNotRepeated) {
  const ParseResult r = ParseArguments({"monitor", "--mqtt", "mqtt://operator:s3cret@broker"});
  ASSERT_FALSE(r.options);
  EXPECT_EQ(r.error.find("s3cret"), std::string::npos) << r.error;
}

// --- Topics -----------------------------------------------------------------

struct LevelRow {
  const char* host;
  const char* port;
  const char* prefix;
};

class DefaultPrefix : public ::testing::TestWithParam<LevelRow> {};

TEST_P(DefaultPrefix, IsMadeOfValidLevels) {
  EXPECT_EQ(DefaultTopicPrefix(GetParam().host, GetParam().port), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DefaultPrefix,
    ::testing::Values(LevelRow{"plant-pc", "COM1", "kv6240/plant-pc/COM1"},
                      LevelRow{"plant-pc", "com7", "kv6240/plant-pc/com7"},
                      LevelRow{"plant-pc", "/dev/ttyUSB0", "kv6240/plant-pc/ttyUSB0"},
                      LevelRow{"plant-pc", "/dev/serial/by-id/usb-FTDI_A1-if00", "kv6240/plant-pc/serial_by-id_usb-FTDI_A1-if00"},
                      LevelRow{"plant-pc", "./ttyV0", "kv6240/plant-pc/._ttyV0"},
                      LevelRow{"plant-pc", "\\\\.\\COM30", "kv6240/plant-pc/COM30"},
                      LevelRow{"line+1#a/b", "COM1", "kv6240/line_1_a_b/COM1"},
                      LevelRow{"tab\there", "COM1", "kv6240/tab_here/COM1"},
                      LevelRow{"", "/dev/", "kv6240/_/_dev_"}),
    [](const ::testing::TestParamInfo<LevelRow>& p) {
      return RowName(std::string(p.param.host) + " " + p.param.port);
    });

TEST(Topics, ANulInThePrefixIsRefused) {
  const std::optional<std::string> problem = TopicPrefixProblem(std::string_view("plant\0line", 10));
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("U+0000"), std::string::npos) << *problem;
}

// The default prefix is made of the machine's name and the port's: a part
// that cannot stand in a topic is named before anything is opened.
struct PartRow {
  const char* host;
  const char* port;
  const char* problem;  // a part of the message; "" when the prefix is made
};

class DefaultPrefixParts : public ::testing::TestWithParam<PartRow> {};

TEST_P(DefaultPrefixParts, NameThePartAtFault) {
  const TopicPrefixResult r = TopicPrefixFor("", GetParam().host, GetParam().port);
  if (*GetParam().problem == '\0') {
    EXPECT_EQ(r.prefix, DefaultTopicPrefix(GetParam().host, GetParam().port)) << r.error;
    EXPECT_TRUE(r.error.empty()) << r.error;
  } else {
    EXPECT_TRUE(r.prefix.empty()) << r.prefix;
    EXPECT_NE(r.error.find(GetParam().problem), std::string::npos) << r.error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DefaultPrefixParts,
    ::testing::Values(PartRow{"plant-pc", "/dev/ttyUSB0", ""}, PartRow{"\xE8\xBD\xA6\xE9\x97\xB4", "COM1", ""},
                      PartRow{"plant\xC2\x85pc", "COM1", "the host name"},
                      PartRow{"plant\xEF\xBF\xBF", "COM1", "the host name"},
                      PartRow{"plant\xFF", "COM1", "the host name"},
                      PartRow{"plant-pc", "/dev/tty\xC2\x90", "the port name"},
                      PartRow{"plant-pc", "/dev/tty\xC3", "the port name"}),
    [](const ::testing::TestParamInfo<PartRow>& p) { return "row" + std::to_string(p.index); });

TEST(Topics, AGivenPrefixIsCheckedAndKeptAsItIs) {
  const TopicPrefixResult given = TopicPrefixFor("plant/line1", "plant\xC2\x85pc", "COM1");
  EXPECT_EQ(given.prefix, "plant/line1") << given.error;
  const TopicPrefixResult bad = TopicPrefixFor("plant\xC2\x85", "plant-pc", "COM1");
  EXPECT_TRUE(bad.prefix.empty());
  EXPECT_NE(bad.error.find("--topic-prefix"), std::string::npos) << bad.error;
}

TEST(Topics, ReadingAndStatusLieBelowThePrefix) {
  EXPECT_EQ(ReadingTopic("kv6240/pc/COM1", 7), "kv6240/pc/COM1/7/reading");
  EXPECT_EQ(ReadingTopic("plant/line1", 255), "plant/line1/255/reading");
  EXPECT_EQ(StatusTopic("plant/line1"), "plant/line1/status");
}

struct PrefixRow {
  const char* prefix;
  const char* problem;  // a part of the message; "" when accepted
};

class TopicPrefix : public ::testing::TestWithParam<PrefixRow> {};

TEST_P(TopicPrefix, IsTakenOrRefused) {
  const std::optional<std::string> problem = TopicPrefixProblem(GetParam().prefix);
  if (*GetParam().problem == '\0') {
    EXPECT_FALSE(problem) << *problem;
  } else {
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(GetParam().problem), std::string::npos) << *problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Prefixes, TopicPrefix,
                         ::testing::Values(PrefixRow{"plant/hall 2/line1", ""}, PrefixRow{"/plant", ""},
                                           PrefixRow{"plant/+/line", "wildcards"}, PrefixRow{"plant/#", "wildcards"},
                                           PrefixRow{"$SYS/kv6240", "start with $"},
                                           PrefixRow{"plant/", "end with /"}, PrefixRow{"plant\x01line", "control"},
                                           // MQTT's rules for the UTF-8 text of a topic.
                                           PrefixRow{"plant/\xE8\xBD\xA6\xE9\x97\xB4 2/line1", ""},
                                           PrefixRow{"plant/\xF0\x9F\x98\x80", ""},
                                           PrefixRow{"plant\xC2\xA0line", ""},
                                           PrefixRow{"plant\x7Fline", "control character U+007F"},
                                           PrefixRow{"plant\xC2\x85line", "control character U+0085"},
                                           PrefixRow{"plant\xC2\x9Fline", "control character U+009F"},
                                           PrefixRow{"plant\xEF\xBF\xBE", "non-character U+FFFE"},
                                           PrefixRow{"plant\xEF\xB7\x90", "non-character U+FDD0"},
                                           PrefixRow{"plant\xF0\x9F\xBF\xBF", "non-character U+1FFFF"},
                                           PrefixRow{"plant\xC3", "not well-formed UTF-8 at byte 6"},
                                           PrefixRow{"plant\x80", "not well-formed UTF-8 at byte 6"},
                                           PrefixRow{"plant\xC0\xAF", "not well-formed UTF-8"},
                                           PrefixRow{"plant\xE0\x80\xAF", "not well-formed UTF-8"},
                                           PrefixRow{"plant\xED\xA0\x80", "not well-formed UTF-8"},
                                           PrefixRow{"plant\xF4\x90\x80\x80", "not well-formed UTF-8"},
                                           PrefixRow{"plant\xFF", "not well-formed UTF-8"}),
                         [](const ::testing::TestParamInfo<PrefixRow>& p) {
                           return RowName(p.param.prefix) + "_" + std::to_string(p.index);
                         });

// A lost connection is tried again within a second, then ever later,
// doubling (not growing as the square), never more than the cap apart.
TEST(ReconnectDelay, StartsUnderASecondAndDoublesUpToTheCap) {
  using std::chrono::milliseconds;
  const milliseconds cap(30000);
  const std::vector<milliseconds> expected{milliseconds(500),   milliseconds(1000),  milliseconds(2000),
                                           milliseconds(4000),  milliseconds(8000),  milliseconds(16000),
                                           milliseconds(30000), milliseconds(30000)};
  for (std::size_t failures = 0; failures < expected.size(); ++failures) {
    EXPECT_EQ(ReconnectDelay(static_cast<int>(failures), cap), expected[failures]) << failures << " failures";
  }
  EXPECT_EQ(ReconnectDelay(1000000, cap), cap);
}

// --- The credentials file's text ------------------------------------------

struct CredentialsRow {
  const char* name;
  const char* text;
  const char* username;  // nullptr: refused
  const char* password;  // nullptr: none; when refused, a part of the error
};

class CredentialsText : public ::testing::TestWithParam<CredentialsRow> {};

TEST_P(CredentialsText, GivesUserAndPassword) {
  const CredentialsResult r = ParseCredentialsText(GetParam().text);
  if (GetParam().username == nullptr) {
    ASSERT_FALSE(r.credentials);
    EXPECT_NE(r.error.find(GetParam().password), std::string::npos) << r.error;
    return;
  }
  ASSERT_TRUE(r.credentials) << r.error;
  EXPECT_EQ(r.credentials->username, GetParam().username);
  if (GetParam().password == nullptr) {
    EXPECT_FALSE(r.credentials->password);
  } else {
    ASSERT_TRUE(r.credentials->password);
    EXPECT_EQ(*r.credentials->password, GetParam().password);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, CredentialsText,
    ::testing::Values(
        CredentialsRow{"two_lines", "username=line1\npassword=s3cret\n", "line1", "s3cret"},
        CredentialsRow{"password_as_it_stands", "username=line1\npassword= a=b #c \n", "line1", " a=b #c "},
        CredentialsRow{"windows_line_ends", "username=line1\r\npassword=s3cret\r\n", "line1", "s3cret"},
        CredentialsRow{"comments_and_blanks", "# line 1\n\n  username = line1\npassword=x", "line1", "x"},
        CredentialsRow{"no_password", "username=line1\n", "line1", nullptr},
        CredentialsRow{"empty_password", "username=line1\npassword=\n", "line1", ""},
        CredentialsRow{"no_username", "password=s3cret\n", nullptr, "no username"},
        CredentialsRow{"empty_username", "username=\npassword=x\n", nullptr, "no username"},
        CredentialsRow{"unknown_key", "username=a\nuser=b\n", nullptr, "line 2: unknown key (username and password"},
        CredentialsRow{"no_equals", "username=a\ns3cret\n", nullptr, "line 2: expected"},
        CredentialsRow{"username_twice", "username=a\nusername=b\n", nullptr, "username given twice"},
        CredentialsRow{"password_twice", "username=a\npassword=b\npassword=c\n", nullptr, "password given twice"},
        CredentialsRow{"password_with_a_tab", "username=a\npassword=b\tc\n", "a", "b\tc"},
        CredentialsRow{"cr_left_in_the_username", "username=a\r\r\npassword=b\n", nullptr,
                       "line 1: the username holds a control character"},
        CredentialsRow{"cr_left_in_the_password", "username=a\npassword=b\r\r\n", nullptr,
                       "line 2: the password holds a control character"}),
    [](const ::testing::TestParamInfo<CredentialsRow>& p) { return std::string(p.param.name); });

// A refused file's message names the line and the fault, never any of the
// line's text: a password typed on a line of its own, or with its key
// misspelt, would be shown.
class CredentialsTextRefused : public ::testing::TestWithParam<const char*> {};

TEST_P(CredentialsTextRefused, QuotesNothingOfTheLine) {
  const CredentialsResult r = ParseCredentialsText(GetParam());
  ASSERT_FALSE(r.credentials);
  EXPECT_EQ(r.error.find("s3cret"), std::string::npos) << r.error;
  EXPECT_NE(r.error.find("line "), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(Files, CredentialsTextRefused,
                         ::testing::Values("username=a\ns3cret\n", "username=a\n  s3cret  \n",
                                           "username=a\npasword=s3cret\n", "username=a\ns3cret=x\n",
                                           "username=a\npassword=s3cret\npassword=s3cret\n",
                                           "username=a\npassword=s3cret\r\r\n",
                                           "username=a\x01s3cret\npassword=x\n"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return "row" + std::to_string(p.index); });

// --- The queue of readings that wait for the broker -------------------------

QueuedMessage Reading(int n) { return QueuedMessage{"p/1/reading", "r" + std::to_string(n)}; }

TEST(ReadingQueue, DropsTheOldestWaitingReadingAndCountsIt) {
  ReadingQueue q(3);
  for (int n = 1; n <= 3; ++n) EXPECT_FALSE(q.push(Reading(n)));
  EXPECT_TRUE(q.push(Reading(4)));
  EXPECT_TRUE(q.push(Reading(5)));
  EXPECT_EQ(q.dropped(), 2u);
  ASSERT_EQ(q.waiting(), 3u);
  EXPECT_EQ(q.next().payload, "r3");
}

TEST(ReadingQueue, NeverDropsAReadingHandedOver) {
  ReadingQueue q(2);
  q.push(Reading(1));
  q.push(Reading(2));
  q.handedOver(11);
  q.handedOver(12);
  // Two out unacknowledged; the bound is on those that wait.
  q.push(Reading(3));
  q.push(Reading(4));
  EXPECT_TRUE(q.push(Reading(5)));
  EXPECT_EQ(q.dropped(), 1u);
  EXPECT_EQ(q.inFlight(), 2u);
  EXPECT_EQ(q.next().payload, "r4");
  EXPECT_EQ(q.acknowledged(11)->first, "p/1/reading");
  EXPECT_EQ(q.acknowledged(12)->first, "p/1/reading");
  EXPECT_EQ(q.inFlight(), 0u);
}

TEST(ReadingQueue, KnowsOnlyTheIdsItHandedOver) {
  ReadingQueue q(5);
  q.push(QueuedMessage{"p/1/reading", "a"});
  q.push(QueuedMessage{"p/2/reading", "b"});
  q.handedOver(7);
  q.handedOver(8);
  EXPECT_FALSE(q.acknowledged(9));  // the status message, say
  EXPECT_EQ(q.acknowledged(8)->first, "p/2/reading");
  EXPECT_FALSE(q.acknowledged(8));
  EXPECT_EQ(q.acknowledged(7)->first, "p/1/reading");
}

// The summary counts readings; a status or the counts dropped for lack of
// room are counted apart, so that neither goes in silence.
TEST(ReadingQueue, CountsReadingsApartFromOtherMessages) {
  ReadingQueue q(2);
  q.push(QueuedMessage{"p/1/status", "s", true, false});
  q.push(Reading(1));
  q.push(Reading(2));  // drops the status
  q.push(Reading(3));  // drops reading 1
  EXPECT_EQ(q.droppedOthers(), 1u);
  EXPECT_EQ(q.dropped(), 1u);
  q.handedOver(5);
  q.push(QueuedMessage{"p/info", "i", true, false});
  EXPECT_EQ(q.heldReadings(), 2u);  // reading 2 in flight, 3 waiting; not the info
  EXPECT_EQ(q.acknowledged(5), std::make_optional(std::make_pair(std::string("p/1/reading"), true)));
}

TEST(ReadingQueue, HoldsAtLeastOne) {
  ReadingQueue q(0);
  EXPECT_FALSE(q.push(Reading(1)));
  EXPECT_TRUE(q.push(Reading(2)));
  EXPECT_EQ(q.next().payload, "r2");
}

// --- The command line -------------------------------------------------------

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> args;
  std::istringstream in(line);
  std::string word;
  while (in >> word) args.push_back(word);
  return args;
}

TEST(MqttArguments, MonitorTakesSeveralAddressesAndTheBroker) {
  const ParseResult r = ParseArguments(
      Split("monitor --address 3 --address 1 --address=9 --mqtt mqtts://broker:8884 --topic-prefix plant/line1 "
            "--mqtt-credentials /etc/kv6240/line1.credentials --mqtt-ca ca.pem --mqtt-queue 50"));
  ASSERT_TRUE(r.options) << r.error;
  const Options& o = *r.options;
  EXPECT_EQ(o.addresses, (std::vector<std::uint8_t>{3, 1, 9}));
  EXPECT_EQ(o.address, 3);
  ASSERT_TRUE(o.mqtt);
  EXPECT_TRUE(o.mqtt->tls);
  EXPECT_EQ(o.mqtt->host, "broker");
  EXPECT_EQ(o.mqtt->port, 8884);
  EXPECT_EQ(o.topicPrefix, "plant/line1");
  EXPECT_EQ(o.mqttCredentials, "/etc/kv6240/line1.credentials");
  EXPECT_EQ(o.mqttCa, "ca.pem");
  EXPECT_EQ(o.mqttQueue, 50);
  EXPECT_FALSE(o.format);
}

TEST(MqttArguments, TheServiceOptionsAreTaken) {
  const ParseResult r = ParseArguments(
      Split("monitor --check --mqtt mqtt://broker --mqtt-drain-timeout 0 --mqtt-keepalive 5 --mqtt-client-id line-7 "
            "--mqtt-version 3.1.1 --mqtt-retain --stats-interval 60"));
  ASSERT_TRUE(r.options) << r.error;
  const Options& o = *r.options;
  EXPECT_TRUE(o.check);
  EXPECT_EQ(o.mqttDrainTimeoutMs, 0);
  EXPECT_EQ(o.mqttKeepAliveSeconds, 5);
  EXPECT_EQ(o.mqttClientId, "line-7");
  EXPECT_TRUE(o.mqttV311);
  EXPECT_TRUE(o.mqttRetain);
  EXPECT_EQ(o.statsIntervalMs, 60000);
}

TEST(MqttArguments, DefaultsWithoutTheOptions) {
  const ParseResult r = ParseArguments(Split("monitor --mqtt mqtt://broker"));
  ASSERT_TRUE(r.options) << r.error;
  EXPECT_EQ(r.options->addresses, (std::vector<std::uint8_t>{1}));
  EXPECT_EQ(r.options->topicPrefix, "");
  EXPECT_EQ(r.options->mqttQueue, kDefaultMqttQueue);
  EXPECT_EQ(r.options->mqttDrainTimeoutMs, 10000);
  EXPECT_EQ(r.options->mqttKeepAliveSeconds, 30);
  EXPECT_FALSE(r.options->mqttV311);
  EXPECT_FALSE(r.options->mqttRetain);
  EXPECT_EQ(r.options->statsIntervalMs, 3600000);
  const ParseResult plain = ParseArguments(Split("read --address 4"));
  ASSERT_TRUE(plain.options) << plain.error;
  EXPECT_EQ(plain.options->addresses, (std::vector<std::uint8_t>{4}));
  EXPECT_FALSE(plain.options->mqtt);
}

struct RefusedArgumentsRow {
  const char* line;
  const char* error;
};

class MqttArgumentsRefused : public ::testing::TestWithParam<RefusedArgumentsRow> {};

TEST_P(MqttArgumentsRefused, SaysWhy) {
  const ParseResult r = ParseArguments(Split(GetParam().line));
  ASSERT_FALSE(r.options);
  EXPECT_NE(r.error.find(GetParam().error), std::string::npos) << r.error;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, MqttArgumentsRefused,
    ::testing::Values(
        RefusedArgumentsRow{"read --address 1 --address 2", "only monitor polls several"},
        RefusedArgumentsRow{"monitor --address 3 --address 3", "--address 3 given twice"},
        RefusedArgumentsRow{"monitor --address 3 --address 256", "--address must be a whole number from 1 to 255"},
        RefusedArgumentsRow{"read --mqtt mqtt://broker", "--mqtt does not apply to read"},
        RefusedArgumentsRow{"monitor --mqtt broker", "mqtt://HOST[:PORT]"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://line1:secret@broker", "does not go in the URL"},
        RefusedArgumentsRow{"monitor --topic-prefix plant", "--topic-prefix needs --mqtt"},
        RefusedArgumentsRow{"monitor --mqtt-credentials f", "--mqtt-credentials needs --mqtt"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --mqtt-ca ca.pem", "needs an mqtts:// broker"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --topic-prefix plant/#", "wildcards"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --mqtt-queue 0", "--mqtt-queue must be a whole number from 1"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --mqtt-credentials=", "--mqtt-credentials needs a value"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --mqtt-version 4", "--mqtt-version must be 5 or 3.1.1"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --mqtt-keepalive 4", "--mqtt-keepalive must be a whole number from 5"},
        RefusedArgumentsRow{"monitor --mqtt mqtt://broker --mqtt-client-id=", "--mqtt-client-id needs a value"},
        RefusedArgumentsRow{"monitor --mqtt-retain", "--mqtt-retain needs --mqtt"},
        RefusedArgumentsRow{"monitor --mqtt-drain-timeout 5", "--mqtt-drain-timeout needs --mqtt"},
        RefusedArgumentsRow{"read --check", "--check does not apply to read"},
        RefusedArgumentsRow{"monitor --stats-interval 0", "--stats-interval must be a whole number from 1"}),
    [](const ::testing::TestParamInfo<RefusedArgumentsRow>& p) { return RowName(p.param.line); });

// --- The info message under a comma locale ----------------------------------

// The toolkit takes the C locale from the environment, so a plant PC set to
// German would write 0,2 into the JSON if a bound went through printf.
TEST(InfoMessage, RangeBoundsStayJsonNumbersUnderACommaLocale) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kv6240-locale-test";
  std::filesystem::create_directories(dir);
  const std::string made = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) GTEST_SKIP() << "localedef or the de_DE locale source is missing";
  ::setenv("LOCPATH", dir.c_str(), 1);
  const char* comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  if (comma == nullptr) GTEST_SKIP() << "the made locale does not load";
  const std::string info = InfoJson(InfoFacts{"1.0", 1000, {1}});
  std::setlocale(LC_NUMERIC, "C");
  ::unsetenv("LOCPATH");
  std::filesystem::remove_all(dir);
  EXPECT_NE(info.find("\"minimum\":0.2,"), std::string::npos) << info;
  EXPECT_NE(info.find("\"maximum\":5,"), std::string::npos) << info;
  EXPECT_EQ(info.find("0,2"), std::string::npos) << info;
}

}  // namespace
}  // namespace kv6240::cli
