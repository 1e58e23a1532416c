// Fuzz target: the receive dispatch as a whole (handle_datagram), without a
// socket: the device table with the firmware match, the acknowledgement log
// line, the broadcast stop and the chunk service over the fuzz firmware
// folder.
//
// Input: the bytes of one received datagram, at most 1536 (longer ones are
// dropped whole by the receive loop), made a zero-terminated text as the
// receive loop does. Each input meets the same state: three phones in the
// table and an empty log list.
//
// Checked for every input:
//  - a reply never exceeds the 2048-byte reply buffer, the table never
//    exceeds 1024 rows and the log list never exceeds 1024 rows;
//  - "[broadcast]": the table gains at most one row; the reply is the
//    broadcast stop "[BC-STOP]mac=<first mac= value, at most 16>;" sent to
//    255.255.255.255 at the sender's port, or nothing when that value is
//    missing or empty; nothing is logged;
//  - "[LDX-PT]": one log line "<10.0.0.7:10000>:" followed by the text; no
//    reply, no row added or removed;
//  - "[LDX-GZF]": no log line, no row added or removed; a reply, when there
//    is one, is a chunk reply of more than 1 byte sent to the sender;
//  - anything else (untagged, other tags, lower case, a blank before the
//    tag): nothing changes and nothing is sent.
#include "firmware/chunk_service.h"
#include "firmware/firmware_list.h"
#include "fuzz_support.h"
#include "log/event_log.h"
#include "protocol/device_table.h"
#include "base/ipv4.h"
#include "protocol/receive_worker.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

const char* const kPhones[] = {
    ("tc=1;ip=192.168.1.20;webport=80;mask=255.255.255.0;gate=192.168.1.1;mac=001122334455;host=desk-101;"
     "model=T100;version=1.9.0;pcb=V10;rom=R2;logo=L1;phone=2;type=SIP;uname=101;svr=sip.lan;reg=1;tON=3600;"),
    "ip=192.168.1.21;mac=AABBCCDDEEFF;model=T200;version=3.1;pcb=V20;rom=R1;logo=L1;phone=1;",
    "ip=192.168.1.22;model=T100;version=1.0;pcb=V10;rom=R2;logo=L9;phone=2;",
};

struct Target {
  fuzz::FuzzFolder folder{true};
  FirmwareList firmware;
  DeviceTable devices;
  Ipv4Endpoint peer{inet_addr_win("10.0.0.7"), 10000};
  // The chunk service, connected the way the engine connects it.
  ChunkRequestHandler chunks = [this](const char* request, char (&reply)[kReplyBufferSize]) {
    return gzf_serve_chunk(request, reply, devices);
  };

  Target() {
    gzf_rescan(firmware, devices);
    gzf_attach_match(devices, firmware);
  }

  void reset() {
    devices.clear();
    for (const char* phone : kPhones) devices.handle_announcement(phone);
    clear_log_list();
  }
};

Target* target = nullptr;  // made by LLVMFuzzerInitialize

using Snapshot = fuzz::TableSnapshot;
Snapshot snapshot() { return fuzz::table_snapshot(target->devices.list()); }

bool begins_with(std::string_view text, std::string_view tag) { return text.substr(0, tag.size()) == tag; }

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static durori::Target made;
  durori::target = &made;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  if (size > kReceiveMax) return 0;  // dropped whole by the receive loop
  target->reset();
  char received[kReceiveMax + 1];  // the receive loop's buffer
  std::memcpy(received, data, size);
  received[size] = '\0';
  const std::string_view text(received);

  const Snapshot before = snapshot();
  char reply[kReplyBufferSize];  // exactly the reply buffer, so AddressSanitizer sees any overrun
  const DatagramReply out = handle_datagram(target->devices, target->chunks, received, target->peer, reply);
  const Snapshot after = snapshot();
  const int logged = event_log().list().row_count();

  FUZZ_CHECK(out.length <= kReplyBufferSize);
  FUZZ_CHECK(after.size() <= static_cast<size_t>(kListRowCap));
  FUZZ_CHECK(logged <= kListRowCap);

  if (begins_with(text, "[broadcast]")) {
    FUZZ_CHECK(after.size() == before.size() || after.size() == before.size() + 1);
    FUZZ_CHECK(logged == 0);
    const std::string_view body = text.substr(11);
    std::string mac;
    if (size_t at = body.find("mac="); at != std::string_view::npos) {
      std::string_view rest = body.substr(at + 4);
      for (size_t n = 0; n < rest.size() && n < 16 && rest[n] != ';' && static_cast<unsigned char>(rest[n]) >= 0x20; ++n) {
        mac.push_back(rest[n]);
      }
    }
    if (mac.empty()) {
      FUZZ_CHECK(out.length == 0);
    } else {
      FUZZ_CHECK(std::string_view(reply, out.length) == "[BC-STOP]mac=" + mac + ";");
      FUZZ_CHECK(out.to.address == 0xFFFFFFFFu && out.to.port == target->peer.port);
    }
  } else if (begins_with(text, "[LDX-PT]")) {
    FUZZ_CHECK(out.length == 0);
    FUZZ_CHECK(after.size() == before.size());
    FUZZ_CHECK(logged == 1);
    FUZZ_CHECK(event_log().list().cell_text(0, kLogColumnEvent) == "<10.0.0.7:10000>:" + std::string(text));
  } else if (begins_with(text, "[LDX-GZF]")) {
    FUZZ_CHECK(after.size() == before.size());
    FUZZ_CHECK(logged == 0);
    if (out.length > 0) {
      FUZZ_CHECK(out.length > 1);
      FUZZ_CHECK(begins_with(std::string_view(reply, out.length), "[PT-GZF]seq="));
      FUZZ_CHECK(out.to.address == target->peer.address && out.to.port == target->peer.port);
    }
  } else {
    FUZZ_CHECK(out.length == 0);
    FUZZ_CHECK(after == before);
    FUZZ_CHECK(logged == 0);
  }
  return 0;
}
