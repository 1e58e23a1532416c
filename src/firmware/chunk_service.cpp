#include "firmware/chunk_service.h"

#include "firmware/gzf_file.h"
#include "protocol/device_table.h"
#include "protocol/message.h"

#include <string_view>

#include <charconv>
#include <cstdint>
#include <cstring>

namespace durori {
namespace {

constexpr char kHeaderEnd[] = "\r\n\r\n";
constexpr char kClosingZeros[2] = {0, 0};
// "size=" + ";" + "\r\n\r\n" + the two zero bytes, without the size's digits.
constexpr size_t kTailFixed = 5 + 1 + 4 + 2;

// The longest text before the block: tag, the numbers at 11 characters,
// the MAC and name at their limits, the "size=" item and the empty line.
static_assert(sizeof kTagChunkReply - 1 + 4 + 11 + 5 + kMacKept + 5 + kFileNameKept + 6 + 11 + 1 + kTailFixed + 11 <
                  kChunkReplySize,
              "the reply's text always fits its buffer");

// Digits of a count that is not negative; by comparison, not division (it
// runs a few times for every block served).
int decimal_digits(int n) {
  int digits = 1;
  for (long long power = 10; digits < 10 && n >= power; power *= 10) ++digits;
  return digits;
}

// The longest block that fits the room left after the text before "size=",
// together with its "size=%d;" item, the empty line and the zero bytes.
int block_room(size_t text_length) {
  if (text_length + kTailFixed >= kChunkReplySize) return 0;
  const int room = static_cast<int>(kChunkReplySize - text_length - kTailFixed);
  // The block and its digits fill the room exactly, the block having as
  // many digits as the room or one fewer.
  const int digits = decimal_digits(room);
  const int shorter = room - (digits - 1);
  return decimal_digits(shorter) == digits - 1 ? shorter : room - digits;
}

}  // namespace

int gzf_serve_chunk(const char* request, char (&reply)[kChunkReplySize], DeviceTable& devices,
                    const ChunkServedHook& served) {
  ChunkRequest chunk;
  if (!parse_chunk_request(request, &chunk)) return 0;

  // "[PT-GZF]seq=%d;mac=%s;gzf=%s;addr=%d;", written piece by piece (it
  // runs for every block a phone fetches; the pieces always fit: the MAC
  // and name are limited, the numbers have at most 11 characters).
  char* p = reply;
  auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  auto number = [&p](int value) { p = std::to_chars(p, p + 11, value).ptr; };
  put(kTagChunkReply);
  put("seq=");
  number(static_cast<int32_t>(0u - static_cast<uint32_t>(chunk.seq)));
  put(";mac=");
  put(std::string_view(chunk.mac, chunk.mac_length));
  put(";gzf=");
  put(std::string_view(chunk.gzf, chunk.gzf_length));
  put(";addr=");
  number(chunk.addr);
  put(";");
  const size_t text_length = static_cast<size_t>(p - reply);

  // The block is read straight into its place in the reply, after the
  // "size=" item written for the length asked; a shorter block (the file's
  // end) moves up to where its own, shorter, item ends.
  int wanted = chunk.size;
  const int room = block_room(text_length);
  if (wanted > room) wanted = room;
  if (wanted < 0) wanted = 0;
  const size_t tail_text = kTailFixed - 2;  // "size=" ";" "\r\n\r\n"
  char* const block = reply + text_length + tail_text + static_cast<size_t>(decimal_digits(wanted));
  std::int64_t file_size = -1;
  const int count = wanted > 0 ? gzf_read_block(chunk.gzf, chunk.addr, wanted, block, &file_size) : 0;

  const std::string_view mac(chunk.mac, chunk.mac_length);
  devices.set_download_progress(mac, chunk.addr, chunk.size);
  if (served) {
    served(ChunkServed{mac, std::string_view(chunk.gzf, chunk.gzf_length), static_cast<std::int64_t>(chunk.addr) + chunk.size,
                       count > 0 ? static_cast<std::int64_t>(chunk.addr) + count : 0, file_size});
  }

  // "size=%d;", the empty line, the block and the two zero bytes; the text
  // is never longer than the one the block was placed after.
  put("size=");
  p = std::to_chars(p, block, count).ptr;
  put(";");
  put(kHeaderEnd);
  if (p != block && count > 0) std::memmove(p, block, static_cast<size_t>(count));
  p += count;
  put(std::string_view(kClosingZeros, sizeof kClosingZeros));
  return static_cast<int>(p - reply);
}

}  // namespace durori
