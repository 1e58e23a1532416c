// The firmware file (.gzf): the tag "[PT-GZF]" at byte 0, a text header of
// "key:value" fields closed by an empty line ("\r\n\r\n") within the first
// 1020 bytes, then an opaque payload that phones download as it stands.
//
// Every operation takes a bare file name of the firmware folder (see
// firmware_name.h; any other name reads as a missing file), opens the file
// read-only (only a plain file whose real path lies inside the folder's real
// path; anything else reads as a missing file), does its work and closes it again before returning. Nothing is
// cached, nothing is locked and nothing is allocated, so the scan, the match,
// the update command and the chunk service may use them at the same time
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace durori {

// The header lies within this many bytes from the start of the file.
constexpr int kGzfHeadMax = 1020;
// Room for a head: the bytes read and a terminating zero.
constexpr int kGzfHeadBufferSize = kGzfHeadMax + 1;
// A header field keeps at most this many characters.
constexpr int kGzfFieldMax = 16;

inline constexpr char kGzfTag[] = "[PT-GZF]";
inline constexpr char kGzfHeaderEnd[] = "\r\n\r\n";

// The seven header fields, each zero-terminated; empty when its key is absent.
struct GzfHeader {
  char version[kGzfFieldMax + 1];
  char pcb[kGzfFieldMax + 1];
  char rom[kGzfFieldMax + 1];
  char system[kGzfFieldMax + 1];
  char logo[kGzfFieldMax + 1];
  char line[kGzfFieldMax + 1];
  char crc32[kGzfFieldMax + 1];
};

// Reads at most 1020 bytes from the start of the file into head and puts a
// zero after them. Returns the number of bytes read: 0 (with an empty head)
// when the file cannot be opened or read, or is empty.
int gzf_read_head(const char* name, char (&head)[kGzfHeadBufferSize]);

// True when the head text (up to its first zero byte) begins with the tag and
// holds the empty line after it.
bool gzf_is_valid(const char* head);

// Takes the fields out of the head text. Each key ("version:", "pcb:",
// "rom:", "system:", "logo:", "line:", "CRC32:") is searched for in the whole
// text, tag and payload included, in any letter case; the first occurrence
// counts. Its value is the bytes right after it up to the first byte below
// 0x20, at most 16; nothing is trimmed.
GzfHeader gzf_parse_header(const char* head);

// True when the name is refused (see firmware_name.h) or names something
// that is not a plain file inside the firmware folder: a link whose target
// lies outside the folder's real path, a FIFO, a device, a folder. Such a
// name reads as a missing file in every operation here.
bool gzf_file_refused(const char* name);

// The file's size in bytes (low 32 bits, as the protocol carries it), from
// the file system; 0 when the file cannot be opened or is not a plain file.
int gzf_file_size(const char* name);

// Reads at most length bytes from offset into buffer, which has room for
// them. Returns the number read: 0 when the file cannot be opened, the offset
// is negative or at or past the end, or length is not positive; a block that
// runs over the end gives the bytes up to the end.
int gzf_read_block(const char* name, int offset, int length, char* buffer);
// The same, also giving the size of the file it read from (-1 when the file
// cannot be opened or is not a plain file): the chunk service tells whether
// a block ends the file.
int gzf_read_block(const char* name, int offset, int length, char* buffer, std::int64_t* file_size);

}  // namespace durori
