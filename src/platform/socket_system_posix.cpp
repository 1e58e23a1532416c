#include "platform/socket_system.h"

namespace durori {

// POSIX sockets need no library start-up, so this always reports ready.
SocketSystemStart start_socket_system() { return SocketSystemStart::kReady; }

}  // namespace durori
