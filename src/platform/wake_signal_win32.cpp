#include "platform/wake_signal.h"

#include "platform/socket_system.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>

// Windows has no event descriptor that a socket notifier can watch, so the
// wake-up is a non-blocking UDP socket on the loopback address, connected to
// itself: raising sends it one empty datagram, clearing reads all that are
// queued. A full queue refuses the send, which is fine: the socket is
// readable already.

namespace durori {
namespace {

SOCKET as_socket(intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

WakeSignal::WakeSignal() {
  if (start_socket_system() != SocketSystemStart::kReady) return;
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int length = sizeof address;
  u_long non_blocking = 1;
  if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::ioctlsocket(s, FIONBIO, &non_blocking) != 0) {
    ::closesocket(s);
    return;
  }
  handle_ = static_cast<intptr_t>(s);
}

WakeSignal::~WakeSignal() {
  if (valid()) ::closesocket(as_socket(handle_));
}

void WakeSignal::raise() const {
  if (!valid()) return;
  const char none = 0;
  ::send(as_socket(handle_), &none, 0, 0);
}

void WakeSignal::clear() const {
  if (!valid()) return;
  char sink[16];
  while (::recv(as_socket(handle_), sink, sizeof sink, 0) >= 0) {
  }
}

}  // namespace durori
