// SPDX-License-Identifier: MIT
// A fleet of lines into one broker: N lines of 30 sensors each, one
// kv6240ctl monitor --mqtt per line, one mosquitto, one subscriber.
//
// Each line is a kv6240-sim with 30 addresses on a pseudo-terminal, paced
// (--pace: a half-duplex 9600-baud line with the simulator's default 5 ms
// turnaround), logging every reply it sent whole (--log). Each monitor polls
// its 30 addresses round after round as fast as the line carries them
// (--interval 50, less than a round) and publishes to the broker the bench
// starts on a loopback port with a configuration it writes (persistence on,
// anonymous access on 127.0.0.1 only). The subscriber, on libmosquitto in
// this program, holds a session the broker keeps across its restart and
// notes the time each reading arrives.
//
// Every reading that arrives is checked against the simulator's log: each
// of its eight values must be the value the sensor at that address sent in
// a reply logged after the one the previous reading of that address
// matched (QoS 1 may bring a reading twice; the second copy is not counted).
//
// Two runs for each N (--lines 1,8,32, or FLEET_LINES):
//
// 1. All 30 sensors answer. Mid-run the broker is stopped (SIGTERM, so that
//    what it holds for the subscriber is saved and a loss is the monitor's)
//    and started again 3 s later on the same port. Figures: each line's
//    verified readings a second over its run, against the line's limit
//    (1000 / round trip, the round trip the request's 8 characters, 3.5
//    characters of silence, the turnaround and the reply's 21 characters);
//    the time from the reply's last byte (the simulator's log) to its
//    arrival at the subscriber, p50 and p99, of the readings sent before
//    the broker was stopped; readings lost (replies the simulator sent
//    whole that never arrived verified); the peak resident memory of each
//    kv6240ctl (VmRSS sampled every 200 ms, the backlog included).
// 2. One sensor of the 30 unplugged: the sensor at address 15 falls silent
//    after answering a quarter of the rounds (kv6240-sim --fault-unplug),
//    and the monitor goes on polling it. Figure: each of the other 29
//    sensors' verified readings a second from then on, against its own rate
//    in run 1. The run is long enough (45 s, some 30 rounds after the
//    unplug) for a pace that adapts to the dead sensor to show: the polls
//    it costs before the monitor backs off are counted in, spread over
//    those rounds.
//
// Goals (exit 1 when one is missed): every line at >= 0.95 of its limit;
// 0 readings lost and 0 wrong values across the broker's restart, in a run
// where readings were sent while the broker was away, and every monitor
// ending its count with exit status 0; with one
// sensor unplugged, every other sensor at >= 0.95 of its rate with all 30.
// Latency and memory are reported without a goal.
//
//   kv6240_fleet_bench [--lines 1,8,32] [--seconds 30] [--unplugged-seconds 45]
//                      [--broker-stop term|kill]
//   (kill: the broker is stopped with SIGKILL; a reading it had taken and
//   not yet passed on is then lost by the broker, not by the monitor)
//   FLEET_LINES=1,8 kv6240_fleet_bench        fewer lines, for a quick look

#include <fcntl.h>
#include <mosquitto.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "protocol/parameters.h"
#include "protocol/reply_decoder.h"
#include "tests/cli/mqtt_test_broker.h"

using namespace kv6240;
using namespace kv6240::bench;

namespace {

constexpr double kCharacterMs = 10.0 * 1000.0 / 9600.0;  // 8N1: 10 bits a byte
constexpr double kTurnaroundMs = 5;                       // kv6240-sim's default with --pace
constexpr double kRoundTripMs = (8 + 3.5 + 21) * kCharacterMs + kTurnaroundMs;
constexpr double kLineLimit = 1000.0 / kRoundTripMs;
constexpr int kSensors = 30;
constexpr int kUnpluggedAddress = 15;
constexpr double kGoalShare = 0.95;
constexpr auto kOutage = std::chrono::seconds(3);
const char* const kTopicRoot = "fleet";

using Values = std::array<double, 8>;

double EpochMsNow() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---------------------------------------------------------------------------
// Processes

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
            const std::string& errFile) {
  const pid_t pid = SpawnProgram(program, args, outFile, errFile, true);
  if (pid < 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

// The exit status when the child has ended, else nothing.
std::optional<int> Reaped(pid_t pid) {
  int status = 0;
  const pid_t done = waitpid(pid, &status, WNOHANG);
  if (done != pid) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Debian's mosquitto on a loopback port, with persistence, so that a stop
// with SIGTERM keeps the subscriber's session and what waits in it.
class Broker {
 public:
  explicit Broker(const TempDir& dir) : dir_(dir) {
    port_ = cli::test::FreeLoopbackPort();
    std::ofstream conf(dir.file("mosquitto.conf"));
    const passwd* user = ::getpwuid(::geteuid());
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "allow_anonymous true\n"
         << "persistence true\n"
         << "persistence_location " << dir.file("") << "\n"
         << "max_queued_messages 0\n"
         << "log_dest stderr\n"
         << "log_type error\nlog_type warning\n"
         // Run as root, mosquitto would change to a user that cannot read
         // the bench's files.
         << "user " << (user != nullptr ? user->pw_name : "mosquitto") << "\n";
  }
  ~Broker() { stop(); }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  int port() const { return port_; }

  // Starts it and waits until it accepts a connection.
  void start() {
    pid_ = Spawn("/usr/sbin/mosquitto", {"-c", dir_.file("mosquitto.conf")}, dir_.file("mosquitto.log"),
                 dir_.file("mosquitto.log"));
    for (int tries = 0; tries < 1000; ++tries) {
      if (Reaped(pid_)) break;
      if (accepts()) return;
      SleepMs(10);
    }
    throw std::runtime_error("mosquitto did not start on port " + std::to_string(port_));
  }

  // SIGTERM: it saves its state and ends; SIGKILL: gone at once, with what
  // it had not yet saved.
  void stop(int signal = SIGTERM) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  bool accepts() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  const TempDir& dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// A reading as it arrived.
struct Arrival {
  std::string topic;
  std::string payload;
  double atMs;
};

// Subscribes at QoS 1 to every line's topics in a session the broker keeps,
// and notes each message's arrival time. It reconnects by itself.
class Subscriber {
 public:
  Subscriber(int port, const std::string& clientId) {
    mosquitto_lib_init();
    mosq_ = mosquitto_new(clientId.c_str(), false, this);
    if (mosq_ == nullptr) throw std::runtime_error("mosquitto_new failed");
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_with_flags_callback_set(mosq_, [](mosquitto* m, void* self, int rc, int flags) {
      // A session the broker kept holds the subscription already.
      if (rc == 0 && (flags & 1) == 0) {
        mosquitto_subscribe(m, nullptr, (std::string(kTopicRoot) + "/#").c_str(), 1);
      } else if (rc == 0) {
        static_cast<Subscriber*>(self)->markSubscribed();
      }
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Subscriber*>(self)->markSubscribed();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      const double at = EpochMsNow();
      auto* me = static_cast<Subscriber*>(self);
      std::lock_guard lock(me->mutex_);
      me->arrivals_.push_back(
          Arrival{m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
                  at});
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS) {
      throw std::runtime_error("the subscriber cannot connect");
    }
    for (int tries = 0; tries < 3000 && !subscribed(); ++tries) SleepMs(10);
    if (!subscribed()) throw std::runtime_error("the subscriber did not subscribe");
  }
  ~Subscriber() {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
  }
  Subscriber(const Subscriber&) = delete;
  Subscriber& operator=(const Subscriber&) = delete;

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return arrivals_.size();
  }
  std::vector<Arrival> take() {
    std::lock_guard lock(mutex_);
    return std::move(arrivals_);
  }

 private:
  bool subscribed() const {
    std::lock_guard lock(mutex_);
    return subscribed_;
  }
  void markSubscribed() {
    std::lock_guard lock(mutex_);
    subscribed_ = true;
  }

  mosquitto* mosq_ = nullptr;
  mutable std::mutex mutex_;
  bool subscribed_ = false;
  std::vector<Arrival> arrivals_;
};

// ---------------------------------------------------------------------------
// What the simulators sent and what arrived

struct SentReply {
  double atMs;  // its last byte on the line, by the log's clock
  Values values;
};

// The replies each address sent whole, in order, from a simulator's log.
std::map<int, std::vector<SentReply>> ReadSimLog(const std::string& file) {
  std::map<int, std::vector<SentReply>> sent;
  std::ifstream log(file);
  for (std::string line; std::getline(log, line);) {
    std::istringstream in(line);
    std::string stamp;
    std::string what;
    in >> stamp >> what;
    if (what != "tx") continue;
    std::vector<std::uint8_t> bytes;
    for (std::string hex; in >> hex;) bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex, nullptr, 16)));
    const auto at = LocalStampMs(stamp);
    if (!at || bytes.size() != 5 + 2 * 8) continue;
    SentReply reply{*at, {}};
    for (const DecodedRegister& reg : DecodeBlockRead(bytes, 0)) {
      if (!reg.text || reg.slot < 0 || reg.slot > 7) continue;
      reply.values[static_cast<std::size_t>(reg.slot)] = std::stod(*reg.text);
    }
    sent[bytes[0]].push_back(reply);
  }
  return sent;
}

// The eight values of a reading's JSON, or nothing for an error or a
// message that is not a whole reading. Compared as numbers: the form a
// value is written in is the data contract's, not the line's.
std::optional<Values> ValuesOf(const std::string& payload) {
  if (payload.find("\"error\"") != std::string::npos) return std::nullopt;
  Values values{};
  for (const Parameter& p : kParameters) {
    const std::string tag = "\"" + std::string(p.key) + "\":";
    const auto at = payload.find(tag);
    if (at == std::string::npos) return std::nullopt;
    char* end = nullptr;
    const char* start = payload.c_str() + at + tag.size();
    values[static_cast<std::size_t>(p.slot)] = std::strtod(start, &end);
    if (end == start) return std::nullopt;
  }
  return values;
}

bool Same(const Values& a, const Values& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-6) return false;
  }
  return true;
}

// One line of one run.
struct LineOutcome {
  long sent = 0;      // replies the simulator sent whole
  long verified = 0;  // readings that arrived with the values of one of them
  long wrong = 0;     // readings that match no reply sent
  long errors = 0;    // polls published as failed
  double rate = 0;    // verified readings a second, by the simulator's clock
  std::map<int, double> sensorRate;
  std::vector<double> latencyMs;  // of the readings sent before the broker was stopped
  long held = 0;                  // verified readings sent while the broker was away
  long peakKiB = 0;
  int exitStatus = -1;
  long lost() const { return sent - verified; }
};

double RateOf(std::vector<double> times) {
  if (times.size() < 2) return 0;
  std::sort(times.begin(), times.end());
  return static_cast<double>(times.size() - 1) / ((times.back() - times.front()) / 1000);
}

// Matches the readings of one line against its simulator's log.
// The broker's stop and its start again, by the epoch's clock.
struct Outage {
  double fromMs = 1e300;
  double toMs = 1e300;
};

// The sensors' rates count the replies sent from `rateSinceMs` on.
void Verify(const std::map<int, std::vector<SentReply>>& sent, const std::map<int, std::vector<Arrival>>& arrivals,
            const Outage& outage, double rateSinceMs, LineOutcome& out) {
  std::vector<double> lineTimes;
  for (const auto& [address, replies] : sent) out.sent += static_cast<long>(replies.size());
  for (const auto& [address, readings] : arrivals) {
    const auto found = sent.find(address);
    static const std::vector<SentReply> kNone;
    const std::vector<SentReply>& replies = found == sent.end() ? kNone : found->second;
    std::set<std::string> seen;
    std::size_t next = 0;
    std::vector<double> times;
    std::vector<double> timesSince;
    for (const Arrival& a : readings) {
      if (!seen.insert(a.payload).second) continue;  // a QoS 1 duplicate
      const std::optional<Values> values = ValuesOf(a.payload);
      if (!values) {
        ++out.errors;
        continue;
      }
      std::size_t j = next;
      while (j < replies.size() && !Same(*values, replies[j].values)) ++j;
      if (j == replies.size()) {
        ++out.wrong;
        continue;
      }
      ++out.verified;
      times.push_back(replies[j].atMs);
      if (replies[j].atMs >= rateSinceMs) timesSince.push_back(replies[j].atMs);
      if (replies[j].atMs < outage.fromMs) out.latencyMs.push_back(a.atMs - replies[j].atMs);
      if (replies[j].atMs >= outage.fromMs && replies[j].atMs <= outage.toMs) ++out.held;
      next = j + 1;
    }
    out.sensorRate[address] = RateOf(timesSince);
    lineTimes.insert(lineTimes.end(), times.begin(), times.end());
  }
  out.rate = RateOf(lineTimes);
}

// ---------------------------------------------------------------------------
// A run

struct RunSpec {
  int lines;
  double seconds;
  std::optional<int> brokerStopSignal;  // stopped mid-run with it, and started again
  // The address whose sensor falls silent after answering a quarter of the
  // rounds; the sensors' rates are then those after its last reply.
  std::optional<int> unplugged;
};

struct RunOutcome {
  std::vector<LineOutcome> lines;
  double outageSeconds = 0;
};

RunOutcome RunFleet(const RunSpec& spec) {
  TempDir dir;
  Broker broker(dir);
  broker.start();
  Subscriber subscriber(broker.port(), "fleet-bench-reader");

  std::vector<std::unique_ptr<SimProcess>> sims;
  // Monitors still running when the run is left early (a simulator that
  // did not start) are ended with it; -1 marks one already reaped.
  struct Monitors : std::vector<pid_t> {
    ~Monitors() {
      for (const pid_t pid : *this) {
        if (pid <= 0) continue;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } monitors;
  // With a sensor unplugged, enough rounds after it for the others' rates.
  const long rounds = std::max(spec.unplugged ? 12L : 3L, std::lround(spec.seconds * kLineLimit / kSensors));
  const std::string ctl = SiblingProgram("kv6240ctl");
  for (int line = 0; line < spec.lines; ++line) {
    const std::string name = "L" + std::to_string(line);
    std::vector<std::string> simArgs{"--pace", "--seed", std::to_string(1000 * line + 1), "--log",
                                     dir.file(name + ".sim.log")};
    std::vector<std::string> ctlArgs{"monitor", "--interval", "50", "--count", std::to_string(rounds), "--mqtt",
                                     "mqtt://127.0.0.1:" + std::to_string(broker.port()), "--topic-prefix",
                                     std::string(kTopicRoot) + "/" + name};
    for (int address = 1; address <= kSensors; ++address) {
      simArgs.push_back("--address");
      simArgs.push_back(std::to_string(address));
      ctlArgs.push_back("--address");
      ctlArgs.push_back(std::to_string(address));
    }
    if (spec.unplugged) {
      simArgs.push_back("--fault-unplug");
      simArgs.push_back(std::to_string(*spec.unplugged) + ":" + std::to_string(std::max(3L, rounds / 4)));
    }
    sims.push_back(std::make_unique<SimProcess>(simArgs, dir.file(name + ".sim.err")));
    ctlArgs.push_back("--port");
    ctlArgs.push_back(sims.back()->path());
    monitors.push_back(Spawn(ctl, ctlArgs, dir.file(name + ".ctl.out"), dir.file(name + ".ctl.err")));
  }

  RunOutcome run;
  run.lines.resize(static_cast<std::size_t>(spec.lines));
  const auto started = Clock::now();
  const auto stopAt = started + std::chrono::milliseconds(static_cast<long>(spec.seconds * 400));
  std::optional<Clock::time_point> restartAt;
  Outage outage;
  // Past its count, a monitor drains what it holds; it gets as long again.
  const auto giveUpAt = started + std::chrono::milliseconds(static_cast<long>(spec.seconds * 2000)) +
                        std::chrono::seconds(60);
  std::size_t running = monitors.size();
  while (running > 0 && Clock::now() < giveUpAt) {
    SleepMs(200);
    if (spec.brokerStopSignal && !restartAt && Clock::now() >= stopAt) {
      outage.fromMs = EpochMsNow();
      broker.stop(*spec.brokerStopSignal);
      restartAt = Clock::now() + kOutage;
    }
    if (restartAt && Clock::now() >= *restartAt && run.outageSeconds == 0) {
      broker.start();
      outage.toMs = EpochMsNow();
      run.outageSeconds = std::chrono::duration<double>(Clock::now() - *restartAt + kOutage).count();
    }
    running = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
      LineOutcome& line = run.lines[i];
      if (line.exitStatus >= 0) continue;
      line.peakKiB = std::max(line.peakKiB, ResidentKiB(monitors[i]));
      if (const auto status = Reaped(monitors[i])) {
        line.exitStatus = *status;
        monitors[i] = -1;
      } else {
        ++running;
      }
    }
  }
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (run.lines[i].exitStatus >= 0) continue;
    kill(monitors[i], SIGKILL);
    waitpid(monitors[i], nullptr, 0);
    monitors[i] = -1;
    std::printf("  line %zu: kv6240ctl did not end in time and was killed\n", i);
  }
  for (auto& sim : sims) sim->stop();

  std::vector<std::map<int, std::vector<SentReply>>> sent;
  std::size_t expected = 0;
  for (int line = 0; line < spec.lines; ++line) {
    sent.push_back(ReadSimLog(dir.file("L" + std::to_string(line) + ".sim.log")));
    for (const auto& [address, replies] : sent.back()) expected += replies.size();
  }
  // Whatever is still on its way from the broker; done once no more has come
  // for two seconds after the count of replies sent is reached, or for ten.
  std::size_t seen = subscriber.size();
  for (int quiet = 0; quiet < (seen >= expected ? 10 : 50); ++quiet) {
    SleepMs(200);
    if (subscriber.size() != seen) quiet = 0;
    seen = subscriber.size();
  }

  std::vector<std::map<int, std::vector<Arrival>>> arrivals(static_cast<std::size_t>(spec.lines));
  for (Arrival& a : subscriber.take()) {
    int line = -1;
    int address = -1;
    char tail[16] = {};
    if (std::sscanf(a.topic.c_str(), "fleet/L%d/%d/%15s", &line, &address, tail) != 3 ||
        std::string(tail) != "reading" || line < 0 || line >= spec.lines) {
      continue;
    }
    arrivals[static_cast<std::size_t>(line)][address].push_back(std::move(a));
  }
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    double since = 0;
    if (spec.unplugged) {
      const auto replies = sent[i].find(*spec.unplugged);
      since = replies == sent[i].end() || replies->second.empty() ? 1e300 : replies->second.back().atMs;
    }
    Verify(sent[i], arrivals[i], outage, since, run.lines[i]);
  }
  return run;
}

// The figures of one N.
struct FleetRow {
  int lines = 0;
  Summary share;  // of the line limit, over the lines
  Summary latency;
  long sent = 0;
  long held = 0;  // sent while the broker was away
  long lost = 0;
  long wrong = 0;
  long errors = 0;  // failed polls published, all 30 answering
  double outage = 0;
  Summary peakMiB;
  double unpluggedMinShare = 0;  // the lowest other sensor's rate over its own rate with all 30
  long unpluggedLost = 0;
  long unpluggedWrong = 0;
  long unpluggedPolls = 0;  // failed polls published: the silent address's
  std::vector<int> exitStatuses;
  bool sharesMet() const { return share.min >= kGoalShare; }
  // Only a run in which readings had to be held shows that none is lost; a
  // monitor that says it could not deliver (exit 4) misses it too.
  bool lossMet() const {
    return lost == 0 && wrong == 0 && held > 0 &&
           std::all_of(exitStatuses.begin(), exitStatuses.end(), [](int s) { return s == 0; });
  }
  bool unpluggedMet() const { return unpluggedMinShare >= kGoalShare && unpluggedLost == 0 && unpluggedWrong == 0; }
};

FleetRow MeasureFleet(int lines, double seconds, double unpluggedSeconds, int brokerStopSignal) {
  FleetRow row;
  row.lines = lines;
  const RunOutcome all = RunFleet({lines, seconds, brokerStopSignal, std::nullopt});
  std::vector<double> shares;
  std::vector<double> latency;
  std::vector<double> peaks;
  for (const LineOutcome& line : all.lines) {
    shares.push_back(line.rate / kLineLimit);
    latency.insert(latency.end(), line.latencyMs.begin(), line.latencyMs.end());
    peaks.push_back(static_cast<double>(line.peakKiB) / 1024);
    row.sent += line.sent;
    row.held += line.held;
    row.lost += line.lost();
    row.wrong += line.wrong;
    row.errors += line.errors;
    row.exitStatuses.push_back(line.exitStatus);
  }
  row.share = Summarize(shares);
  row.latency = Summarize(latency);
  row.peakMiB = Summarize(peaks);
  row.outage = all.outageSeconds;

  const RunOutcome unplugged = RunFleet({lines, unpluggedSeconds, std::nullopt, kUnpluggedAddress});
  row.unpluggedMinShare = 1e9;
  for (std::size_t i = 0; i < unplugged.lines.size(); ++i) {
    const LineOutcome& line = unplugged.lines[i];
    row.unpluggedLost += line.lost();
    row.unpluggedWrong += line.wrong;
    row.unpluggedPolls += line.errors;
    for (int address = 1; address <= kSensors; ++address) {
      if (address == kUnpluggedAddress) continue;
      const auto before = all.lines[i].sensorRate.find(address);
      const auto after = line.sensorRate.find(address);
      const double was = before == all.lines[i].sensorRate.end() ? 0 : before->second;
      const double is = after == line.sensorRate.end() ? 0 : after->second;
      row.unpluggedMinShare = std::min(row.unpluggedMinShare, was > 0 ? is / was : 0);
    }
  }
  return row;
}

const char* Met(bool met) { return met ? "yes" : "**no**"; }

void PrintTable(const std::vector<FleetRow>& rows) {
  std::printf("\n<!-- fleet: begin -->\n\n");
  std::printf("| Lines × 30 sensors | Line rate, lowest / median share of %.2f /s | Latency p50 / p99 | "
              "Readings sent / held / lost / wrong across a %.0f s broker stop | Peak RSS a kv6240ctl, median / max | "
              "One unplugged: lowest other sensor's share of its rate | Goals met (rate, loss, unplugged) |\n",
              kLineLimit, std::chrono::duration<double>(kOutage).count());
  std::printf("|---:|---:|---:|---:|---:|---:|---|\n");
  for (const FleetRow& r : rows) {
    std::printf("| %d | %.3f / %.3f | %.1f / %.1f ms | %ld / %ld / %ld / %ld | %.1f / %.1f MiB | %.3f | %s, %s, %s |\n",
                r.lines, r.share.min, r.share.median, r.latency.median, r.latency.p99, r.sent, r.held, r.lost, r.wrong,
                r.peakMiB.median, r.peakMiB.max, r.unpluggedMinShare, Met(r.sharesMet()), Met(r.lossMet()),
                Met(r.unpluggedMet()));
  }
  std::printf("\n<!-- fleet: end -->\n\n");
}

std::vector<int> LineCounts(const Options& options) {
  const char* fromEnv = std::getenv("FLEET_LINES");
  std::vector<double> numbers = options.numbers("lines", {1, 8, 32});
  if (fromEnv != nullptr && *fromEnv != '\0') {
    numbers.clear();
    std::istringstream in(fromEnv);
    for (std::string n; std::getline(in, n, ',');) numbers.push_back(std::stod(n));
  }
  std::vector<int> counts;
  for (double n : numbers) counts.push_back(std::max(1, static_cast<int>(n)));
  return counts;
}

}  // namespace

int Run(int argc, char** argv) {
  const Options options(argc, argv);
  if (!options.ok()) return 2;
  const std::vector<int> lineCounts = LineCounts(options);
  const double seconds = options.number("seconds", 30);
  const double unpluggedSeconds = options.number("unplugged-seconds", 45);
  const std::string stopWith = options.text("broker-stop", "term");
  if (stopWith != "term" && stopWith != "kill") {
    std::fprintf(stderr, "%s: --broker-stop takes term or kill, not '%s'\n", argv[0], stopWith.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);

  PrintHeading("a fleet: N paced 9600-baud lines x %d sensors, one kv6240ctl monitor --mqtt each, one mosquitto",
               kSensors);
  std::printf("line limit = 1000 / ((8 + 3.5 + 21) x %.4f ms + %.0f ms turnaround) = %.2f polls/s; "
              "%.0f s a run with a broker stop (SIG%s) of %.0f s at 40 %%; %.0f s with address %d unplugged after a "
              "quarter\n",
              kCharacterMs, kTurnaroundMs, kLineLimit, seconds, stopWith == "kill" ? "KILL" : "TERM",
              std::chrono::duration<double>(kOutage).count(), unpluggedSeconds, kUnpluggedAddress);
  std::printf("goals: every line >= %.2f x limit; 0 readings lost or wrong across the broker stop, every kv6240ctl "
              "exiting 0; with one sensor unplugged every other >= %.2f x its rate\n",
              kGoalShare, kGoalShare);

  std::vector<FleetRow> rows;
  std::vector<std::string> missed;
  for (const int lines : lineCounts) {
    const FleetRow r = MeasureFleet(lines, seconds, unpluggedSeconds, stopWith == "kill" ? SIGKILL : SIGTERM);
    std::string statuses;
    for (int s : r.exitStatuses) statuses += (statuses.empty() ? "" : ",") + std::to_string(s);
    std::printf("N=%d: line share of the limit lowest %.3f median %.3f; latency p50 %.1f ms p99 %.1f ms max %.1f ms "
                "(%zu readings before the stop); sent %ld, held while the broker was away %ld, lost %ld, wrong %ld, "
                "failed polls %ld; broker away %.1f s; peak RSS median %.1f MiB max %.1f MiB; "
                "unplugged: lowest share %.3f, lost %ld, wrong %ld, failed polls %ld; kv6240ctl exit statuses %s\n",
                lines, r.share.min, r.share.median, r.latency.median, r.latency.p99, r.latency.max, r.latency.count,
                r.sent, r.held, r.lost, r.wrong, r.errors, r.outage, r.peakMiB.median, r.peakMiB.max,
                r.unpluggedMinShare, r.unpluggedLost, r.unpluggedWrong, r.unpluggedPolls, statuses.c_str());
    std::fflush(stdout);
    if (!r.sharesMet()) missed.push_back(Format("N=%d: a line at %.3f of its limit", lines, r.share.min));
    if (!r.lossMet()) {
      missed.push_back(Format("N=%d: %ld readings lost, %ld wrong, %ld held while the broker was away, "
                              "exit statuses %s",
                              lines, r.lost, r.wrong, r.held, statuses.c_str()));
    }
    if (!r.unpluggedMet()) {
      missed.push_back(Format("N=%d: with one sensor unplugged another at %.3f of its rate (%ld lost, %ld wrong)",
                              lines, r.unpluggedMinShare, r.unpluggedLost, r.unpluggedWrong));
    }
    rows.push_back(r);
  }
  PrintTable(rows);
  Report("fleet goals missed", static_cast<double>(missed.size()), "");
  for (const std::string& m : missed) std::printf("  missed: %s\n", m.c_str());
  return missed.empty() ? 0 : 1;
}

int main(int argc, char** argv) { return RunReportingErrors(argc, argv, Run); }
