#include "protocol/message.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>

namespace durori {
namespace {

bool ends_value(char c) {
  return c == ';' || static_cast<unsigned char>(c) < 0x20;
}

// Copies a value that starts at from: up to ';' or a byte below 0x20, at most
// limit characters, zero-terminated. Returns the characters copied.
size_t copy_value(const char* from, size_t limit, char* out) {
  size_t n = 0;
  while (n < limit && !ends_value(from[n])) {
    out[n] = from[n];
    ++n;
  }
  out[n] = '\0';
  return n;
}

// True when the key's letters stand right before equals, with before
// characters of text ahead of equals. Compared letter by letter from the
// first, which tells most keys apart at once (it runs for every '=' of
// every chunk request).
template <size_t N>
bool key_ends_at(const char* equals, size_t before, const char (&key)[N]) {
  constexpr size_t length = N - 1;
  if (before < length) return false;
  const char* name = equals - length;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] != key[i]) return false;
  }
  return true;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a value that ends at ';' or a byte below 0x20, is at most limit
// characters long and holds no '=' (so that no key can hide in it),
// zero-terminated into out. Returns where the value ends, or nullptr when
// it is longer or holds an '='.
const char* take_plain_value(const char* from, size_t limit, char* out, size_t* length) {
  size_t n = 0;
  for (; !ends_value(from[n]); ++n) {
    if (n == limit || from[n] == '=') return nullptr;
    out[n] = from[n];
  }
  out[n] = '\0';
  *length = n;
  return from + n;
}

// Reads 1 to 9 decimal digits (a value that cannot overflow); returns where
// they end, or nullptr.
const char* take_small_number(const char* from, int* value) {
  int n = 0;
  const char* p = from;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (p - from == 9) return nullptr;
    n = n * 10 + (*p - '0');
  }
  if (p == from) return nullptr;
  *value = n;
  return p;
}

// The text right after word when text starts with it, else nullptr.
template <size_t N>
const char* after_word(const char* text, const char (&word)[N]) {
  if (text == nullptr) return nullptr;
  for (size_t i = 0; i < N - 1; ++i) {
    if (text[i] != word[i]) return nullptr;
  }
  return text + N - 1;
}

// A chunk request in the form phones send it: the tag, then
// "mac=" value ";seq=" digits ";gzf=" value ";addr=" digits ";size=" digits,
// with plain values. Read in one forward pass, it gives what the general
// walk gives: the '=' signs are those of the five keys, in order, so each is
// the key's first occurrence. Nothing when the text has any other form.
std::optional<bool> parse_chunk_request_as_sent(const char* datagram, ChunkRequest* out) {
  const char* p = after_word(datagram, "[LDX-GZF]mac=");
  if (p == nullptr) return std::nullopt;
  size_t mac_length = 0;
  size_t name_length = 0;
  p = take_plain_value(p, kMacKept, out->mac, &mac_length);
  if ((p = after_word(p, ";seq=")) == nullptr || (p = take_small_number(p, &out->seq)) == nullptr) return std::nullopt;
  if ((p = after_word(p, ";gzf=")) == nullptr) return std::nullopt;
  p = take_plain_value(p, kFileNameKept, out->gzf, &name_length);
  if ((p = after_word(p, ";addr=")) == nullptr || (p = take_small_number(p, &out->addr)) == nullptr) {
    return std::nullopt;
  }
  if ((p = after_word(p, ";size=")) == nullptr || take_small_number(p, &out->size) == nullptr) return std::nullopt;
  out->mac_length = mac_length;
  out->gzf_length = name_length;
  return mac_length >= kMacMinimum && name_length >= kFileNameMinimum;
}

}  // namespace

size_t tag_length(const char* text, const char* tag) {
  if (text == nullptr || tag == nullptr) return 0;
  const size_t n = std::strlen(tag);
  return std::strncmp(text, tag, n) == 0 ? n : 0;
}

PositionalKeyIndex::PositionalKeyIndex(const PositionalKey* keys, size_t count) : keys_(keys), count_(count) {
  indexed_ = count <= kMaxKeys;
  for (size_t i = 0; indexed_ && i < count; ++i) {
    lengths_[i] = std::strlen(keys[i].key);
    if (lengths_[i] == 0) indexed_ = false;  // an empty key matches anywhere
    starting_with_[static_cast<unsigned char>(keys[i].key[0])] |= uint32_t{1} << i;
  }
}

void read_fields_positional(const char* text, const PositionalKeyIndex& index, bool* present,
                            char* const* values) {
  if (text == nullptr) return;
  const PositionalKey* const keys = index.keys_;
  // Compared letter by letter: the text ends in a zero byte, which no key
  // holds, so the walk never passes the text's end.
  const auto matches = [&](const char* at, size_t i, size_t key_length) {
    const char* key = keys[i].key;
    for (size_t k = 0; k < key_length; ++k) {
      if (at[k] != key[k]) return false;
    }
    present[i] = true;
    return true;
  };
  const char* p = text;
  while (*p != '\0') {
    const char* end = p;
    if (index.indexed_) {
      // Each field is compared with the few keys that begin with its first
      // byte, still in key order.
      for (uint32_t candidates = index.starting_with_[static_cast<unsigned char>(*p)]; candidates != 0;
           candidates &= candidates - 1) {
        const size_t i = static_cast<size_t>(std::countr_zero(candidates));
        if (!matches(p, i, index.lengths_[i])) continue;
        end = p + index.lengths_[i] + copy_value(p + index.lengths_[i], keys[i].limit, values[i]);
        break;
      }
    } else {
      for (size_t i = 0; i < index.count_; ++i) {
        const size_t key_length = std::strlen(keys[i].key);
        if (!matches(p, i, key_length)) continue;
        end = p + key_length + copy_value(p + key_length, keys[i].limit, values[i]);
        break;
      }
    }
    // Most values end at their ';'.
    const char* separator = *end == ';' ? end : std::strchr(end, ';');
    if (separator == nullptr) return;
    p = separator + 1;
  }
}

void read_fields_positional(const char* text, const PositionalKey* keys, size_t count, bool* present,
                            char* const* values) {
  if (text == nullptr) return;
  read_fields_positional(text, PositionalKeyIndex(keys, count), present, values);
}

bool read_field_search(const char* datagram, const char* key, size_t limit, char* out, size_t* length) {
  if (datagram == nullptr || key == nullptr) return false;
  const char* found = std::strstr(datagram, key);
  if (found == nullptr) return false;
  const size_t n = copy_value(found + std::strlen(key), limit, out);
  if (length != nullptr) *length = n;
  return true;
}

int parse_decimal(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // Magnitude, held just past the int range so the clamp below can see it.
  constexpr std::int64_t kCeiling = static_cast<std::int64_t>(INT_MAX) + 2;
  std::int64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    if (magnitude > kCeiling) magnitude = kCeiling;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

bool read_number_search(const char* datagram, const char* key, int* value) {
  if (datagram == nullptr || key == nullptr) return false;
  const char* found = std::strstr(datagram, key);
  if (found == nullptr) return false;
  *value = parse_decimal(found + std::strlen(key));
  return true;
}

MessageWriter::MessageWriter(char* buf, size_t cap) : buf_(buf), cap_(buf == nullptr ? 0 : cap) {
  if (cap_ > 0) buf_[0] = '\0';
}

size_t MessageWriter::pieces(std::initializer_list<std::string_view> parts) {
  if (overflowed_) return 0;
  size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  if (total > cap_ - length_) {
    overflowed_ = true;
    return 0;
  }
  for (std::string_view part : parts) {
    if (!part.empty()) std::memcpy(buf_ + length_, part.data(), part.size());
    length_ += part.size();
  }
  if (length_ < cap_) buf_[length_] = '\0';
  return total;
}

size_t MessageWriter::number_field(std::string_view key, int value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof(digits), value);
  return pieces({key, std::string_view(digits, static_cast<size_t>(result.ptr - digits)), ";"});
}

size_t MessageWriter::raw(const void* bytes, size_t n) {
  return pieces({std::string_view(static_cast<const char*>(bytes), n)});
}

size_t MessageWriter::text(std::string_view s) { return pieces({s}); }
size_t MessageWriter::bracket(std::string_view word) { return pieces({"[", word, "]"}); }
size_t MessageWriter::seq(int v) { return number_field("seq=", v); }
size_t MessageWriter::seq_text(std::string_view v) { return pieces({"seq=", v, ";"}); }
size_t MessageWriter::mac(std::string_view v) { return pieces({"mac=", v, ";"}); }
size_t MessageWriter::gzf(std::string_view v) { return pieces({"gzf=", v, ";"}); }
size_t MessageWriter::len_text(std::string_view v) { return pieces({"len=", v, ";"}); }
size_t MessageWriter::addr(int v) { return number_field("addr=", v); }
size_t MessageWriter::size(int v) { return number_field("size=", v); }

size_t build_broadcast_stop(const char* announcement_body, char* out, size_t cap) {
  char mac[kStopMacKept + 1];
  size_t mac_length = 0;
  if (!read_field_search(announcement_body, "mac=", kStopMacKept, mac, &mac_length) || mac_length == 0) {
    return 0;
  }
  MessageWriter writer(out, cap);
  writer.text(kTagBcStop);
  writer.mac(std::string_view(mac, mac_length));
  return writer.overflowed() ? 0 : writer.length();
}

bool parse_acknowledgement(const char* datagram, Acknowledgement* out) {
  Acknowledgement ack;
  size_t mac_length = 0;
  if (!read_field_search(datagram, "mac=", kMacKept, ack.mac, &mac_length) || mac_length < kMacMinimum) {
    return false;
  }
  if (!read_number_search(datagram, "seq=", &ack.seq)) return false;
  if (!read_field_search(datagram, "msg=", kMessageKept, ack.msg, nullptr)) ack.msg[0] = '\0';
  *out = ack;
  return true;
}

bool parse_chunk_request(const char* datagram, ChunkRequest* out) {
  if (datagram == nullptr) return false;
  if (const std::optional<bool> as_sent = parse_chunk_request_as_sent(datagram, out)) return *as_sent;
  // The first occurrence of each key, as a search would find it: every key
  // ends in '=', so one walk from '=' sign to '=' sign finds them all (it
  // runs for every block a phone fetches).
  const char* mac = nullptr;
  const char* seq = nullptr;
  const char* gzf = nullptr;
  const char* addr = nullptr;
  const char* size = nullptr;
  for (const char* equals = std::strchr(datagram, '='); equals != nullptr; equals = std::strchr(equals + 1, '=')) {
    const size_t before = static_cast<size_t>(equals - datagram);
    if (mac == nullptr && key_ends_at(equals, before, "mac")) mac = equals + 1;
    if (seq == nullptr && key_ends_at(equals, before, "seq")) seq = equals + 1;
    if (gzf == nullptr && key_ends_at(equals, before, "gzf")) gzf = equals + 1;
    if (addr == nullptr && key_ends_at(equals, before, "addr")) addr = equals + 1;
    if (size == nullptr && key_ends_at(equals, before, "size")) size = equals + 1;
    if (mac != nullptr && seq != nullptr && gzf != nullptr && addr != nullptr && size != nullptr) break;
  }
  if (mac == nullptr || seq == nullptr || gzf == nullptr || addr == nullptr || size == nullptr) return false;
  // Copied as they are scanned (a block copy of a few bytes costs more).
  const size_t mac_length = copy_value(mac, kMacKept, out->mac);
  const size_t name_length = copy_value(gzf, kFileNameKept, out->gzf);
  if (mac_length < kMacMinimum || name_length < kFileNameMinimum) return false;
  out->seq = parse_decimal(seq);
  out->addr = parse_decimal(addr);
  out->size = parse_decimal(size);
  out->mac_length = mac_length;
  out->gzf_length = name_length;
  return true;
}

}  // namespace durori
