#include "firmware/chunk_service.h"

#include "firmware/gzf_file.h"
#include "protocol/device_table.h"
#include "protocol/message.h"

#include <cstdint>

namespace durori {
namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr char kClosingZeros[2] = {0, 0};
// "size=" + ";" + "\r\n\r\n" + the two zero bytes, without the size's digits.
constexpr size_t kTailFixed = 5 + 1 + 4 + 2;

int decimal_digits(int n) {
  int digits = 1;
  while (n >= 10) {
    n /= 10;
    ++digits;
  }
  return digits;
}

// The longest block that fits the room left after the text before "size=",
// together with its "size=%d;" item, the empty line and the zero bytes.
int block_room(size_t text_length) {
  if (text_length + kTailFixed >= kChunkReplySize) return 0;
  int room = static_cast<int>(kChunkReplySize - text_length - kTailFixed);
  int block = room - 1;
  while (block > 0 && block + decimal_digits(block) > room) --block;
  return block;
}

}  // namespace

int gzf_serve_chunk(const char* request, char (&reply)[kChunkReplySize], DeviceTable& devices,
                    const ChunkServedHook& served) {
  ChunkRequest chunk;
  if (!parse_chunk_request(request, &chunk)) return 0;

  MessageWriter writer(reply, sizeof reply);
  writer.text(kTagChunkReply);
  writer.seq(static_cast<int32_t>(0u - static_cast<uint32_t>(chunk.seq)));
  writer.mac(chunk.mac);
  writer.gzf(chunk.gzf);
  writer.addr(chunk.addr);
  if (writer.overflowed()) return 0;

  int wanted = chunk.size;
  const int room = block_room(writer.length());
  if (wanted > room) wanted = room;
  char block[kChunkReplySize];
  const int count = wanted > 0 ? gzf_read_block(chunk.gzf, chunk.addr, wanted, block) : 0;

  devices.set_download_progress(chunk.mac, chunk.addr, chunk.size);
  if (served) {
    served(ChunkServed{chunk.mac, chunk.gzf, static_cast<std::int64_t>(chunk.addr) + chunk.size,
                       count > 0 ? static_cast<std::int64_t>(chunk.addr) + count : 0});
  }

  writer.size(count);
  writer.text(kHeaderEnd);
  writer.raw(block, static_cast<size_t>(count));
  writer.raw(kClosingZeros, sizeof kClosingZeros);
  return writer.overflowed() ? 0 : static_cast<int>(writer.length());
}

}  // namespace durori
