// SPDX-License-Identifier: MIT
// A plant's fleet: N lines of 30 sensors each (kv6240-sim with 30 addresses
// on a paced 9600-baud line over a pseudo-terminal), one kv6240ctl monitor
// --mqtt per line, one mosquitto. For N = 1, 8 and 32 (or the counts given
// as arguments) it measures, through the real path:
//
//   - each line's verified polls a second against the least a poll takes
//     on that line (request, 3.5 characters of silence, the turnaround,
//     the reply), goal >= 0.95 of it;
//   - reply-to-subscriber latency, p50 and p99: from the end of the reply
//     in the simulator's frame log to its arrival at a subscriber, for the
//     replies before the broker's restart;
//   - readings lost across a restart of the broker mid-run, goal 0: every
//     reply the monitors verified (their summaries count them) reaches the
//     subscriber, each decoded value equal to the registers of a reply the
//     simulator sent to that address, in the order they were sent;
//   - the resident memory of each monitor;
//   - one line with one sensor of 30 unplugged: the 29 others keep >= 0.95
//     of the rate they have with all 30 there.
//
// Exits 1 when a goal is missed. Not a test: ctest never runs it.

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/mqtt_test_broker.h"
#include "tests/support/sim_process.h"

namespace {

using kv6240::cli::test::ReceivedMessage;
using kv6240::cli::test::TestBroker;
using kv6240::cli::test::TestSubscriber;
using kv6240::test::SimProcess;

constexpr int kSensors = 30;
constexpr double kCharMs = 10.0 / 9600.0 * 1000.0;  // 8N1
// Request 8 bytes, 3.5 characters of silence, 5 ms turnaround, reply 21.
constexpr double kPollMs = 8 * kCharMs + 3.5 * kCharMs + 5.0 + 21 * kCharMs;
constexpr double kRateGoal = 0.95;

long RssKiB(qint64 pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void Wait(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

struct Line {
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<QProcess> monitor;
  std::string prefix;
  long rssKiB = 0;
};

// The eight values of a reply's registers as the reading gives them.
std::vector<double> ReplyValues(const QByteArray& frame) {
  std::vector<double> v;
  for (int i = 0; i < 8; ++i) {
    const auto reg = static_cast<std::uint16_t>((static_cast<std::uint8_t>(frame[3 + 2 * i]) << 8) |
                                                static_cast<std::uint8_t>(frame[4 + 2 * i]));
    if (i == 3) {
      v.push_back(reg / 10000.0);
    } else if (i == 4) {
      v.push_back(static_cast<std::int16_t>(reg));
    } else {
      v.push_back(reg);
    }
  }
  return v;
}

std::vector<double> ReadingValues(const QJsonObject& o) {
  std::vector<double> v;
  for (const char* key : {"smoke", "da_output", "range_max", "scale", "offset", "ad_gain", "da_max", "da_min"}) {
    v.push_back(o.value(QLatin1String(key)).toDouble(-1e9));
  }
  return v;
}

struct Result {
  int lines = 0;
  double worstRateShare = 1;  // of the line's limit
  double p50 = 0;
  double p99 = 0;
  long lost = 0;
  long wrongValues = 0;
  long maxRssKiB = 0;
  double perAddressRate = 0;  // of line 0
  bool ok = true;
};

// Runs `lineCount` lines for `seconds`; with `restart` the broker is
// restarted half-way; `present` sensors answer of the 30 polled.
Result Run(int lineCount, int seconds, bool restart, int present, const QString& dir) {
  Result r;
  r.lines = lineCount;
  QDir().mkpath(dir);
  TestBroker broker(dir, false);
  if (!broker.running()) {
    std::printf("FAILED: %s\n", broker.error().toStdString().c_str());
    r.ok = false;
    return r;
  }
  const QString credentials = QDir(dir).filePath(QStringLiteral("fleet.credentials"));
  {
    QFile f(credentials);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray("username=") + TestBroker::kUser + "\npassword=" + TestBroker::kPassword + "\n");
    f.close();
    QFile::setPermissions(credentials, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  }
  TestSubscriber subscriber(broker.port(), "kv6240/#", "fleet-reader-" + std::to_string(lineCount));
  subscriber.waitSubscribed();

  std::vector<Line> lines(static_cast<std::size_t>(lineCount));
  for (int k = 0; k < lineCount; ++k) {
    Line& line = lines[static_cast<std::size_t>(k)];
    QStringList simArgs{QStringLiteral("--pace"), QStringLiteral("--seed"), QString::number(k + 1)};
    for (int a = 1; a <= present; ++a) simArgs << QStringLiteral("--address") << QString::number(a);
    line.sim = std::make_unique<SimProcess>(simArgs);
    if (!line.sim->ready()) {
      std::printf("FAILED: simulator %d: %s\n", k, line.sim->error().toStdString().c_str());
      r.ok = false;
      return r;
    }
    // kv6240/<line>/... is below the prefix the broker's ACL lets it write.
    line.prefix = "kv6240/fleet" + std::to_string(k);
    QStringList args{QStringLiteral("--port"), line.sim->path(), QStringLiteral("monitor"), QStringLiteral("--interval"),
                     QStringLiteral("50"), QStringLiteral("--timeout"), QStringLiteral("100"), QStringLiteral("--mqtt"),
                     QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port()), QStringLiteral("--topic-prefix"),
                     QString::fromStdString(line.prefix), QStringLiteral("--mqtt-credentials"), credentials,
                     QStringLiteral("--mqtt-client-id"), QStringLiteral("fleet-%1").arg(k)};
    for (int a = 1; a <= kSensors; ++a) args << QStringLiteral("--address") << QString::number(a);
    line.monitor = std::make_unique<QProcess>();
    line.monitor->setStandardOutputFile(QProcess::nullDevice());
    line.monitor->start(QStringLiteral(KV6240CTL_PATH), args);
    line.monitor->waitForStarted(10000);
  }
  Wait(seconds * 500);
  // Latency is measured before the restart; what waited through it is
  // counted by the loss check.
  const qint64 restartAt = restart ? QDateTime::currentMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
  if (restart) {
    broker.stop();
    Wait(1000);
    broker.start();
  }
  Wait(seconds * 500);
  for (Line& line : lines) line.rssKiB = RssKiB(line.monitor->processId());
  for (Line& line : lines) ::kill(static_cast<pid_t>(line.monitor->processId()), SIGTERM);
  long verifiedByMonitors = 0;
  for (Line& line : lines) {
    line.monitor->waitForFinished(60000);
    // "kv6240ctl: monitor: polls 531, replies 531, ..."
    const QString err = QString::fromUtf8(line.monitor->readAllStandardError());
    const qsizetype at = err.indexOf(QLatin1String(", replies "));
    if (at >= 0) verifiedByMonitors += err.mid(at + 10).section(QLatin1Char(','), 0, 0).toLong();
    if (line.monitor->exitCode() != 0 && present == kSensors) {
      std::printf("FAILED: a monitor exited %d\n", line.monitor->exitCode());
      r.ok = false;
    }
    line.sim->stop();
  }
  // Everything sent is with the broker by now; the subscriber may lag.
  std::size_t expected = 0;
  std::vector<QList<kv6240::test::LoggedFrame>> sent(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    sent[k] = lines[k].sim->logged(QStringLiteral("tx"));
    expected += static_cast<std::size_t>(sent[k].size());
  }
  subscriber.waitFor([&](const std::vector<ReceivedMessage>& m) {
    std::set<std::string> seen;
    for (const ReceivedMessage& x : m) {
      if (x.topic.ends_with("/reading") && x.payload.find("\"error\"") == std::string::npos) {
        seen.insert(x.topic + " " + x.payload);
      }
    }
    return static_cast<long>(seen.size()) >= verifiedByMonitors;
  });
  (void)expected;

  // Per line and address: the readings as they first came, in order.
  std::map<std::string, std::map<int, std::vector<const ReceivedMessage*>>> got;
  std::set<std::string> seen;
  const std::vector<ReceivedMessage> messages = subscriber.messages();
  for (const ReceivedMessage& m : messages) {
    if (!m.topic.ends_with("/reading") || m.payload.find("\"error\"") != std::string::npos) continue;
    // A QoS 1 repeat; two lines may send the same payload at one time.
    if (!seen.insert(m.topic + " " + m.payload).second) continue;
    const std::string prefix = m.topic.substr(0, m.topic.find('/', m.topic.find('/') + 1));
    const int address = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object().value("address").toInt();
    got[prefix][address].push_back(&m);
  }
  std::vector<double> latencies;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    std::map<int, std::vector<const kv6240::test::LoggedFrame*>> replies;
    for (const kv6240::test::LoggedFrame& f : sent[k]) {
      if (f.bytes.size() == 21) replies[static_cast<std::uint8_t>(f.bytes[0])].push_back(&f);
    }
    long verified = 0;
    qint64 first = 0;
    qint64 last = 0;
    for (auto& [address, frames] : replies) {
      // Each reading is one of the replies sent to its address, in order;
      // a reply with no reading was one the monitor did not verify in time.
      std::size_t next = 0;
      for (const ReceivedMessage* reading : got[lines[k].prefix][address]) {
        const std::vector<double> values =
            ReadingValues(QJsonDocument::fromJson(QByteArray::fromStdString(reading->payload)).object());
        std::size_t i = next;
        while (i < frames.size() && ReplyValues(frames[i]->bytes) != values) ++i;
        if (i == frames.size()) {
          ++r.wrongValues;
          continue;
        }
        if (frames[i]->atMs < restartAt) latencies.push_back(static_cast<double>(reading->atMs - frames[i]->atMs));
        ++verified;
        first = first == 0 ? frames[i]->atMs : std::min(first, frames[i]->atMs);
        last = std::max(last, frames[i]->atMs);
        next = i + 1;
      }
    }
    const double span = static_cast<double>(last - first) / 1000.0;
    // Polls of an absent sensor take the line's time too: the share is of
    // what the line could carry in the span, polls and timeouts alike.
    const double rate = span > 0 ? static_cast<double>(verified) / span : 0;
    const double share = rate * kPollMs / 1000.0;
    if (present == kSensors) r.worstRateShare = std::min(r.worstRateShare, share);
    if (k == 0) r.perAddressRate = rate / present;
    r.maxRssKiB = std::max(r.maxRssKiB, lines[k].rssKiB);
  }
  r.lost = verifiedByMonitors - static_cast<long>(seen.size());
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    r.p50 = latencies[latencies.size() / 2];
    r.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1, 8, 32};
  constexpr int kSeconds = 20;
  bool ok = true;
  QTemporaryDir dir;
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("fleet: %d sensors a line, paced 9600 baud, a poll at least %.1f ms (%.1f a second)\n", kSensors, kPollMs,
              1000.0 / kPollMs);
  std::printf("%6s %14s %9s %9s %6s %11s %10s\n", "lines", "rate of limit", "p50 ms", "p99 ms", "lost", "bad values",
              "RSS KiB");
  double fullPerAddress = 0;
  for (const int n : counts) {
    const Result r = Run(n, kSeconds, true, kSensors, dir.filePath(QStringLiteral("n%1").arg(n)));
    std::printf("%6d %13.3f %9.0f %9.0f %6ld %11ld %10ld\n", n, r.worstRateShare, r.p50, r.p99, r.lost, r.wrongValues,
                r.maxRssKiB);
    if (n == counts.front()) fullPerAddress = r.perAddressRate;
    const bool met = r.ok && r.worstRateShare >= kRateGoal && r.lost == 0 && r.wrongValues == 0;
    if (!met) std::printf("FAILED: %d lines: a goal is missed (rate >= %.2f, 0 lost, 0 bad values)\n", n, kRateGoal);
    ok = ok && met;
  }
  // One line, sensor 30 unplugged: the 29 others against their rate with
  // all 30 there.
  const Result unplugged = Run(1, kSeconds, false, kSensors - 1, dir.filePath(QStringLiteral("unplugged")));
  const double keep = fullPerAddress > 0 ? unplugged.perAddressRate / fullPerAddress : 0;
  std::printf("one of %d unplugged: the others at %.3f of their rate (goal >= %.2f)\n", kSensors, keep, kRateGoal);
  if (keep < kRateGoal || unplugged.lost != 0 || unplugged.wrongValues != 0) {
    std::printf("FAILED: the others did not keep their rate\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
