// Fuzz target: the firmware chunk service against the fuzz firmware folder.
//
// Input: the bytes of one "[LDX-GZF]" datagram (at most 1536), made a
// zero-terminated text as the receive loop does. Two phones have rows; the
// folder holds files larger and smaller than a reply, an empty file, a
// folder, a FIFO and, beside it, a file no name may reach.
//
// Checked for every input:
//  - a reply comes exactly when the text holds the five keys with a MAC of
//    at least 12 and a name of at least 4 characters (search rule);
//  - a reply never exceeds 2048 bytes and reads, byte for byte,
//    "[PT-GZF]seq=<-seq>;mac=<mac>;gzf=<name>;addr=<addr>;size=<n>;\r\n\r\n",
//    n block bytes, two zero bytes, with seq negated in 32 bits and the
//    MAC, name and offset as the request gives them;
//  - the block is the file's bytes at the offset: as many as were asked for
//    and the file holds, cut only where one more byte would not fit the
//    reply; nothing for a name that is not a plain file of the folder;
//  - the phone's "notify" cell shows offset + size as requested (32-bit),
//    and no other cell or row changes.
#include "firmware/chunk_service.h"
#include "fuzz_support.h"
#include "protocol/device_table.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace durori {
namespace {

constexpr size_t kDatagramMax = 1536;
constexpr char kUnset[] = "unset";

struct Target {
  fuzz::FuzzFolder folder{true};
  DeviceTable devices;
  Target() {
    devices.handle_announcement("ip=10.0.0.1;mac=001122334455;model=T100;version=1.9.0;pcb=V10;rom=R2;phone=2;");
    devices.handle_announcement("ip=10.0.0.2;mac=AABBCCDDEEFF;model=T200;");
  }
};

Target* target = nullptr;  // made by LLVMFuzzerInitialize

using Snapshot = fuzz::TableSnapshot;
Snapshot snapshot() { return fuzz::table_snapshot(target->devices.list()); }

using fuzz::search_value;

int digits_of(long long n) { return static_cast<int>(std::to_string(n).size()); }

}  // namespace
}  // namespace durori

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static durori::Target made;
  durori::target = &made;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace durori;
  if (size > kDatagramMax) return 0;  // the receive loop drops these whole
  char text[kDatagramMax + 1];
  std::memcpy(text, data, size);
  text[size] = '\0';
  const std::string_view seen(text);

  target->devices.list().locked([](ListRows& rows) {
    for (int r = 0; r < rows.row_count(); ++r) rows.set_cell(r, kColNotify, kUnset);
  });
  const Snapshot before = snapshot();

  char reply[kChunkReplySize];  // exactly the reply buffer, so AddressSanitizer sees any overrun
  const int length = gzf_serve_chunk(text, reply, target->devices);
  const Snapshot after = snapshot();

  std::string mac, name, ignored;
  const bool due = search_value(seen, "mac=", 15, &mac) && mac.size() >= 12 &&
                   search_value(seen, "seq=", 0, &ignored) && search_value(seen, "gzf=", 260, &name) &&
                   name.size() >= 4 && search_value(seen, "addr=", 0, &ignored) &&
                   search_value(seen, "size=", 0, &ignored);
  FUZZ_CHECK(after.size() == before.size());
  if (!due) {
    FUZZ_CHECK(length == 0);
    FUZZ_CHECK(after == before);
    return 0;
  }
  FUZZ_CHECK(length > 0 && length <= static_cast<int>(kChunkReplySize));

  const long long seq = fuzz::number_after(seen, "seq=");
  const long long addr = fuzz::number_after(seen, "addr=");
  const long long wanted = fuzz::number_after(seen, "size=");
  const int32_t negated = static_cast<int32_t>(0u - static_cast<uint32_t>(seq));
  const std::string head = "[PT-GZF]seq=" + std::to_string(negated) + ";mac=" + mac + ";gzf=" + name +
                           ";addr=" + std::to_string(addr) + ";size=";
  const std::string_view got(reply, static_cast<size_t>(length));
  FUZZ_CHECK(got.substr(0, head.size()) == head);
  const size_t size_end = got.find(';', head.size());
  FUZZ_CHECK(size_end != std::string_view::npos);
  const std::string size_text(got.substr(head.size(), size_end - head.size()));
  FUZZ_CHECK(fuzz::is_decimal_int_text(size_text));
  const long long n = std::stoll(size_text);
  FUZZ_CHECK(n >= 0);
  const std::string_view tail = got.substr(size_end + 1);
  FUZZ_CHECK(tail.size() == 4 + static_cast<size_t>(n) + 2);
  FUZZ_CHECK(tail.substr(0, 4) == "\r\n\r\n");
  FUZZ_CHECK(tail.substr(4 + static_cast<size_t>(n)) == std::string_view("\0\0", 2));
  const std::string_view block = tail.substr(4, static_cast<size_t>(n));

  // What the file can give: plain files of the folder only.
  const fuzz::FirmwareFile* file = fuzz::find_firmware_file(name);
  long long available = 0;
  if (file != nullptr && addr >= 0 && wanted > 0 && addr < static_cast<long long>(file->bytes.size())) {
    available = std::min<long long>(wanted, static_cast<long long>(file->bytes.size()) - addr);
  }
  FUZZ_CHECK(n <= available);
  if (n > 0) FUZZ_CHECK(block == std::string_view(file->bytes).substr(static_cast<size_t>(addr), static_cast<size_t>(n)));
  if (n < available) {
    // Cut only where one more byte would not fit.
    FUZZ_CHECK(static_cast<size_t>(length) + 1 + (digits_of(n + 1) - digits_of(n)) > kChunkReplySize);
  }

  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(addr) + static_cast<uint32_t>(wanted));
  for (size_t r = 0; r < after.size(); ++r) {
    std::vector<std::string> expected = before[r];
    if (before[r][kColMac] == mac) expected[kColNotify] = std::to_string(end);
    FUZZ_CHECK(after[r] == expected);
  }
  return 0;
}
