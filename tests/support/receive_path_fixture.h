// The receive path as the tool wires it, for the tests that count its
// allocations: a firmware folder with one file that every phone matches, the
// device table and firmware list with the match attached, the chunk service
// as the chunk request handler, and rounds of datagrams from 1500 phones
// (announcements, acknowledgements, chunk requests and junk; built up front,
// so the test's own strings are not counted as the tool's).
#pragma once

#include "firmware/firmware_list.h"
#include "protocol/device_table.h"
#include "protocol/receive_worker.h"
#include "test_support.h"

#include <string>
#include <vector>

namespace durori::testing {

class ReceivePathFixture {
 public:
  static constexpr int kPhones = 1500;
  static constexpr int kRounds = 4;

  // Sets the process's firmware folder; empties the event log's list.
  ReceivePathFixture();
  ~ReceivePathFixture();

  DeviceTable& devices() { return devices_; }
  const std::vector<std::string>& datagrams() const { return datagrams_; }
  // Handles datagrams [from, to) as the receive thread does.
  void handle(size_t from, size_t to);

 private:
  TempDir dir_;
  DeviceTable devices_;
  FirmwareList firmware_;
  std::vector<std::string> datagrams_;
  ChunkRequestHandler chunks_;
  char reply_[kReplyBufferSize];
  Ipv4Endpoint peer_{0x0100000A, 10000};
};

}  // namespace durori::testing
