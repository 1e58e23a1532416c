/*
 * Tests the protocol message helpers: tag matching at the start of a datagram, positional and
 * search-based field reading, clamped decimal parsing, and parsing of acknowledgement and
 * chunk-request datagrams. It also checks the fixed discovery and wake-up datagrams, the building
 * of a broadcast stop from an announcement, and MessageWriter, which appends the pieces of
 * outgoing orders and chunk replies into a caller's fixed buffer. Most tests are tables of cases,
 * named through SCOPED_TRACE or a streamed label so a failure points at its case.
 */
#include "protocol/message.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <string>

namespace durori {
namespace {

// tag_length gives the tag's length only when the text begins with it exactly at byte 0. Upper
// case, a leading blank, a truncated tag or a different tag each give 0.
TEST(Message, TagIsCaseSensitiveAndAnchoredAtByteZero) {
  struct Case {
    const char* text;
    const char* tag;
    size_t expected;
  };
  const Case cases[] = {
      {"[broadcast]mac=001122334455;", kTagBroadcast, 11},
      {"[LDX-PT]seq=1;", kTagAck, 8},
      {"[LDX-GZF]", kTagChunkRequest, 9},
      {"[BROADCAST]mac=001122334455;", kTagBroadcast, 0},
      {" [broadcast]mac=001122334455;", kTagBroadcast, 0},
      {"[LDX-PT", kTagAck, 0},
      {"[LDX-GZF]seq=1;", kTagAck, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tag_length(c.text, c.tag), c.expected) << c.text;
  }
}

// Positional reading with a short key list; absent keys must stay absent.
TEST(Message, PositionalReadingRules) {
  // Each limit is the most characters a value keeps, so each buffer below is one larger for the
  // terminating zero: mac holds 16 plus the zero in 17 bytes.
  const PositionalKey keys[] = {{"mac=", 16}, {"ip=", 16}, {"mask=", 16}, {"host=", 32}};
  constexpr size_t kKeys = sizeof(keys) / sizeof(keys[0]);
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, std::string> expected;
  };
  const std::string host40(40, 'h');
  const Case cases[] = {
      {"fields right after the start and after each ';'",
       "mac=001122334455;ip=10.0.0.7;",
       {{"mac=", "001122334455"}, {"ip=", "10.0.0.7"}}},
      {"a line end before the first field hides it",
       "\r\nmac=001122334455;ip=10.0.0.7;",
       {{"ip=", "10.0.0.7"}}},
      {"a blank before the first field hides it", " mac=001122334455;ip=10.0.0.7;", {{"ip=", "10.0.0.7"}}},
      {"unknown key skipped, last field without ';'",
       "ip=10.0.0.7;xyz=1;mask=255.255.255.0",
       {{"ip=", "10.0.0.7"}, {"mask=", "255.255.255.0"}}},
      {"long value keeps its limit, next field still read",
       "host=" + host40 + ";ip=10.0.0.7;",
       {{"host=", std::string(32, 'h')}, {"ip=", "10.0.0.7"}}},
      {"a value cut at its limit loses the rest up to the next ';'",
       "ip=1234567890123456mask=1.1.1.1;mask=2.2.2.2;",
       {{"ip=", "1234567890123456"}, {"mask=", "2.2.2.2"}}},
      {"a later duplicate wins", "ip=1.1.1.1;ip=2.2.2.2;", {{"ip=", "2.2.2.2"}}},
      {"a control byte ends a value; the text after it is not a field start",
       "ip=10.0.0.7\r\nmask=1.1.1.1;host=h;",
       {{"ip=", "10.0.0.7"}, {"host=", "h"}}},
      {"empty value is present", "mac=;", {{"mac=", ""}}},
      {"nothing", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool present[kKeys] = {};
    // Every buffer starts as "old", so a key that is not read must leave its buffer unchanged, not
    // merely report itself absent.
    char mac[17] = "old", ip[17] = "old", mask[17] = "old", host[33] = "old";
    char* const values[kKeys] = {mac, ip, mask, host};
    // present and values are parallel to keys: slot i of each belongs to keys[i].
    read_fields_positional(c.text.c_str(), keys, kKeys, present, values);
    for (size_t i = 0; i < kKeys; ++i) {
      const auto want = c.expected.find(keys[i].key);
      EXPECT_EQ(present[i], want != c.expected.end()) << keys[i].key;
      EXPECT_EQ(std::string(values[i]), want != c.expected.end() ? want->second : "old") << keys[i].key;
    }
  }
}

// Leading whitespace, including CR, LF and tab, is skipped, then an optional sign and digits are
// read up to the first non-digit. A blank after the sign gives 0, as "- 5" shows. Overflow clamps
// instead of wrapping: "2147483648" gives INT_MAX and "-99999999999" gives INT_MIN.
TEST(Message, NumbersFollowTheAtoiRuleClamped) {
  const std::pair<const char*, int> cases[] = {
      {"12", 12},          {" -12x", -12},       {"\r\n\t+7;", 7},      {"abc", 0},
      {"", 0},             {"-", 0},             {"- 5", 0},            {"007", 7},
      {"2147483647", INT_MAX}, {"-2147483648", INT_MIN}, {"2147483648", INT_MAX},
      {"99999999999", INT_MAX}, {"-99999999999", INT_MIN}, {"123456789012345678901234567890", INT_MAX},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_decimal(text), expected) << '"' << text << '"';
  }
  int value = 99;
  // Search reading finds the key anywhere in the datagram, here after the tag, and the value still
  // follows the same rule as parse_decimal.
  EXPECT_TRUE(read_number_search("[LDX-GZF]seq= -12x;", "seq=", &value));
  EXPECT_EQ(value, -12);
  // On a missing key the call returns false and leaves the output at its earlier value of -12.
  EXPECT_FALSE(read_number_search("[LDX-GZF]addr=5;", "seq=", &value));
  EXPECT_EQ(value, -12);
}

// Acknowledgements are read by search, so fields may come in any order, and the first occurrence
// of a key counts even inside an earlier value, as the msg case shows. A MAC keeps 15 characters
// and msg keeps 127, and an absent msg gives empty text. A short MAC, or a missing mac or seq,
// makes the datagram invalid.
TEST(Message, AcknowledgementFields) {
  struct Case {
    const char* name;
    std::string datagram;
    bool valid;
    const char* mac;
    int seq;
    std::string msg;
  };
  const Case cases[] = {
      {"all fields", "[LDX-PT]mac=001122334455;seq=12;ack=1;msg=done;", true, "001122334455", 12, "done"},
      {"order msg, seq, mac", "[LDX-PT]msg=ok;seq=-5;mac=001122334455;", true, "001122334455", -5, "ok"},
      {"no msg gives an empty text", "[LDX-PT]mac=001122334455;seq=3;", true, "001122334455", 3, ""},
      {"key text inside an earlier value is taken", "[LDX-PT]msg=see mac=AABBCCDDEEFF;mac=001122334455;seq=3;",
       true, "AABBCCDDEEFF", 3, "see mac=AABBCCDDEEFF"},
      {"long mac keeps 15", "[LDX-PT]mac=00112233445566778899;seq=1;", true, "001122334455667", 1, ""},
      {"long msg keeps 127", "[LDX-PT]mac=001122334455;seq=1;msg=" + std::string(200, 'm') + ";", true,
       "001122334455", 1, std::string(127, 'm')},
      {"10-character mac ignored", "[LDX-PT]mac=0011223344;seq=1;", false, "", 0, ""},
      {"no mac ignored", "[LDX-PT]seq=1;msg=x;", false, "", 0, ""},
      {"no seq ignored", "[LDX-PT]mac=001122334455;ack=1;", false, "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that the invalid cases can show the parser wrote nothing to mac.
    Acknowledgement ack{"untouched", 77, "untouched"};
    // ASSERT rather than EXPECT, because the field checks below mean nothing once validity is
    // wrong; a failure here ends the whole test, not only this case.
    ASSERT_EQ(parse_acknowledgement(c.datagram.c_str(), &ack), c.valid);
    if (!c.valid) {
      EXPECT_STREQ(ack.mac, "untouched");
      continue;
    }
    EXPECT_STREQ(ack.mac, c.mac);
    EXPECT_EQ(ack.seq, c.seq);
    EXPECT_EQ(std::string(ack.msg), c.msg);
  }
}

// A chunk request needs seq, addr and size, a full-length MAC and a file name longer than three
// characters. Dropping any one makes the parse fail.
TEST(Message, ChunkRequestFields) {
  const std::string mac = "mac=001122334455;";
  struct Case {
    const char* name;
    std::string datagram;
    bool valid;
  };
  const Case cases[] = {
      {"all fields", "[LDX-GZF]seq=7;" + mac + "gzf=fw.gzf;addr=1024;size=512;", true},
      {"3-character file name", "[LDX-GZF]seq=7;" + mac + "gzf=f.g;addr=0;size=512;", false},
      {"11-character mac", "[LDX-GZF]seq=7;mac=00112233445;gzf=fw.gzf;addr=0;size=512;", false},
      {"no seq", "[LDX-GZF]" + mac + "gzf=fw.gzf;addr=0;size=512;", false},
      {"no addr", "[LDX-GZF]seq=7;" + mac + "gzf=fw.gzf;size=512;", false},
      {"no size", "[LDX-GZF]seq=7;" + mac + "gzf=fw.gzf;addr=0;", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkRequest request{};
    EXPECT_EQ(parse_chunk_request(c.datagram.c_str(), &request), c.valid);
  }
  ChunkRequest request{};
  const std::string long_name(300, 'n');
  // The keys are in reverse order, and the name is 300 characters, of which the request keeps 260.
  ASSERT_TRUE(parse_chunk_request(("[LDX-GZF]size=512;addr=1024;gzf=" + long_name + ";seq=7;" + mac).c_str(),
                                  &request));
  EXPECT_STREQ(request.mac, "001122334455");
  EXPECT_EQ(request.seq, 7);
  EXPECT_EQ(std::string(request.gzf), long_name.substr(0, 260));
  EXPECT_EQ(request.addr, 1024);
  EXPECT_EQ(request.size, 512);
}

// Requests in the order phones send the keys are read in one pass; anything
// unusual in them must still read as the first occurrence of each key does.
TEST(Message, ChunkRequestsInTheOrderPhonesSendThem) {
  // Each case covers both values and lengths: mac_length and gzf_length must equal the lengths of
  // the stored texts. In the hidden-key case the MAC is cut to 15 characters ("001122334455seq"),
  // while seq is read as 3 from the first "seq=", which lies inside the MAC text.
  struct Case {
    const char* name;
    std::string datagram;
    bool valid;
    const char* mac;
    int seq;
    const char* gzf;
    int addr;
    int size;
  };
  const std::string tag = "[LDX-GZF]";
  const Case cases[] = {
      {"plain", tag + "mac=001122334455;seq=7;gzf=fw.gzf;addr=1024;size=512;", true, "001122334455", 7, "fw.gzf",
       1024, 512},
      {"no ';' at the end", tag + "mac=001122334455;seq=7;gzf=fw.gzf;addr=0;size=512", true, "001122334455", 7,
       "fw.gzf", 0, 512},
      {"an '=' inside the MAC", tag + "mac=0011=22334455;seq=7;gzf=fw.gzf;addr=0;size=9;", true, "0011=22334455", 7,
       "fw.gzf", 0, 9},
      {"a key hidden in the MAC comes first", tag + "mac=001122334455seq=3;seq=7;gzf=fw.gzf;addr=0;size=9;", true,
       "001122334455seq", 3, "fw.gzf", 0, 9},
      {"a MAC of 16 is cut to 15", tag + "mac=0011223344556677;seq=7;gzf=fw.gzf;addr=0;size=9;", true,
       "001122334455667", 7, "fw.gzf", 0, 9},
      {"ten digits clamp", tag + "mac=001122334455;seq=7;gzf=fw.gzf;addr=9999999999;size=9;", true, "001122334455",
       7, "fw.gzf", 2147483647, 9},
      {"signs and blanks", tag + "mac=001122334455;seq=-7;gzf=fw.gzf;addr= 5;size=+9;", true, "001122334455", -7,
       "fw.gzf", 5, 9},
      {"an empty number is 0", tag + "mac=001122334455;seq=;gzf=fw.gzf;addr=0;size=9;", true, "001122334455", 0,
       "fw.gzf", 0, 9},
      {"a line end ends the MAC", tag + "mac=001122334455\r\nseq=7;gzf=fw.gzf;addr=0;size=9;", true, "001122334455",
       7, "fw.gzf", 0, 9},
      {"short MAC", tag + "mac=00112233445;seq=7;gzf=fw.gzf;addr=0;size=9;", false, "", 0, "", 0, 0},
      {"short name", tag + "mac=001122334455;seq=7;gzf=f.g;addr=0;size=9;", false, "", 0, "", 0, 0},
      {"no size", tag + "mac=001122334455;seq=7;gzf=fw.gzf;addr=0;", false, "", 0, "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChunkRequest request{};
    ASSERT_EQ(parse_chunk_request(c.datagram.c_str(), &request), c.valid);
    if (!c.valid) continue;
    EXPECT_STREQ(request.mac, c.mac);
    EXPECT_EQ(request.mac_length, std::strlen(c.mac));
    EXPECT_EQ(request.seq, c.seq);
    EXPECT_STREQ(request.gzf, c.gzf);
    EXPECT_EQ(request.gzf_length, std::strlen(c.gzf));
    EXPECT_EQ(request.addr, c.addr);
    EXPECT_EQ(request.size, c.size);
  }
}

TEST(Message, FixedDatagrams) {
  // Each size counts a trailing zero byte: the discovery request is 11 tag characters, a newline
  // and a zero, which is 13 bytes.
  ASSERT_EQ(kDiscoveryRequestSize, 13u);
  EXPECT_EQ(std::string(kDiscoveryRequest, kDiscoveryRequestSize), std::string("[broadcast]\n\0", 13));
  ASSERT_EQ(kWakeUpDatagramSize, 8u);
  EXPECT_EQ(std::string(kWakeUpDatagram, kWakeUpDatagramSize), std::string("exit...\0", 8));
}

// The MAC is found by search, so a leading line end does not hide it. The MAC is cut at 16
// characters, and the call returns the reply's length, or 0 when the MAC is missing or empty.
TEST(Message, BroadcastStop) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;  // empty: no stop
  };
  const Case cases[] = {
      {"mac taken by search", "ip=10.0.0.7;mac=001122334455;", "[BC-STOP]mac=001122334455;"},
      {"mac cut at 16", "mac=00112233445566778899;", "[BC-STOP]mac=0011223344556677;"},
      {"found even where positional reading would not", "\r\nmac=001122334455;", "[BC-STOP]mac=001122334455;"},
      {"no mac", "ip=10.0.0.7;", ""},
      {"empty mac", "mac=;ip=10.0.0.7;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char out[64];
    const size_t n = build_broadcast_stop(c.body.c_str(), out, sizeof(out));
    EXPECT_EQ(std::string(out, n), c.expected);
  }
  char small[20];
  std::memset(small, 0x5A, sizeof(small));
  // The 26-character reply does not fit in 16 bytes, so the call returns 0. The check below proves
  // that no byte past the stated size was touched.
  EXPECT_EQ(build_broadcast_stop("mac=001122334455;", small, 16), 0u);
  for (size_t i = 16; i < sizeof(small); ++i) EXPECT_EQ(small[i], 0x5A);
}

TEST(Message, WriterBuildsOrdersAndChunkReplies) {
  char buf[128];
  MessageWriter order(buf, sizeof(buf));
  order.text(kTagOrder);
  order.bracket(kOrderUpdate);
  // Each call returns the characters it added: "seq=12;" is 7.
  EXPECT_EQ(order.seq_text("12"), 7u);
  order.mac("001122334455");
  order.gzf("fw.gzf");
  order.len_text("4096");
  EXPECT_FALSE(order.overflowed());
  EXPECT_EQ(std::string(order.data(), order.length()),
            "[PT-LDX][UPDATE]seq=12;mac=001122334455;gzf=fw.gzf;len=4096;");
  // With room left, the writer keeps a zero after the content, so the buffer can be read as a C
  // string.
  EXPECT_EQ(buf[order.length()], '\0');

  MessageWriter reply(buf, sizeof(buf));
  reply.text(kTagChunkReply);
  reply.seq(-7);
  reply.addr(INT_MIN);
  reply.size(2);
  reply.text("\r\n\r\n");
  // raw copies its bytes as given, including zero bytes, which text could not carry.
  reply.raw("\x01\x00", 2);
  reply.raw("\0\0", 2);
  constexpr char kExpected[] = "[PT-GZF]seq=-7;addr=-2147483648;size=2;\r\n\r\n\x01\x00\x00\x00";
  // sizeof minus one drops only the literal's own terminator and keeps the embedded zeros.
  EXPECT_EQ(std::string(reply.data(), reply.length()), std::string(kExpected, sizeof(kExpected) - 1));
}

TEST(Message, WriterOverflowNeverWritesPastTheBuffer) {
  constexpr size_t kCap = 12;
  char storage[kCap + 8];
  std::memset(storage, 0x5A, sizeof(storage));
  MessageWriter writer(storage, kCap);
  // The 8-character tag fits in the 12-byte capacity, leaving 4 bytes.
  EXPECT_EQ(writer.text(kTagOrder), 8u);
  // A piece that does not fit is not written in part: the call returns 0 and adds nothing.
  EXPECT_EQ(writer.bracket(kOrderTest), 0u);  // 6 characters into 4 of room
  EXPECT_TRUE(writer.overflowed());
  // The overflow stays set, so later pieces are refused even when they would fit.
  EXPECT_EQ(writer.seq(1), 0u);  // would fit, but the message already has a gap
  EXPECT_EQ(writer.length(), 8u);
  // Reading storage as a C string works only because a zero still follows the 8 characters
  // written.
  EXPECT_EQ(std::string(storage), "[PT-LDX]");
  for (size_t i = kCap; i < sizeof(storage); ++i) EXPECT_EQ(storage[i], 0x5A) << i;

  std::memset(storage, 0x5A, sizeof(storage));
  MessageWriter exact(storage, kCap);
  // Content may fill the whole capacity without a terminating zero, and that does not count as
  // overflow.
  EXPECT_EQ(exact.raw("0123456789AB", kCap), kCap);  // fills the buffer; no room for a zero
  EXPECT_FALSE(exact.overflowed());
  // After the buffer is full, any further byte is refused, and the bytes past the capacity keep
  // their fill pattern.
  EXPECT_EQ(exact.raw("C", 1), 0u);
  for (size_t i = kCap; i < sizeof(storage); ++i) EXPECT_EQ(storage[i], 0x5A) << i;
}

}  // namespace
}  // namespace durori
