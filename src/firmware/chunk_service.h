// The firmware chunk service: a phone that updates itself fetches its
// firmware file block by block with "[LDX-GZF]" requests naming its MAC, a
// sequence number, the file, the offset and the length; each accepted
// request is answered once with a "[PT-GZF]" reply that carries the block.
// The only trace a request leaves is the progress figure (offset + length as
// requested) in the phone's device row.
//
// Stateless and allocation-free: the block and the reply are built in fixed
// buffers, and the file is opened and closed within the request. Runs on the
// receive thread. The layer above may listen to every accepted request
// (ChunkServedHook), which is how it follows a phone's download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace durori {

class DeviceTable;

// One accepted chunk request and what it was given.
struct ChunkServed {
  std::string_view mac;        // as the request names it
  std::string_view file;       // the file name of the request
  std::int64_t requested_end;  // addr + size of the request
  std::int64_t served_end;     // the offset after the last byte sent; 0 when none was
  std::int64_t file_size = -1; // the size of the file read from; -1 when none was read
};
// Runs on the receive thread; must not allocate.
using ChunkServedHook = std::function<void(const ChunkServed&)>;

// The reply buffer: text, block and the two closing zero bytes share it.
constexpr size_t kChunkReplySize = 2048;

// Answers one chunk request (zero-terminated text). Returns the length of the
// reply in reply, or 0 when no reply is due (a key is missing, the MAC is
// shorter than 12 characters or the name shorter than 4). The reply reads
//   "[PT-GZF]seq=%d;mac=%s;gzf=%s;addr=%d;size=%d;\r\n\r\n" block "\0\0"
// with the request's seq negated (wrapping in 32 bits), the MAC and name as
// taken from the request, and size= the number of block bytes sent. A missing
// file or refused name, a negative offset or one at or past the end, and a
// negative length give size=0 and no block; a block that runs over the end of
// the file or would not fit the reply is cut, and size= says how many bytes
// it carries.
// When `served` is set it hears every accepted request, after the progress
// is written.
int gzf_serve_chunk(const char* request, char (&reply)[kChunkReplySize], DeviceTable& devices,
                    const ChunkServedHook& served = nullptr);

}  // namespace durori
