/*
 * Reads and writes the phone's protocol texts: tags are matched at byte 0, bodies are split into
 * "key=value;" fields, and each reader returns the empty text on success or a reason that quotes
 * the offending bytes through printable. Stops and orders go through split_fields and allow their
 * fields in any order, while chunk replies use ReplyCursor, which demands each field in a fixed
 * order and then the framed data. Writers only concatenate tags and the values they are given.
 */
#include "protocol_text.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace durori::phonesim {
namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes 0x80 and above and 0x7F count as value bytes; only ';' and bytes below 0x20 end a value.
bool is_value_byte(char c) {
  return c != ';' && static_cast<unsigned char>(c) >= 0x20;
}

// Reads the strict layout of a chunk reply from front to back.
class ReplyCursor {
 public:
  explicit ReplyCursor(std::string_view text) : rest_(text) {}

  bool literal(std::string_view expected) {
    if (!starts_with(rest_, expected)) return false;
    rest_.remove_prefix(expected.size());
    return true;
  }
  // The value of "key=value;", which must come next.
  std::optional<std::string_view> field(std::string_view key) {
    // The key must be followed at once by '=', so field("seq") does not match "seqx=1;" and fails
    // on text that ends right after the key.
    if (!starts_with(rest_, key) || rest_.size() <= key.size() || rest_[key.size()] != '=') {
      return std::nullopt;
    }
    const std::string_view after = rest_.substr(key.size() + 1);
    const size_t end = after.find(';');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view value = after.substr(0, end);
    if (!std::all_of(value.begin(), value.end(), is_value_byte)) return std::nullopt;
    // The cursor moves only when the field was read, so a failed read leaves rest_ as it was.
    rest_ = after.substr(end + 1);
    return value;
  }
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

std::string quoted(std::string_view value) {
  // Caps the quoted bytes at 64 printable characters so a reason stays short.
  return "\"" + printable(value, 64) + "\"";
}

}  // namespace

DatagramKind classify(std::string_view datagram) {
  if (starts_with(datagram, kTagBroadcast)) return DatagramKind::Discovery;
  if (starts_with(datagram, kTagStop)) return DatagramKind::Stop;
  if (starts_with(datagram, kTagOrder)) return DatagramKind::Order;
  if (starts_with(datagram, kTagChunkReply)) return DatagramKind::ChunkReply;
  return DatagramKind::Other;
}

bool is_discovery_request(std::string_view datagram) {
  return datagram == kDiscoveryRequest;
}

std::optional<std::int64_t> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // At most 18 digits keeps value * 10 + digit below the int64 limit, so the loop cannot overflow;
  // "" and "-" are refused and "-0" gives 0.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::string split_fields(std::string_view body, std::vector<TextField>& fields) {
  fields.clear();
  while (!body.empty()) {
    size_t key_end = 0;
    while (key_end < body.size() && is_letter(body[key_end])) ++key_end;
    if (key_end == 0) return "expected a field key at " + quoted(body);
    if (key_end == body.size() || body[key_end] != '=') {
      return "field key " + quoted(body.substr(0, key_end)) + " is not followed by '='";
    }
    size_t value_end = key_end + 1;
    while (value_end < body.size() && is_value_byte(body[value_end])) ++value_end;
    // The body ran out inside a value, e.g. "mac=ab" with no closing ';'.
    if (value_end == body.size()) {
      return "field " + quoted(body.substr(0, key_end)) + " is not closed by ';'";
    }
    // The scan stopped on a byte that is neither a value byte nor ';', which can only be a control
    // byte below 0x20.
    if (body[value_end] != ';') {
      return "field " + quoted(body.substr(0, key_end)) + " holds a control byte";
    }
    // Both parts are views into `body`, so the fields are valid only while the caller's datagram
    // is.
    fields.push_back({body.substr(0, key_end), body.substr(key_end + 1, value_end - key_end - 1)});
    body.remove_prefix(value_end + 1);
  }
  return {};
}

std::string parse_stop(std::string_view datagram, StopText& stop) {
  if (!starts_with(datagram, kTagStop)) return "no [BC-STOP] tag";
  std::vector<TextField> fields;
  if (auto error = split_fields(datagram.substr(kTagStop.size()), fields); !error.empty()) {
    return error;
  }
  // Only "[BC-STOP]mac=...;" passes; an empty body gives zero fields and is refused as well.
  if (fields.size() != 1 || fields[0].key != "mac") return "a stop carries exactly one field, mac";
  stop.mac = std::string(fields[0].value);
  return {};
}

std::string parse_order(std::string_view datagram, OrderText& order) {
  if (!starts_with(datagram, kTagOrder)) return "no [PT-LDX] tag";
  std::string_view rest = datagram.substr(kTagOrder.size());
  if (rest.empty() || rest.front() != '[') return "no order word after the tag";
  const size_t close = rest.find(']');
  if (close == std::string_view::npos) return "the order word is not closed by ']'";
  // The word is what lies between the brackets; "[]" gives an empty name, which is then refused as
  // unknown.
  order.name = std::string(rest.substr(1, close - 1));
  rest.remove_prefix(close + 1);

  // On refusal `order` may already hold the name and some fields; callers must go by the returned
  // reason.
  const bool update = order.name == "UPDATE";
  if (!update && order.name != "REBOOT" && order.name != "DHCP" && order.name != "DEFIP" &&
      order.name != "TEST") {
    return "unknown order word " + quoted(order.name);
  }
  std::vector<TextField> fields;
  if (auto error = split_fields(rest, fields); !error.empty()) return error;

  bool has_seq = false, has_mac = false, has_gzf = false, has_len = false;
  for (const TextField& field : fields) {
    // `seen` points at the flag of whichever key matched, so one duplicate check serves every key;
    // gzf and len match only in an UPDATE and fall to the unexpected-field branch otherwise.
    bool* seen = nullptr;
    if (field.key == "seq") {
      seen = &has_seq;
      const auto seq = parse_decimal(field.value);
      // parse_decimal allows up to 18 digits, so the int range is checked here: seq=3000000000 is
      // refused, while a negative seq is accepted.
      if (!seq || *seq < INT_MIN || *seq > INT_MAX) return "seq " + quoted(field.value) + " is not a number";
      order.seq = static_cast<int>(*seq);
    } else if (field.key == "mac") {
      seen = &has_mac;
      order.mac = std::string(field.value);
    } else if (update && field.key == "gzf") {
      seen = &has_gzf;
      order.gzf = std::string(field.value);
    } else if (update && field.key == "len") {
      seen = &has_len;
      const auto len = parse_decimal(field.value);
      // len must lie from 0 to INT_MAX even though OrderText holds it as int64.
      if (!len || *len < 0 || *len > INT_MAX) return "len " + quoted(field.value) + " is not a length";
      order.len = *len;
    } else {
      return "unexpected field " + quoted(field.key) + " in " + order.name;
    }
    if (*seen) return "field " + quoted(field.key) + " given twice";
    *seen = true;
  }
  // The required fields are checked only after the loop, so they may come in any order.
  if (!has_seq) return "no seq field";
  if (!has_mac) return "no mac field";
  if (update && !has_gzf) return "no gzf field";
  if (update && !has_len) return "no len field";
  return {};
}

std::string announcement_text(const PhoneAttributes& attributes) {
  // Values are written unchanged, with no check for ';' or control bytes inside them.
  std::string text(kTagBroadcast);
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (attributes.fields[i].empty()) continue;
    text += kFieldKeys[i];
    text += '=';
    text += attributes.fields[i];
    text += ';';
  }
  return text;
}

std::optional<std::string> firmware_version(std::string_view file) {
  // Only the header, from just after the tag up to the first empty line, is searched; a "version:"
  // line further on is not found.
  if (file.substr(0, kTagChunkReply.size()) != kTagChunkReply) return std::nullopt;
  std::string_view rest = file.substr(kTagChunkReply.size());
  const size_t header_end = rest.find("\r\n\r\n");
  if (header_end == std::string_view::npos) return std::nullopt;
  // Keeps the header's last "\r\n", so "[PT-GZF]a:1\r\nversion:2\r\n\r\n..." leaves
  // "a:1\r\nversion:2\r\n" and yields "2"; an empty header leaves "\r\n" and yields nothing.
  rest = rest.substr(0, header_end + 2);
  constexpr std::string_view kKey = "version:";
  while (!rest.empty()) {
    const size_t line_end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, line_end);
    // The match is case-sensitive and the value is not trimmed: "version: 2" yields " 2".
    if (line.substr(0, kKey.size()) == kKey) return std::string(line.substr(kKey.size()));
    if (line_end == std::string_view::npos) break;
    rest = rest.substr(line_end + 2);
  }
  return std::nullopt;
}

std::string ack_text(std::string_view mac, int seq, std::string_view message) {
  std::string text(kTagAck);
  text += "mac=";
  text += mac;
  text += ";seq=" + std::to_string(seq) + ";ack=1;msg=";
  text += message;
  text += ';';
  return text;
}

std::string chunk_request_text(std::string_view mac, int seq, std::string_view gzf, std::int64_t addr,
                               int size) {
  std::string text(kTagChunkRequest);
  text += "mac=";
  text += mac;
  text += ";seq=" + std::to_string(seq) + ";gzf=";
  text += gzf;
  text += ";addr=" + std::to_string(addr) + ";size=" + std::to_string(size) + ";";
  return text;
}

ChunkReplyCheck check_chunk_reply(std::string_view datagram, const ChunkExpectation& expected) {
  ChunkReplyCheck check;
  ReplyCursor cursor(datagram);
  if (!cursor.literal(kTagChunkReply)) {
    check.error = "no [PT-GZF] tag";
    return check;
  }
  const auto seq_text = cursor.field("seq");
  if (!seq_text) {
    check.error = "no well-formed seq field right after the tag";
    return check;
  }
  check.seq = parse_decimal(*seq_text);
  if (!check.seq) {
    check.error = "seq " + quoted(*seq_text) + " is not a number";
    return check;
  }
  // A request with seq=7 wants seq=-7 in the reply; widening to int64 lets INT_MIN be negated
  // without overflow.
  if (*check.seq != -static_cast<std::int64_t>(expected.seq)) {
    check.error = "seq=" + std::to_string(*check.seq) + ", expected " + std::to_string(-static_cast<std::int64_t>(expected.seq));
    return check;
  }
  const auto mac = cursor.field("mac");
  if (!mac || *mac != expected.mac) {
    // The reason tells a missing or malformed field apart from one that was read but holds another
    // value.
    check.error = mac ? "mac=" + quoted(*mac) + ", expected " + quoted(expected.mac) : "no well-formed mac field after seq";
    return check;
  }
  const auto gzf = cursor.field("gzf");
  if (!gzf || *gzf != expected.gzf) {
    check.error = gzf ? "gzf=" + quoted(*gzf) + ", expected " + quoted(expected.gzf) : "no well-formed gzf field after mac";
    return check;
  }
  const auto addr_text = cursor.field("addr");
  // An addr that is not a number is reported with the same "addr=..., expected" reason as a wrong
  // one.
  const auto addr = addr_text ? parse_decimal(*addr_text) : std::nullopt;
  if (!addr || *addr != expected.addr) {
    check.error = addr_text ? "addr=" + quoted(*addr_text) + ", expected " + std::to_string(expected.addr)
                            : "no well-formed addr field after gzf";
    return check;
  }
  const auto size_text = cursor.field("size");
  const auto size = size_text ? parse_decimal(*size_text) : std::nullopt;
  if (!size) {
    check.error = size_text ? "size " + quoted(*size_text) + " is not a number" : "no well-formed size field after addr";
    return check;
  }
  // The expected size is the requested one cut to what is left of the announced length: len=1000,
  // addr=896, size=256 gives remaining 104 and expects size=104; an addr at or past the end
  // expects 0.
  const std::int64_t remaining = std::max<std::int64_t>(0, expected.file_length - expected.addr);
  const std::int64_t expected_size = std::min<std::int64_t>(expected.size, remaining);
  if (*size != expected_size) {
    check.error = "size=" + std::to_string(*size) + ", expected " + std::to_string(expected_size) +
                  (expected_size < expected.size ? " (end of the file)" : "");
    return check;
  }
  // The empty line must follow the ';' of size directly, with nothing in between.
  if (!cursor.literal("\r\n\r\n")) {
    check.error = "the fields are not followed by \\r\\n\\r\\n";
    return check;
  }
  const std::string_view rest = cursor.rest();
  // For example, size=104 wants exactly 106 bytes after the empty line: the data and two zero
  // bytes.
  const auto wanted = static_cast<size_t>(*size) + 2;
  if (rest.size() != wanted) {
    check.error = std::to_string(rest.size()) + " bytes follow the empty line, size=" +
                  std::to_string(*size) + " asks for " + std::to_string(wanted) + " (data and two zero bytes)";
    return check;
  }
  if (rest[rest.size() - 2] != '\0' || rest[rest.size() - 1] != '\0') {
    check.error = "the data is not closed by two zero bytes";
    return check;
  }
  // The block is a view into `datagram` and is valid only while the caller's buffer is.
  check.data = rest.substr(0, static_cast<size_t>(*size));
  return check;
}

std::string printable(std::string_view bytes, std::size_t limit) {
  std::string text;
  for (const char c : bytes) {
    // The limit is checked before each byte, so an escape can carry the text up to three
    // characters past it, and "..." is added only when bytes remain.
    if (text.size() >= limit) {
      text += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      text += "\\r";
    } else if (c == '\n') {
      text += "\\n";
    } else if (c == '\0') {
      text += "\\0";
    } else if (c == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte >= 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace durori::phonesim
