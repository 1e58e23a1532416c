// Starting the system's socket library before the first socket: Winsock 2.2
// on Windows (WSAStartup), nothing to do on POSIX systems. The window
// program starts it at start-up and ends with its own exit code when it
// cannot; every other user of sockets gets it started on its first socket
// (udp_open). Callable from any thread; only the first call does the work.
#pragma once

namespace durori {

enum class SocketSystemStart {
  kReady,
  kFailed,        // the library could not be started
  kWrongVersion,  // it started, but does not offer version 2.2
};

SocketSystemStart start_socket_system();

// Exit codes of the window program when the socket library cannot start.
constexpr int kExitSocketsFailed = -1;
constexpr int kExitSocketsWrongVersion = -2;

}  // namespace durori
