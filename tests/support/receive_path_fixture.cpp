/*
 * Prepares a temporary firmware folder with one 8192-byte image whose header gives pcb A1 and rom
 * R1, the values every announcement carries, attaches the match and rescans, then builds kRounds ×
 * kPhones × 4 datagrams up front. handle() feeds a slice of them to handle_datagram with a fixed
 * peer and reply buffer, and the chunk handler serves from the same device table.
 */
#include "receive_path_fixture.h"

#include "base/program_paths.h"
#include "firmware/chunk_service.h"
#include "firmware/firmware_name.h"
#include "log/event_log.h"

#include <cstdio>

namespace durori::testing {
namespace {

std::string announcement(int phone, int round) {
  char text[256];
  std::snprintf(text, sizeof text,
                "[broadcast]tc=1;ip=10.0.%d.%d;webport=80;mask=255.255.0.0;gate=10.0.0.1;mac=AB%010d;"
                "host=phone-%d;model=T%d;version=1.%d;pcb=A1;rom=R1;logo=0;phone=2;tON=%d;",
                phone / 250, phone % 250, phone, phone, 20 + phone % 3, round % 9, round % 100000);
  return text;
}

}  // namespace

ReceivePathFixture::ReceivePathFixture() {
  set_firmware_folder(program_paths_in(dir_.dir()).firmware_dir);
  gzf_make_folder();
  std::string image = "[PT-GZF]version:2.0\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
  image.resize(8192, 'x');
  write_file(firmware_folder() + "fw.gzf", image);
  gzf_attach_match(devices_, firmware_);
  gzf_rescan(firmware_, devices_);
  clear_log_list();

  for (int round = 0; round < kRounds; ++round) {
    for (int phone = 0; phone < kPhones; ++phone) {
      datagrams_.push_back(announcement(phone, round));
      char text[160];
      std::snprintf(text, sizeof text, "[LDX-PT]mac=AB%010d;seq=%d;ack=1;msg=update ok;", phone, round);
      datagrams_.emplace_back(text);
      std::snprintf(text, sizeof text, "[LDX-GZF]mac=AB%010d;seq=%d;gzf=fw.gzf;addr=%d;size=1024;", phone, round,
                    (phone * 1024) % 8192);
      datagrams_.emplace_back(text);
      datagrams_.emplace_back("[junk]" + std::to_string(phone));
    }
  }
  chunks_ = [this](const char* request, char (&out)[kReplyBufferSize]) {
    return gzf_serve_chunk(request, out, devices_);
  };
}

ReceivePathFixture::~ReceivePathFixture() { clear_log_list(); }

void ReceivePathFixture::handle(size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) handle_datagram(devices_, chunks_, datagrams_[i].c_str(), peer_, reply_);
}

}  // namespace durori::testing
