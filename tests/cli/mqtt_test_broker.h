// SPDX-License-Identifier: MIT
#pragma once
// Debian's mosquitto broker as the MQTT tests run it, and a subscriber on
// libmosquitto that records what the broker delivers.
//
// The broker listens on 127.0.0.1 only, on ports the OS hands out, with a
// configuration written into the test's temporary directory: a password
// file made by mosquitto_passwd, an ACL, a TLS listener whose certificate a
// throwaway CA made by openssl signed (and a second CA that signed nothing),
// and persistence, so that a restart keeps the subscriber's session and the
// retained status. POSIX (getpwuid, sockets): the tests run on Linux.

#include <mosquitto.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kv6240::cli::test {

// Generous: a loaded machine only makes a test slower.
inline constexpr int kMqttWaitMs = 60000;

// A TCP port on 127.0.0.1 that nothing listens on just now.
inline int FreeLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Runs a helper program to its end; false (and `error` set) if it failed.
inline bool RunTool(const QString& program, const QStringList& args, QString& error) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(kMqttWaitMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    error = program + " " + args.join(QLatin1Char(' ')) + ": " + QString::fromUtf8(p.readAll()) + p.errorString();
    return false;
  }
  return true;
}

class TestBroker {
 public:
  // The publishing user may write below "line/" and "kv6240/" and the
  // status, info, stats and sensor statuses of "readings-denied", not its
  // readings, and use Home Assistant's
  // discovery topics; the reading user reads everything.
  static constexpr const char* kUser = "sensor";
  static constexpr const char* kPassword = "s3cret pass=word";
  static constexpr const char* kReader = "reader";
  static constexpr const char* kReaderPassword = "reader-pass";
  // A local broker's bridge: it forwards below "line/".
  static constexpr const char* kBridge = "bridge";
  static constexpr const char* kBridgePassword = "bridge-pass";

  // `everyPacket`: the log has every packet, for the message of a failed
  // test; a benchmark's broker logs less, as a plant's does.
  // `savedAtEveryChange` keeps the sessions of a broker that is killed; it
  // writes the whole store at every message, which a benchmark of the
  // publisher's rate must not measure.
  explicit TestBroker(const QString& dir, bool everyPacket = true, bool savedAtEveryChange = true)
      : dir_(dir), everyPacket_(everyPacket), savedAtEveryChange_(savedAtEveryChange) {
    if (!writeFiles()) return;
    // A port handed out may be taken again before the broker binds it.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
      port_ = FreeLoopbackPort();
      tlsPort_ = FreeLoopbackPort();
      if (port_ != 0 && tlsPort_ != 0 && port_ != tlsPort_ && writeConfig()) start();
    }
  }
  ~TestBroker() { stop(); }
  TestBroker(const TestBroker&) = delete;
  TestBroker& operator=(const TestBroker&) = delete;

  bool running() const { return process_.state() == QProcess::Running && ready_; }
  QString error() const { return error_; }
  int port() const { return port_; }
  int tlsPort() const { return tlsPort_; }
  QString caFile() const { return path("ca.crt"); }
  QString otherCaFile() const { return path("other-ca.crt"); }
  // The CA's private key: a PEM file, but no certificate.
  QString caKeyFile() const { return path("ca.key"); }


  // SIGTERM: the broker saves its state and ends.
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kMqttWaitMs)) {
      process_.kill();
      process_.waitForFinished(kMqttWaitMs);
    }
    ready_ = false;
  }

  // SIGSTOP: the broker hangs; its connections stay open, unanswered.
  void pause() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }

  // SIGKILL: gone at once, with nothing saved.
  void kill() {
    process_.kill();
    process_.waitForFinished(kMqttWaitMs);
    ready_ = false;
  }

  // What the broker logged from `from` (a size of it) on; with every packet.
  QByteArray log(qsizetype from = 0) const { return logText().mid(from); }

  // Again on the same ports, with the state it saved.
  bool start() {
    ready_ = false;
    // Into a file: a pipe nobody reads would fill and stop the broker.
    const QString log = path("mosquitto.log");
    process_.setStandardOutputFile(log, QIODevice::Append);
    process_.setStandardErrorFile(log, QIODevice::Append);
    const qsizetype from = logText().size();  // a restart appends
    auto says = [&](const char* text) { return logText().mid(from).contains(text); };
    process_.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), path("mosquitto.conf")});
    if (!process_.waitForStarted(kMqttWaitMs)) {
      error_ = QStringLiteral("mosquitto did not start: ") + process_.errorString();
      return false;
    }
    QElapsedTimer clock;
    clock.start();
    // It says "mosquitto version 2.0.11 running" once it listens; the wait
    // ends early if it exits instead.
    while (!says(" running") && process_.state() == QProcess::Running && clock.elapsed() < kMqttWaitMs) {
      process_.waitForFinished(20);
    }
    ready_ = says(" running") && process_.state() == QProcess::Running;
    if (!ready_) error_ = QStringLiteral("mosquitto is not running: ") + QString::fromUtf8(logText().mid(from));
    return ready_;
  }

  // The last lines of the broker's log, for the message of a failed test.
  std::string logTail(int lines = 60) const {
    const QList<QByteArray> all = logText().split('\n');
    QByteArray tail;
    for (qsizetype i = std::max<qsizetype>(0, all.size() - lines); i < all.size(); ++i) tail += all[i] + '\n';
    return tail.toStdString();
  }

 private:
  QString path(const char* name) const { return QDir(dir_).filePath(QString::fromLatin1(name)); }

  QByteArray logText() const {
    QFile f(path("mosquitto.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  bool writeText(const char* name, const QByteArray& text) {
    QFile f(path(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
      error_ = QStringLiteral("cannot write ") + path(name);
      return false;
    }
    return true;
  }

  bool writeFiles() {
    const QString passwords = path("passwords");
    if (!RunTool(QStringLiteral("mosquitto_passwd"),
                 {QStringLiteral("-b"), QStringLiteral("-c"), passwords, kUser, kPassword}, error_) ||
        !RunTool(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), passwords, kReader, kReaderPassword},
                 error_) ||
        !RunTool(QStringLiteral("mosquitto_passwd"), {QStringLiteral("-b"), passwords, kBridge, kBridgePassword},
                 error_)) {
      return false;
    }
    if (!writeText("acl", QByteArray("user ") + kUser +
                              "\ntopic write line/#\ntopic write kv6240/#\ntopic write readings-denied/status\n"
                              "topic write readings-denied/info\ntopic write readings-denied/stats\n"
                              "topic write readings-denied/+/status\n"
                              "topic readwrite homeassistant/#\n"
                              "user " +
                              kReader + "\ntopic read #\nuser " + kBridge + "\ntopic readwrite line/#\n")) {
      return false;
    }
    // An elliptic-curve CA is made in a few milliseconds.
    const QStringList key{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                          QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QString openssl = QStringLiteral("openssl");
    return RunTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
                       QStringList{QStringLiteral("-keyout"), path("ca.key"), QStringLiteral("-out"), caFile(),
                                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=kv6240 test CA")},
                   error_) &&
           RunTool(openssl,
                   QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key +
                       QStringList{QStringLiteral("-keyout"), path("other-ca.key"), QStringLiteral("-out"),
                                   otherCaFile(), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=another CA")},
                   error_) &&
           RunTool(openssl,
                   QStringList{QStringLiteral("req")} + key +
                       QStringList{QStringLiteral("-keyout"), path("server.key"), QStringLiteral("-out"),
                                   path("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
                   error_) &&
           writeText("server.ext", "subjectAltName=IP:127.0.0.1\n") &&
           RunTool(openssl,
                   {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), path("server.csr"),
                    QStringLiteral("-CA"), caFile(), QStringLiteral("-CAkey"), path("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), path("server.crt"),
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), path("server.ext")},
                   error_);
  }

  bool writeConfig() {
    // Run as root, mosquitto changes to the user "mosquitto", which cannot
    // read the test's files; as any other user this line changes nothing.
    const passwd* user = ::getpwuid(::geteuid());
    const QByteArray userName = user != nullptr ? QByteArray(user->pw_name) : QByteArray("mosquitto");
    const QByteArray dir = QDir(dir_).absolutePath().toUtf8();
    return writeText("mosquitto.conf",
                     "per_listener_settings false\n"
                     "allow_anonymous false\n"
                     "password_file " + dir + "/passwords\n"
                     "acl_file " + dir + "/acl\n"
                     "persistence true\n"
                     "persistence_location " + dir + "/\n"
                     // Saved at each change, so that even a broker killed
                     // keeps the sessions of those who subscribed.
                     + QByteArray(savedAtEveryChange_ ? "autosave_on_changes true\nautosave_interval 1\n" : "") +
                     // What waits for the subscriber while it is away is not cut short.
                     "max_queued_messages 0\n"
                     "log_dest stderr\n"
                     // Every packet, for the message of a failed test.
                     + QByteArray(everyPacket_ ? "log_type all\n" : "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n") +
                     "user " + userName + "\n"
                     "listener " + QByteArray::number(port_) + " 127.0.0.1\n"
                     "listener " + QByteArray::number(tlsPort_) + " 127.0.0.1\n"
                     "certfile " + dir + "/server.crt\n"
                     "keyfile " + dir + "/server.key\n");
  }

  QString dir_;
  bool everyPacket_ = true;
  bool savedAtEveryChange_ = true;
  QProcess process_;
  bool ready_ = false;
  int port_ = 0;
  int tlsPort_ = 0;
  QString error_;
};

// A second mosquitto, as a gateway runs it: anonymous on its own loopback
// port, with persistence, bridged to `central` below "line/" at QoS 1, as
// docs/kv6240ctl.md sets it up (store and forward).
class BridgedBroker {
 public:
  BridgedBroker(const QString& dir, const TestBroker& central) : dir_(dir) {
    QDir().mkpath(dir_);
    const passwd* user = ::getpwuid(::geteuid());
    const QByteArray userName = user != nullptr ? QByteArray(user->pw_name) : QByteArray("mosquitto");
    const QByteArray d = QDir(dir_).absolutePath().toUtf8();
    for (int attempt = 0; attempt < 5 && !running(); ++attempt) {
      port_ = FreeLoopbackPort();
      QFile f(QDir(dir_).filePath(QStringLiteral("mosquitto.conf")));
      if (!f.open(QIODevice::WriteOnly)) return;
      f.write("allow_anonymous true\n"
              "persistence true\n"
              "persistence_location " + d + "/\n"
              "autosave_on_changes true\n"
              "autosave_interval 1\n"
              "max_queued_messages 0\n"
              "log_dest stderr\nlog_type all\n"
              "user " + userName + "\n"
              "listener " + QByteArray::number(port_) + " 127.0.0.1\n"
              "connection central\n"
              "address 127.0.0.1:" + QByteArray::number(central.port()) + "\n"
              "remote_username " + TestBroker::kBridge + "\n"
              "remote_password " + TestBroker::kBridgePassword + "\n"
              "topic line/# out 1\n"
              "cleansession false\n"
              "local_clientid kv6240-bridge-local\n"
              "remote_clientid kv6240-bridge-line\n"
              "notifications false\n"
              "restart_timeout 1 2\n");
      f.close();
      start();
    }
  }
  ~BridgedBroker() { stop(); }
  BridgedBroker(const BridgedBroker&) = delete;
  BridgedBroker& operator=(const BridgedBroker&) = delete;

  int port() const { return port_; }
  bool running() const { return process_.state() == QProcess::Running && ready_; }
  QString error() const { return error_; }

  bool start() {
    ready_ = false;
    const QString log = QDir(dir_).filePath(QStringLiteral("mosquitto.log"));
    process_.setStandardOutputFile(log, QIODevice::Append);
    process_.setStandardErrorFile(log, QIODevice::Append);
    const qsizetype from = logText().size();
    process_.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), QDir(dir_).filePath(QStringLiteral("mosquitto.conf"))});
    if (!process_.waitForStarted(kMqttWaitMs)) return false;
    QElapsedTimer clock;
    clock.start();
    while (!logText().mid(from).contains(" running") && process_.state() == QProcess::Running &&
           clock.elapsed() < kMqttWaitMs) {
      process_.waitForFinished(20);
    }
    ready_ = logText().mid(from).contains(" running") && process_.state() == QProcess::Running;
    if (!ready_) error_ = QString::fromUtf8(logText().mid(from));
    return ready_;
  }

  // SIGTERM: it saves what waits for the central broker, and ends.
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(kMqttWaitMs)) {
      process_.kill();
      process_.waitForFinished(kMqttWaitMs);
    }
    ready_ = false;
  }

  std::string logTail(int lines = 40) const {
    const QList<QByteArray> all = logText().split('\n');
    QByteArray tail;
    for (qsizetype i = std::max<qsizetype>(0, all.size() - lines); i < all.size(); ++i) tail += all[i] + '\n';
    return tail.toStdString();
  }

 private:
  QByteArray logText() const {
    QFile f(QDir(dir_).filePath(QStringLiteral("mosquitto.log")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QString dir_;
  QProcess process_;
  bool ready_ = false;
  int port_ = 0;
  QString error_;
};

struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
  qint64 atMs = 0;  // when it came, in ms since the epoch
};

// Subscribes as the reading user to `filter` at QoS 1 in a session the
// broker keeps (and saves) while the subscriber is away, and records every
// message in the order it came. It reconnects by itself after a restart of
// the broker.
class TestSubscriber {
 public:
  TestSubscriber(int port, const std::string& filter, const std::string& clientId) : filter_(filter) {
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    mosq_ = mosquitto_new(clientId.c_str(), false, this);
    if (mosq_ == nullptr) return;
    mosquitto_username_pw_set(mosq_, TestBroker::kReader, TestBroker::kReaderPassword);
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    mosquitto_connect_with_flags_callback_set(mosq_, [](mosquitto* m, void* self, int rc, int flags) {
      // A session the broker kept holds the subscription already;
      // subscribing again would bring the retained messages once more.
      if (rc == 0 && (flags & 1) == 0) {
        mosquitto_subscribe(m, nullptr, static_cast<TestSubscriber*>(self)->filter_.c_str(), 1);
      } else if (rc == 0) {
        static_cast<TestSubscriber*>(self)->markSubscribed();
      }
    });
    mosquitto_subscribe_callback_set(mosq_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<TestSubscriber*>(self)->markSubscribed();
    });
    mosquitto_message_callback_set(mosq_, [](mosquitto*, void* self, const mosquitto_message* m) {
      static_cast<TestSubscriber*>(self)->received(m);
    });
    if (mosquitto_connect(mosq_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) mosquitto_loop_start(mosq_);
  }
  ~TestSubscriber() {
    if (mosq_ == nullptr) return;
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, true);
    mosquitto_destroy(mosq_);
  }
  TestSubscriber(const TestSubscriber&) = delete;
  TestSubscriber& operator=(const TestSubscriber&) = delete;

  std::vector<ReceivedMessage> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  bool waitSubscribed() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(kMqttWaitMs), [&] { return subscribed_; });
  }

  // Waits until `done` holds for the messages; `pump` runs between looks
  // (to read a child's output, whose pipe must not fill).
  bool waitFor(const std::function<bool(const std::vector<ReceivedMessage>&)>& done,
               const std::function<void()>& pump = {}) {
    QElapsedTimer clock;
    clock.start();
    std::unique_lock lock(mutex_);
    while (!done(messages_)) {
      if (clock.elapsed() > kMqttWaitMs) return false;
      changed_.wait_for(lock, std::chrono::milliseconds(20));
      if (pump) {
        lock.unlock();
        pump();
        lock.lock();
      }
    }
    return true;
  }

 private:
  void markSubscribed() {
    std::lock_guard lock(mutex_);
    subscribed_ = true;
    changed_.notify_all();
  }

  void received(const mosquitto_message* m) {
    std::lock_guard lock(mutex_);
    messages_.push_back(ReceivedMessage{m->topic, std::string(static_cast<const char*>(m->payload),
                                                              static_cast<std::size_t>(m->payloadlen)),
                                        m->retain, QDateTime::currentMSecsSinceEpoch()});
    changed_.notify_all();
  }

  std::string filter_;
  mosquitto* mosq_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool subscribed_ = false;
  std::vector<ReceivedMessage> messages_;
};

}  // namespace kv6240::cli::test
