// SPDX-License-Identifier: MIT
#include "serial/tcp_transport.h"

#include <QUrl>

namespace kv6240 {

std::optional<NetworkAddress> ParseNetworkDevice(const QString& device) {
  if (!device.startsWith(QLatin1String("tcp://"), Qt::CaseInsensitive)) return std::nullopt;
  const QUrl url(device, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty() || url.port() < 1 || !url.userInfo().isEmpty() ||
      !(url.path().isEmpty() || url.path() == QLatin1String("/")) || url.hasQuery() ||
      url.hasFragment()) {
    return std::nullopt;
  }
  return NetworkAddress{url.host(), static_cast<quint16>(url.port())};
}

TcpTransport::TcpTransport(QObject* parent) : Transport(parent) {}

TcpTransport::~TcpTransport() = default;

void TcpTransport::setConnectionTimers(const ConnectionTimers& timers) {
  timers_ = timers;
  if (link_) link_->setConnectionTimers(timers);
}

bool TcpTransport::open(const QString& device, const LineSettings&) {
  const std::optional<NetworkAddress> address = ParseNetworkDevice(device);
  if (!address) {
    errorString_ = QStringLiteral("not a device server's address; the form is tcp://HOST:PORT");
    return false;
  }
  if (!link_) {
    link_ = MakeNetworkLink(kTakenInAtMost, this, errorString_);
    if (!link_) return false;
    // Hands over timers set before the link existed; later changes reach it through
    // setConnectionTimers().
    link_->setConnectionTimers(timers_);
    link_->setHandlers([this] { emit bytesArrived(); },
                       [this](const QString& reason) {
                         // Stored first, so that a slot on failed() that calls errorString() finds
                         // this reason.
                         errorString_ = reason;
                         emit failed(reason);
                       });
  }
  return link_->open(address->host, address->port, errorString_);
}

void TcpTransport::close() {
  // Closed by us: what the connection says while it goes is no failure.
  if (link_) link_->close();
}

qint64 TcpTransport::read(char* into, qint64 most) { return link_ ? link_->read(into, most) : 0; }

void TcpTransport::takeHeldBytes() {
  if (link_) link_->takeHeldBytes();
}

void TcpTransport::dropInput() {
  if (link_) link_->dropInput();
}

bool TcpTransport::write(const QByteArray& bytes) { return link_ && link_->write(bytes); }

}  // namespace kv6240
