// SPDX-License-Identifier: MIT
#include "serial/network_link.h"

#include <QCoreApplication>
#include <QLibrary>
#include <mutex>

namespace kv6240 {

namespace {

// Hands out links from one of two makers, kept in a process-wide record under one mutex. A maker
// set by the program wins; otherwise the first request resolves one from the module library and
// later requests reuse it. A failed lookup is not remembered, so the next request tries again.
struct Makers {
  std::mutex mutex;
  NetworkLinkMaker linked = nullptr;
  NetworkLinkMaker loaded = nullptr;
  QLibrary module;  // never unloaded: links made by it may live to the end
};

Makers& TheMakers() {
  static Makers makers;
  return makers;
}

}  // namespace

void UseLinkedNetworkLinks(NetworkLinkMaker maker) {
  Makers& makers = TheMakers();
  const std::lock_guard lock(makers.mutex);
  makers.linked = maker;
}

std::unique_ptr<NetworkLink> MakeNetworkLink(qint64 takenInAtMost, QObject* parent, QString& error) {
  Makers& makers = TheMakers();
  const std::lock_guard lock(makers.mutex);
  // The maker runs with the mutex held, so it must not call back into these functions: std::mutex
  // is not recursive.
  if (makers.linked) return std::unique_ptr<NetworkLink>(makers.linked(takenInAtMost, parent));
  if (!makers.loaded) {
    if (!QCoreApplication::instance()) {
      error = QStringLiteral("the network module is looked for beside the program, which needs the application object");
      return nullptr;
    }
    // Installed as the program is: bin/ and lib/kv6240-tool/ side by side.
    makers.module.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kv6240-tool/kv6240-network"));
    // resolve() loads the library when needed and gives null for a missing library or a missing
    // symbol, so one test covers both.
    makers.loaded = reinterpret_cast<NetworkLinkMaker>(makers.module.resolve(kNetworkLinkMakerName));
    if (!makers.loaded) {
      error = QStringLiteral("the program's network module could not be loaded: %1").arg(makers.module.errorString());
      return nullptr;
    }
  }
  return std::unique_ptr<NetworkLink>(makers.loaded(takenInAtMost, parent));
}

}  // namespace kv6240
