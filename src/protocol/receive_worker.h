// The receive worker: a thread that opens and binds the endpoint's socket
// (address and port from [Local] in the INI file), then reads datagrams one
// at a time and hands each by its tag to the device table (announcements,
// answered with the broadcast stop; acknowledgements, logged first) or to the
// firmware chunk service (answered with the chunk reply). Datagrams of more
// than 1536 bytes are dropped whole; untagged ones silently.
//
// The receive path allocates nothing: the datagram and the reply live in the
// worker's own fixed buffers, one datagram handled to its end before the
// next is read. At close the blocked receive is woken by a datagram the tool
// sends to itself (and, should that not arrive, by shutting the socket down);
// every wait of the close is bounded.
#pragma once

#include "protocol/device_table.h"
#include "protocol/udp_endpoint.h"

#include <string>
#include <thread>

namespace durori {

// What to send back for one received datagram; length 0 sends nothing.
struct DatagramReply {
  size_t length = 0;
  Ipv4Endpoint to;
};

// Handles one received datagram. `text` is zero-terminated (its bytes up to
// the first zero byte are the text the handlers see); `peer` is its sender.
// A reply, when there is one, is built in `reply`.
DatagramReply handle_datagram(DeviceTable& devices, const char* text, Ipv4Endpoint peer,
                              char (&reply)[kReplyBufferSize]);

class ReceiveWorker {
 public:
  ReceiveWorker(UdpEndpoint& endpoint, DeviceTable& devices, std::string ini_path);
  ~ReceiveWorker();
  ReceiveWorker(const ReceiveWorker&) = delete;
  ReceiveWorker& operator=(const ReceiveWorker&) = delete;

  UdpEndpoint& endpoint() { return endpoint_; }
  // True when the thread has ended (or never ran).
  bool thread_ended() const;
  // Datagrams handled since start (for benchmarks and soak runs).
  unsigned long long datagrams_handled() const { return handled_.load(std::memory_order_relaxed); }

 private:
  friend void tUdpRx_WorkStart(ReceiveWorker& worker);
  friend void tUdpRx_WorkClose(ReceiveWorker& worker);
  friend void tUdpRx_Thread(ReceiveWorker* worker);

  bool open_socket();
  void receive_loop();
  void stop_loop();

  UdpEndpoint& endpoint_;
  DeviceTable& devices_;
  std::string ini_path_;
  std::thread thread_;
  std::atomic<bool> thread_exited_{true};  // false from start until the thread's last act
  std::atomic<unsigned long long> handled_{0};
  // Receive-thread buffers: the datagram (plus its terminating zero) and the reply.
  char receive_[kReceiveMax + 1];
  char reply_[kReplyBufferSize];
};

// Starts the thread and returns once it is running.
void tUdpRx_WorkStart(ReceiveWorker& worker);
// Stops the thread (bounded waits) and closes the socket.
void tUdpRx_WorkClose(ReceiveWorker& worker);
// The thread body.
void tUdpRx_Thread(ReceiveWorker* worker);

}  // namespace durori
