// SPDX-License-Identifier: MIT
// The network module: SocketLink in a library of its own, which the program
// loads at its first tcp:// device (MakeNetworkLink), so that the network
// library comes with it and not at start-up.

#include <QtGlobal>
#include <type_traits>

#include "serial/socket_link.h"

extern "C" Q_DECL_EXPORT kv6240::NetworkLink* kv6240_make_network_link(qint64 takenInAtMost, QObject* parent) {
  return kv6240::MakeSocketLink(takenInAtMost, parent);
}

static_assert(std::is_same_v<decltype(&kv6240_make_network_link), kv6240::NetworkLinkMaker>,
              "the module's maker has the form MakeNetworkLink calls");
