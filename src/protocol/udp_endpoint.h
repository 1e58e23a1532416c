// The tool's one UDP socket and the state shared around it: the receive
// worker's handshake words, the command sequence counter that numbers every
// order, the scan step, the bound port and address. The receive thread opens
// and owns the socket; the GUI thread (discovery, single-device orders) and
// the transmit worker (batch orders) send through the same socket, so phones
// always answer to the one port the receive thread listens on.
//
// Every field that two threads touch is atomic. Senders build their datagram
// text and destination in their own locals: nothing of a send is shared.
#pragma once

#include "platform/udp_socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace durori {

// A worker's handshake: the state word (0 idle, 1 running, 2 stop requested,
// 3 stopped), the stop flag its loop polls, the loop flag (set while the
// receive loop runs) and the start flag that the new thread clears first.
struct WorkerControl {
  enum State : int { kIdle = 0, kRunning = 1, kStopRequested = 2, kStopped = 3 };
  std::atomic<int> state{kIdle};
  std::atomic<bool> stop{false};
  std::atomic<bool> loop{false};
  std::atomic<bool> start{false};
};

// Lets go of a worker's thread object: joins the thread when it has ended,
// leaves it running detached otherwise (a close that gave up its bounded
// wait; the process ends around it).
inline void release_worker_thread(std::thread& thread, bool ended) {
  if (!thread.joinable()) return;
  if (ended) {
    thread.join();
  } else {
    thread.detach();
  }
}

// Device ports: every order goes to 10000; the discovery request to 10000
// and then to 65000.
constexpr uint16_t kDevicePort = 10000;
constexpr uint16_t kSecondDiscoveryPort = 65000;

// Receive buffer: datagrams of up to 1536 bytes are handled; longer ones are
// dropped whole. Replies to received datagrams are built in 2048 bytes.
constexpr size_t kReceiveMax = 1536;
constexpr size_t kReplyBufferSize = 2048;

struct UdpEndpoint {
  WorkerControl control;
  std::atomic<int> command_sequence{0};
  std::atomic<uint8_t> scan_step{0};
  std::atomic<SocketHandle> socket{kNoSocket};
  // Set once the socket is bound, cleared at close. A socket whose opening
  // failed at its bind never sends a discovery request: the bind error
  // already logged stays the user's explanation.
  std::atomic<bool> bound{false};
  std::atomic<uint16_t> port{0};               // configured, then the port bound
  std::atomic<uint32_t> local_address{0};      // network order; 0 = any address
};

// Advances the command sequence counter in one atomic step: add 1, and a
// result outside 1..999 becomes 1. Returns the new value, the order's seq.
int advance_command_sequence(UdpEndpoint& endpoint);

// Sends one datagram through the endpoint's socket; the result is not
// examined by callers (with no socket the send simply fails).
void endpoint_send(const UdpEndpoint& endpoint, const void* bytes, size_t length, Ipv4Endpoint to);

}  // namespace durori
