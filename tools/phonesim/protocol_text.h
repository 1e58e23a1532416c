// The phone's side of the device protocol texts, written independently of
// the tool's own code so that it can check the tool.
//
// A phone reads: the discovery request, the broadcast stop, orders, and
// chunk replies; it writes: announcements, acknowledgements and chunk
// requests. Reading is strict: a received text must follow the grammar
// (a bracketed tag at byte 0, for orders a bracketed order word, then
// fields "key=value;" with nothing between or after them), and anything
// else is reported with a reason instead of being half-understood.
// Pure functions, no state: safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phone_attributes.h"

namespace durori::phonesim {

inline constexpr std::string_view kTagBroadcast = "[broadcast]";
inline constexpr std::string_view kTagStop = "[BC-STOP]";
inline constexpr std::string_view kTagOrder = "[PT-LDX]";
inline constexpr std::string_view kTagAck = "[LDX-PT]";
inline constexpr std::string_view kTagChunkRequest = "[LDX-GZF]";
inline constexpr std::string_view kTagChunkReply = "[PT-GZF]";
// The discovery request: the tag, a line feed and one zero byte, 13 bytes.
inline constexpr std::string_view kDiscoveryRequest{"[broadcast]\n\0", 13};

enum class DatagramKind { Discovery, Stop, Order, ChunkReply, Other };
// By the tag at byte 0 (case-sensitive). Discovery covers every datagram
// that opens with "[broadcast]"; is_discovery_request tells the exact one.
DatagramKind classify(std::string_view datagram);
bool is_discovery_request(std::string_view datagram);

// A decimal number as the tool writes it with "%d": an optional '-' and 1 to
// 18 digits, nothing else.
std::optional<std::int64_t> parse_decimal(std::string_view text);

struct TextField {
  std::string_view key;
  std::string_view value;
};
// Splits `body` into fields "key=value;" (key: letters; value: bytes of 0x20
// or above other than ';'), with nothing between or after them. Returns the
// empty text when the whole body is fields, else what is wrong.
std::string split_fields(std::string_view body, std::vector<TextField>& fields);

struct StopText {
  std::string mac;
};
struct OrderText {
  std::string name;       // order word between the second brackets
  int seq = 0;
  std::string mac;
  std::string gzf;        // UPDATE only
  std::int64_t len = 0;   // UPDATE only
};
// Each returns the empty text on success, else the reason the text was refused.
std::string parse_stop(std::string_view datagram, StopText& stop);
// Known order words: REBOOT, DHCP, DEFIP, TEST (fields seq and mac) and
// UPDATE (seq, mac, gzf, len). Any other word is refused.
std::string parse_order(std::string_view datagram, OrderText& order);

// "[broadcast]" and "key=value;" for every non-empty field, in field order.
std::string announcement_text(const PhoneAttributes& attributes);
// "[LDX-PT]mac=%s;seq=%d;ack=1;msg=%s;"
std::string ack_text(std::string_view mac, int seq, std::string_view message);
// "[LDX-GZF]mac=%s;seq=%d;gzf=%s;addr=%d;size=%d;"
std::string chunk_request_text(std::string_view mac, int seq, std::string_view gzf, std::int64_t addr,
                               int size);

// One chunk request and what the phone knows about the file.
struct ChunkExpectation {
  int seq = 0;
  std::string_view mac;
  std::string_view gzf;
  std::int64_t addr = 0;
  int size = 0;
  std::int64_t file_length = 0;  // as announced by the update order's len=
};

struct ChunkReplyCheck {
  std::optional<std::int64_t> seq;  // the reply's seq, when it could be read
  std::string error;                // empty when the reply is right
  std::string_view data;            // the block, when the reply is right
};
// Checks a chunk reply against its request, strictly: "[PT-GZF]", then
// seq = minus the request's seq, mac, gzf and addr echoed, size; then
// "\r\n\r\n", exactly size data bytes, two zero bytes and nothing more.
// size must be the requested size, or the rest of the file when the block
// reaches the end of the file as announced.
ChunkReplyCheck check_chunk_reply(std::string_view datagram, const ChunkExpectation& expected);

// The "version:" value of a firmware file's header (the "key:value" lines
// after "[PT-GZF]", up to the empty line), or nothing when the file has none.
std::optional<std::string> firmware_version(std::string_view file);

// The datagram with control and non-ASCII bytes written as \r, \n, \0, \xNN,
// cut to `limit` characters; for traces and reasons.
std::string printable(std::string_view bytes, std::size_t limit = 160);

}  // namespace durori::phonesim
