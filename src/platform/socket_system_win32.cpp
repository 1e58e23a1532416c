#include "platform/socket_system.h"

#include <winsock2.h>

#include <mutex>

namespace durori {

SocketSystemStart start_socket_system() {
  static std::once_flag once;
  static SocketSystemStart result = SocketSystemStart::kFailed;
  std::call_once(once, [] {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
      result = SocketSystemStart::kFailed;
    } else if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
      ::WSACleanup();
      result = SocketSystemStart::kWrongVersion;
    } else {
      // Left started until the process ends: sockets may be closed by
      // threads that outlive main's objects.
      result = SocketSystemStart::kReady;
    }
  });
  return result;
}

}  // namespace durori
