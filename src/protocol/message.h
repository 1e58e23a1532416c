// The device protocol's message format: the tags and order words, the two
// ways fields are read from a received datagram, the number rule, and a
// bounded writer for the datagrams the tool sends.
//
// A message is a bracketed tag at byte 0, for orders a bracketed order word,
// then fields "key=value;" with nothing between them. Values never contain
// ';' or a byte below 0x20. Received datagrams are handed in as
// zero-terminated text. Nothing here allocates; every function writes only
// into the caller's fixed buffers and never past them. No state is kept, so
// every function may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace durori {

// Tags, each at byte 0 of its datagram.
inline constexpr char kTagBroadcast[] = "[broadcast]";  // discovery request and device announcement
inline constexpr char kTagBcStop[] = "[BC-STOP]";       // broadcast stop
inline constexpr char kTagOrder[] = "[PT-LDX]";         // order to a phone
inline constexpr char kTagAck[] = "[LDX-PT]";           // acknowledgement of an order
inline constexpr char kTagChunkRequest[] = "[LDX-GZF]"; // request for a firmware chunk
inline constexpr char kTagChunkReply[] = "[PT-GZF]";    // chunk reply (also opens every firmware file)

// Order words, written after kTagOrder as "[%s]".
inline constexpr char kOrderReboot[] = "REBOOT";
inline constexpr char kOrderDhcp[] = "DHCP";
inline constexpr char kOrderDefaultIp[] = "DEFIP";
inline constexpr char kOrderTest[] = "TEST";
inline constexpr char kOrderUpdate[] = "UPDATE";

// The two fixed datagrams; the terminating zero of each array is part of the
// datagram, so the whole array is sent.
inline constexpr char kDiscoveryRequest[] = "[broadcast]\n";
inline constexpr size_t kDiscoveryRequestSize = sizeof(kDiscoveryRequest);
static_assert(kDiscoveryRequestSize == 13);
inline constexpr char kWakeUpDatagram[] = "exit...";
inline constexpr size_t kWakeUpDatagramSize = sizeof(kWakeUpDatagram);
static_assert(kWakeUpDatagramSize == 8);

// Returns strlen(tag) when text begins with tag (case-sensitive, at byte 0), else 0.
size_t tag_length(const char* text, const char* tag);

// Positional field reading, used for the device announcement. Keys include
// their '=' and are tested in list order at the start of the text and after
// each ';'. A match sets present[i] and copies the value (up to the first ';'
// or byte below 0x20, at most limit characters) zero-terminated into
// values[i], which holds limit+1 bytes. A later duplicate overwrites an
// earlier one. A value cut at its limit loses the rest of its bytes up to the
// next ';'. present and values are left alone for keys that do not occur.
struct PositionalKey {
  const char* key;
  size_t limit;
};
void read_fields_positional(const char* text, const PositionalKey* keys, size_t count, bool* present,
                            char* const* values);

// A key list prepared for positional reading: the keys' lengths and, for
// each first byte, the keys that begin with it. Made once for a list read
// often (every announcement); the list must outlive it. Read-only once made.
class PositionalKeyIndex {
 public:
  PositionalKeyIndex(const PositionalKey* keys, size_t count);

 private:
  friend void read_fields_positional(const char* text, const PositionalKeyIndex& index, bool* present,
                                     char* const* values);
  static constexpr size_t kMaxKeys = 32;
  const PositionalKey* keys_;
  size_t count_;
  bool indexed_ = false;  // false: more than kMaxKeys keys, or an empty key
  uint32_t starting_with_[256] = {};
  size_t lengths_[kMaxKeys] = {};
};
void read_fields_positional(const char* text, const PositionalKeyIndex& index, bool* present,
                            char* const* values);

// Search field reading, used for acknowledgements, chunk requests and the
// MAC of the broadcast stop: the first occurrence of key (for example
// "mac=") anywhere in the datagram, tag included. The value (up to the first
// ';' or byte below 0x20, cut at limit characters) is copied zero-terminated
// into out, which holds limit+1 bytes. Returns false when the key is absent;
// *length (may be null) is the number of characters copied.
bool read_field_search(const char* datagram, const char* key, size_t limit, char* out, size_t* length);

// The number rule: leading white space (blank, tab, CR, LF, VT, FF), an
// optional sign, then decimal digits up to the first other byte; no digits
// read as 0. Values beyond 32 bits are clamped to INT_MIN / INT_MAX.
int parse_decimal(const char* text);

// Search reading of a number field (key with its '=', e.g. "seq="): the
// number rule applied right after the key. Returns false when the key is absent.
bool read_number_search(const char* datagram, const char* key, int* value);

// A bounded builder over the caller's buffer. Each append either adds its
// whole text and returns the number of characters added, or adds nothing,
// returns 0 and marks the writer as overflowed; after an overflow every later
// append is refused as well, so a message never has a gap. The text is kept
// zero-terminated while there is room for the zero; length() never counts it.
class MessageWriter {
 public:
  MessageWriter(char* buf, size_t cap);

  size_t raw(const void* bytes, size_t n);    // any bytes, zero bytes included
  size_t text(std::string_view s);
  size_t bracket(std::string_view word);      // "[%s]"
  size_t seq(int v);                          // "seq=%d;"
  size_t seq_text(std::string_view v);        // "seq=%s;"
  size_t mac(std::string_view v);             // "mac=%s;"
  size_t gzf(std::string_view v);             // "gzf=%s;"
  size_t len_text(std::string_view v);        // "len=%s;"
  size_t addr(int v);                         // "addr=%d;"
  size_t size(int v);                         // "size=%d;"

  size_t length() const { return length_; }
  bool overflowed() const { return overflowed_; }
  const char* data() const { return buf_; }

 private:
  // Appends the pieces as one unit: all of them or none.
  size_t pieces(std::initializer_list<std::string_view> parts);
  size_t number_field(std::string_view key, int value);

  char* buf_;
  size_t cap_;
  size_t length_ = 0;
  bool overflowed_ = false;
};

// Field limits of the received messages.
inline constexpr size_t kMacKept = 15;        // acknowledgement and chunk request
inline constexpr size_t kMacMinimum = 12;
inline constexpr size_t kMessageKept = 127;   // "msg=" of the acknowledgement
inline constexpr size_t kFileNameKept = 260;  // "gzf=" of the chunk request
inline constexpr size_t kFileNameMinimum = 4;
inline constexpr size_t kStopMacKept = 16;    // "mac=" taken for the broadcast stop

// Builds "[BC-STOP]mac=%s;" for an announcement body (the text after its
// tag), with the MAC found by search reading (at most 16 characters). Returns
// the datagram's length (no zero byte belongs to it), or 0 when the body has
// no "mac=" or an empty one, or when out is too small.
size_t build_broadcast_stop(const char* announcement_body, char* out, size_t cap);

// An acknowledgement ("[LDX-PT]"), read by search reading. "ack=" is not used.
struct Acknowledgement {
  char mac[kMacKept + 1];
  int seq;
  char msg[kMessageKept + 1];  // empty when the datagram has no "msg="
};
// Returns false, leaving *out untouched, when the message is to be ignored:
// no "mac=" or one shorter than 12 characters, or no "seq=".
bool parse_acknowledgement(const char* datagram, Acknowledgement* out);

// A chunk request ("[LDX-GZF]"), read by search reading; every field is required.
struct ChunkRequest {
  char mac[kMacKept + 1];
  int seq;
  char gzf[kFileNameKept + 1];
  int addr;
  int size;
  size_t mac_length;  // the texts' lengths
  size_t gzf_length;
};
// Returns false when no reply is due: a field is missing, the MAC is shorter
// than 12 characters or the file name shorter than 4 (*out is then not to be
// used).
bool parse_chunk_request(const char* datagram, ChunkRequest* out);

}  // namespace durori
