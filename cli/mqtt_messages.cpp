// SPDX-License-Identifier: MIT
#include "cli/mqtt_messages.h"

#include "cli/mqtt_options.h"
#include "cli/parameters.h"
#include "protocol/parameters.h"

namespace kv6240::cli {

namespace {

// Builds the topics and JSON texts the monitor publishes, by joining strings, with no I/O and no
// state kept between calls. Version opens an object without closing it; the sensor, info and stats
// builders append their fields and the final brace. HaDiscoveryMessages writes unversioned objects
// of its own that point at the reading and status topics, so a topic or a JSON key changed on one
// side must still match on the other.
std::string Version() { return "{\"version\":" + std::to_string(kContractVersion); }

// The topic prefix as an id: letters, digits and underscores.
std::string IdPart(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Works byte by byte, so a letter of two UTF-8 bytes becomes two underscores.
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += keep ? c : '_';
  }
  return out;
}

std::string Title(std::string_view meaning) {
  std::string out(meaning);
  // Only an ASCII a to z at the front is raised; an empty text or any other first character comes
  // back unchanged.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

}  // namespace

std::string SensorStatusTopic(std::string_view prefix, std::uint8_t address) {
  return std::string(prefix) + "/" + std::to_string(address) + "/status";
}
std::string InfoTopic(std::string_view prefix) { return std::string(prefix) + "/info"; }
std::string StatsTopic(std::string_view prefix) { return std::string(prefix) + "/stats"; }
std::string HaStatusTopic(std::string_view discoveryPrefix) { return std::string(discoveryPrefix) + "/status"; }

std::string SensorStatusJson(std::uint8_t address, Cause cause, const std::string& message) {
  std::string out = Version() + ",\"address\":" + std::to_string(address);
  // Ok closes the object early, so an online sensor carries neither a reason nor a message.
  if (cause == Cause::Ok) return out + ",\"state\":\"online\"}";
  return out + ",\"state\":\"offline\",\"reason\":" + JsonString(std::string(CauseName(cause))) +
         ",\"message\":" + JsonString(message) + "}";
}

// Has the same fields as the offline form of SensorStatusJson, but its reason is fixed text and
// not the name of a Cause.
std::string SensorStoppedJson(std::uint8_t address) {
  return Version() + ",\"address\":" + std::to_string(address) +
         ",\"state\":\"offline\",\"reason\":\"stopped\",\"message\":\"the monitor stopped\"}";
}

std::string InfoJson(const InfoFacts& facts) {
  std::string out = Version() + ",\"tool\":\"kv6240ctl\",\"tool_version\":" + JsonString(facts.toolVersion) +
                    ",\"interval_ms\":" + std::to_string(facts.intervalMs) + ",\"addresses\":[";
  for (std::size_t i = 0; i < facts.addresses.size(); ++i) {
    // The comma goes before each address but the first, so an empty list stays a valid [].
    out += (i > 0 ? "," : "") + std::to_string(facts.addresses[i]);
  }
  out += "],\"readings\":[";
  // Walks the same table as the discovery loop, so a parameter added to kParameters appears in
  // both.
  for (std::size_t i = 0; i < kParameters.size(); ++i) {
    const Parameter& p = kParameters[i];
    out += (i > 0 ? ",{" : "{");
    out += "\"key\":" + JsonString(p.key) + ",\"meaning\":" + JsonString(p.meaning) + ",\"unit\":" +
           JsonString(p.unit) + ",\"minimum\":" + ValueText(p.minimum) + ",\"maximum\":" + ValueText(p.maximum) +
           ",\"writable\":" + (p.writable() ? "true" : "false") + "}";
  }
  return out + "]}";
}

std::string StatsJson(const StatsFacts& f) {
  std::string out = Version() + ",\"time\":" + JsonString(f.time) + ",\"uptime_s\":" + std::to_string(f.uptimeSeconds);
  // The caller must have set polls, which StatsFacts leaves null by default.
  const PollStats& s = *f.polls;
  out += ",\"polls\":" + std::to_string(s.polls) + ",\"replies\":" + std::to_string(s.replies) +
         ",\"errors\":" + std::to_string(s.errors()) + ",\"by_cause\":{";
  bool first = true;
  for (std::size_t c = 0; c < kCauseCount; ++c) {
    const auto cause = static_cast<Cause>(c);
    // The cause's enum value is its index in byCause. Zero counts are left out, so a reader takes
    // a missing key as zero, and without failures by_cause is {}.
    if (cause == Cause::Ok || s.byCause[c] == 0) continue;
    std::string name(CauseName(cause));
    // A hyphen in a cause's name becomes an underscore in the key, whereas the reason in
    // SensorStatusJson keeps the name as it is.
    for (char& ch : name) ch = ch == '-' ? '_' : ch;
    out += (first ? "\"" : ",\"") + name + "\":" + std::to_string(s.byCause[c]);
    first = false;
  }
  out += "}";
  // Without MQTT these four counters are absent rather than zero.
  if (f.mqtt) {
    out += ",\"delivered\":" + std::to_string(f.delivered) + ",\"dropped\":" + std::to_string(f.dropped) +
           ",\"queued\":" + std::to_string(f.queued) + ",\"reconnects\":" + std::to_string(f.reconnects);
  }
  return out + "}";
}

// Gives one message per address and parameter, grouped by address; no addresses give an empty
// list. The device object is repeated in each payload, and its identifier is what lets Home
// Assistant gather the entities under one device.
std::vector<DiscoveryMessage> HaDiscoveryMessages(std::string_view discoveryPrefix, std::string_view topicPrefix,
                                                  const std::vector<std::uint8_t>& addresses,
                                                  const std::string& toolVersion) {
  std::vector<DiscoveryMessage> out;
  const std::string line = IdPart(topicPrefix);
  for (const std::uint8_t address : addresses) {
    // With the prefix kv6240/lab/ttyUSB0 and address 2 this is kv6240_kv6240_lab_ttyUSB0_2. It
    // depends on the prefix and address alone, so it stays the same over restarts, but another
    // prefix makes another device.
    const std::string device = "kv6240_" + line + "_" + std::to_string(address);
    const std::string deviceJson = "{\"identifiers\":[" + JsonString(device) + "],\"name\":" +
                                   JsonString("KV6240 " + std::to_string(address) + " on " + std::string(topicPrefix)) +
                                   ",\"model\":\"KV6240\",\"sw_version\":" + JsonString(toolVersion) + "}";
    // Available while the monitor is connected and the sensor answers.
    const std::string availability =
        "[{\"topic\":" + JsonString(StatusTopic(topicPrefix)) + ",\"payload_available\":\"online\"," +
        "\"payload_not_available\":\"offline\"},{\"topic\":" + JsonString(SensorStatusTopic(topicPrefix, address)) +
        ",\"value_template\":\"{{ value_json.state }}\",\"payload_available\":\"online\","
        "\"payload_not_available\":\"offline\"}]";
    for (const Parameter& p : kParameters) {
      // The parameter's key serves in the unique id, in the template that picks the value out of
      // the reading, and in the configuration topic, so renaming it changes all three.
      const std::string uniqueId = device + "_" + p.key;
      std::string payload = "{\"name\":" + JsonString(Title(p.meaning)) + ",\"unique_id\":" + JsonString(uniqueId) +
                            ",\"state_topic\":" + JsonString(ReadingTopic(topicPrefix, address)) +
                            // A failed poll carries no value: "None" is Home
                            // Assistant's word for unknown.
                            ",\"value_template\":" +
                            JsonString("{{ value_json." + std::string(p.key) + " | default(None) }}") +
                            ",\"state_class\":\"measurement\"";
      // An empty unit leaves the field out; the pointer itself must not be null, as it is read
      // here.
      if (*p.unit != '\0') payload += ",\"unit_of_measurement\":" + JsonString(p.unit);
      if (p.decimals > 0) payload += ",\"suggested_display_precision\":" + std::to_string(p.decimals);
      // The six settings are the sensor's configuration, not what it senses.
      if (p.writable()) payload += ",\"entity_category\":\"diagnostic\"";
      // Mode "all" needs both availability topics to say online, so either the monitor or the
      // sensor going offline makes the entity unavailable.
      payload += ",\"availability\":" + availability + ",\"availability_mode\":\"all\",\"device\":" + deviceJson +
                 ",\"origin\":{\"name\":\"kv6240ctl\",\"sw_version\":" + JsonString(toolVersion) + "}}";
      out.push_back({std::string(discoveryPrefix) + "/sensor/" + device + "/" + p.key + "/config", payload});
    }
  }
  return out;
}

}  // namespace kv6240::cli
