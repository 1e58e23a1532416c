// Unit tests of the simulated phone fleet's pure parts: address and MAC
// numbering, the protocol texts a phone reads and writes, the strict check
// of chunk replies, downloads with lost and damaged replies, fleet building
// from options and profiles, the routing of datagrams to phones, and the
// update cycle with its faults (reboot and return on the file's version,
// stalls, no answer, return on the old version, no return). No sockets.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "address_plan.h"
#include "digest.h"
#include "download.h"
#include "fleet.h"
#include "fleet_config.h"
#include "phone_attributes.h"
#include "protocol_text.h"

namespace durori::phonesim {
namespace {

using namespace std::chrono_literals;

Ipv4 ip(const char* text) {
  return *parse_ipv4(text);
}

// A correct chunk reply for a request, served from `file`.
std::string serve(std::string_view request, const std::string& file) {
  // Builds the reply a well-behaved server would send, and asserts that the phone's own request
  // parses, so a malformed request fails the test here. Example: file of 3000 bytes, addr=2048,
  // size=1024 gives a 952-byte block and a header saying size=952.
  std::vector<TextField> fields;
  EXPECT_EQ(split_fields(request.substr(kTagChunkRequest.size()), fields), "");
  std::string mac, gzf;
  long long seq = 0, addr = 0, size = 0;
  for (const TextField& f : fields) {
    if (f.key == "mac") mac = f.value;
    if (f.key == "gzf") gzf = f.value;
    if (f.key == "seq") seq = *parse_decimal(f.value);
    if (f.key == "addr") addr = *parse_decimal(f.value);
    if (f.key == "size") size = *parse_decimal(f.value);
  }
  // An address at or past the end gives an empty block and size=0 rather than letting substr
  // throw.
  const std::string block = addr < static_cast<long long>(file.size()) ? file.substr(addr, size) : "";
  // The reply's seq is the request's seq negated, and its fields come in the order seq, mac, gzf,
  // addr, size, which differs from the request's order; check_chunk_reply rejects both a positive
  // seq and reordered fields.
  std::string reply = "[PT-GZF]seq=" + std::to_string(-seq) + ";mac=" + mac + ";gzf=" + gzf +
                      ";addr=" + std::to_string(addr) + ";size=" + std::to_string(block.size()) + ";\r\n\r\n";
  reply += block;
  // Exactly two zero bytes close every reply; the checker refuses one or three.
  reply += std::string(2, '\0');
  return reply;
}

// Builds a file whose header makes firmware_version read "2.0", padded with filler up to `size`
// bytes; resize also cuts the header when `size` is below its length.
std::string test_file(size_t size) {
  std::string file = "[PT-GZF]version:2.0\r\n\r\n";
  // The filler byte changes with its position, so a block served from a wrong offset differs from
  // the right one and a comparison of data catches it.
  for (size_t i = 0; file.size() < size; ++i) file += static_cast<char>((i * 131 + 7) & 0xFF);
  file.resize(size);
  return file;
}

TEST(PhonesimAddressPlan, PhonesTakeTheLabAddressesInOrder) {
  struct Case {
    const char* first;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {"10.231.1.1", 0, "10.231.1.1"},     {"10.231.1.1", 49, "10.231.1.50"},
      {"10.231.1.1", 249, "10.231.1.250"}, {"10.231.1.1", 250, "10.231.2.1"},
      {"10.231.1.1", 1023, "10.231.5.24"}, {"10.231.1.200", 60, "10.231.2.10"},
  };
  for (const Case& c : cases) {
    // The address is optional: a start or index off the plan yields nothing.
    const auto address = phone_address(ip(c.first), c.index);
    ASSERT_TRUE(address) << c.first << " + " << c.index;
    EXPECT_EQ(format_ipv4(*address), c.expected) << c.first << " + " << c.index;
  }
}

TEST(PhonesimAddressPlan, AddressesOutsideTheLabNumberingAreRefused) {
  EXPECT_FALSE(phone_address(ip("10.231.0.1"), 0));    // the tool's own block
  EXPECT_FALSE(phone_address(ip("10.231.1.251"), 0));  // past the 250 per block
  EXPECT_FALSE(phone_address(ip("10.231.255.250"), 1));
  EXPECT_FALSE(parse_ipv4("10.231.1"));
  EXPECT_FALSE(parse_ipv4("10.231.1.256"));
  EXPECT_FALSE(parse_ipv4("10.231.1.1 "));
}

// parse_mac accepts lower-case hex; phone_mac adds the index and formats twelve upper-case digits.
// Example: ...000001 plus 15 is ...000010 in hex; FFFFFFFFFFFF plus 1 wraps to all zeros. Eleven
// digits, a non-hex digit or a colon-separated form are refused.
TEST(PhonesimAddressPlan, MacsCountUpInTwelveUpperCaseDigits) {
  const auto base = parse_mac("0a1b2c000001");
  ASSERT_TRUE(base);
  EXPECT_EQ(phone_mac(*base, 0), "0A1B2C000001");
  EXPECT_EQ(phone_mac(*base, 15), "0A1B2C000010");
  EXPECT_EQ(phone_mac(*parse_mac("FFFFFFFFFFFF"), 1), "000000000000");
  EXPECT_FALSE(parse_mac("0A1B2C00000"));
  EXPECT_FALSE(parse_mac("0A1B2C00000G"));
  EXPECT_FALSE(parse_mac("0A:1B:2C:00:00:01"));
}

// Mode names are case-sensitive and "after:N" needs N of at least 1 with no trailing characters.
TEST(PhonesimAckMode, ModesParseAndDecide) {
  EXPECT_FALSE(parse_ack_mode("after:0"));
  EXPECT_FALSE(parse_ack_mode("after:"));
  EXPECT_FALSE(parse_ack_mode("after:2x"));
  EXPECT_FALSE(parse_ack_mode("Seq"));

  // A negated phone answers with seq -7 for an order with seq 7; "never" answers nothing, whatever
  // the argument.
  const AckMode negated = *parse_ack_mode("negated");
  EXPECT_TRUE(acknowledges(negated, 1));
  EXPECT_EQ(acknowledged_seq(negated, 7), -7);
  EXPECT_FALSE(acknowledges(*parse_ack_mode("never"), 100));

  // With after:3 the argument 2 gives no acknowledgement and 3 and 4 do; the seq then comes back
  // unchanged.
  const AckMode after = *parse_ack_mode("after:3");
  EXPECT_EQ(format_ack_mode(after), "after:3");
  EXPECT_FALSE(acknowledges(after, 2));
  EXPECT_TRUE(acknowledges(after, 3));
  EXPECT_TRUE(acknowledges(after, 4));
  EXPECT_EQ(acknowledged_seq(after, 7), 7);
}

// A stall count of zero is valid but a negative, missing or suffixed count is not; kinds are
// case-sensitive and an empty text is refused.
TEST(PhonesimFault, KindsParseAndFormat) {
  struct Case {
    const char* text;
    bool valid;
    FaultKind kind;
    int blocks;
  };
  const Case cases[] = {
      {"none", true, FaultKind::None, 0},           {"stall:30", true, FaultKind::Stall, 30},
      {"stall:0", true, FaultKind::Stall, 0},       {"no-answer", true, FaultKind::NoAnswer, 0},
      {"old-version", true, FaultKind::OldVersion, 0}, {"no-return", true, FaultKind::NoReturn, 0},
      {"stall:", false, {}, 0},                     {"stall:-1", false, {}, 0},
      {"stall:3x", false, {}, 0},                   {"No-Answer", false, {}, 0},
      {"", false, {}, 0},
  };
  // Each valid text must format back to the same text, so parse and format round-trip.
  for (const Case& c : cases) {
    const auto fault = parse_fault(c.text);
    ASSERT_EQ(fault.has_value(), c.valid) << c.text;
    // Invalid cases stop here, after their validity was checked, so the dereferences below only
    // see parsed faults.
    if (!fault) continue;
    EXPECT_EQ(fault->kind, c.kind) << c.text;
    EXPECT_EQ(fault->stall_blocks, c.blocks) << c.text;
    EXPECT_EQ(format_fault(*fault), c.text);
  }
}

// The header starts after the [PT-GZF] tag and ends at the first empty line; version may sit on
// any header line, and a "version:" after the empty line is payload, so the second case reads
// 3.1.4 and not 9.
TEST(PhonesimProtocolText, TheFirmwareVersionComesFromTheFileHeader) {
  EXPECT_EQ(firmware_version("[PT-GZF]version:2.0\r\n\r\npayload"), "2.0");
  EXPECT_EQ(firmware_version("[PT-GZF]pcb:A1\r\nversion:3.1.4\r\nrom:R1\r\n\r\nversion:9"), "3.1.4");
  EXPECT_FALSE(firmware_version("[PT-GZF]pcb:A1\r\n\r\nversion:9\r\n"));  // only the header counts
  EXPECT_FALSE(firmware_version("[PT-GZF]version:2.0"));                      // no end of header
  EXPECT_FALSE(firmware_version("[XX-GZF]version:2.0\r\n\r\n"));
}

// Discovery is exactly "[broadcast]\n" plus one zero byte, 13 bytes; 12 or 14 bytes are refused.
// classify is looser: any text starting with the [broadcast] tag is a Discovery kind, while a
// leading space or a lower-case tag makes it Other.
TEST(PhonesimProtocolText, OnlyTheExactThirteenByteRequestIsADiscovery) {
  EXPECT_TRUE(is_discovery_request(std::string_view("[broadcast]\n\0", 13)));
  EXPECT_FALSE(is_discovery_request("[broadcast]\n"));
  EXPECT_FALSE(is_discovery_request(std::string_view("[broadcast]\n\0\0", 14)));
  EXPECT_FALSE(is_discovery_request("[broadcast]mac=0A1B2C000001;"));
  EXPECT_EQ(classify("[broadcast]mac=0A1B2C000001;"), DatagramKind::Discovery);
  EXPECT_EQ(classify(" [PT-LDX][TEST]seq=1;mac=0A1B2C000001;"), DatagramKind::Other);
  EXPECT_EQ(classify("[pt-ldx][TEST]seq=1;mac=0A1B2C000001;"), DatagramKind::Other);
}

// Fields may come in any order and seq may be negative, but each field needs a closing ';', seq
// and mac are required, no field may repeat, fields that do not belong to the order are refused,
// UPDATE needs a non-negative len, and nothing may follow the last field.
TEST(PhonesimProtocolText, OrdersAreReadStrictly) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"[PT-LDX][REBOOT]seq=7;mac=0A1B2C000001;", true},
      {"[PT-LDX][DEFIP]mac=0A1B2C000001;seq=-3;", true},
      {"[PT-LDX][UPDATE]seq=12;mac=0A1B2C000001;gzf=t21.gzf;len=262175;", true},
      {"[PT-LDX][REBOOT]seq=7;mac=;", true},  // an empty MAC is a MAC no phone has
      {std::string("[PT-LDX][REBOOT]seq=7;mac=0A1B2C000001;\0", 40), false},  // trailing zero
      {"[PT-LDX][REBOOT]seq=7;mac=0A1B2C000001", false},                      // last field open
      {"[PT-LDX][REBOOT]seq=7;", false},                                      // no mac
      {"[PT-LDX][REBOOT]mac=0A1B2C000001;", false},                           // no seq
      {"[PT-LDX][REBOOT]seq=x;mac=0A1B2C000001;", false},
      {"[PT-LDX][REBOOT]seq=7;seq=8;mac=0A1B2C000001;", false},
      {"[PT-LDX][REBOOT]seq=7;mac=0A1B2C000001;gzf=t21.gzf;", false},
      {"[PT-LDX][UPDATE]seq=12;mac=0A1B2C000001;gzf=t21.gzf;", false},        // no len
      {"[PT-LDX][UPDATE]seq=12;mac=0A1B2C000001;gzf=t21.gzf;len=-1;", false},
      {"[PT-LDX][RESET]seq=7;mac=0A1B2C000001;", false},
      {"[PT-LDX]REBOOT]seq=7;mac=0A1B2C000001;", false},
      {"[PT-LDX][REBOOT] seq=7;mac=0A1B2C000001;", false},
  };
  for (const Case& c : cases) {
    OrderText order;
    // parse_order returns an empty text on success and the reason otherwise, printed when a case
    // goes the wrong way.
    const std::string error = parse_order(c.text, order);
    EXPECT_EQ(error.empty(), c.ok) << printable(c.text) << ": " << error;
  }
  // The parsed fields of a full UPDATE order, with len as a number.
  OrderText update;
  ASSERT_EQ(parse_order("[PT-LDX][UPDATE]seq=12;mac=0A1B2C000001;gzf=t21.gzf;len=262175;", update), "");
  EXPECT_EQ(update.name, "UPDATE");
  EXPECT_EQ(update.seq, 12);
  EXPECT_EQ(update.mac, "0A1B2C000001");
  EXPECT_EQ(update.gzf, "t21.gzf");
  EXPECT_EQ(update.len, 262175);
}

// A stop carries only its mac field; a trailing zero byte, an extra field or no field at all is
// refused.
TEST(PhonesimProtocolText, StopCarriesExactlyItsMac) {
  StopText stop;
  EXPECT_EQ(parse_stop("[BC-STOP]mac=0A1B2C000001;", stop), "");
  EXPECT_EQ(stop.mac, "0A1B2C000001");
  EXPECT_NE(parse_stop(std::string("[BC-STOP]mac=0A1B2C000001;\0", 27), stop), "");
  EXPECT_NE(parse_stop("[BC-STOP]mac=0A1B2C000001;seq=1;", stop), "");
  EXPECT_NE(parse_stop("[BC-STOP]", stop), "");
}

// The announcement lists the fields tc, ip, mac, model, tON in that order, each closed by ';'.
TEST(PhonesimProtocolText, PhoneTextsFollowTheFieldOrder) {
  PhoneAttributes attributes;
  attributes[Field::Tc] = "0";
  attributes[Field::Ip] = "10.231.1.1";
  attributes[Field::Mac] = "0A1B2C000001";
  attributes[Field::Model] = "T21";
  attributes[Field::TimeOn] = "3600";
  EXPECT_EQ(announcement_text(attributes),
            "[broadcast]tc=0;ip=10.231.1.1;mac=0A1B2C000001;model=T21;tON=3600;");
  // ack_text writes the seq it is given as is, and chunk requests put mac before seq, unlike chunk
  // replies.
  EXPECT_EQ(ack_text("0A1B2C000001", -7, "update ok"),
            "[LDX-PT]mac=0A1B2C000001;seq=-7;ack=1;msg=update ok;");
  EXPECT_EQ(chunk_request_text("0A1B2C000001", 3, "t21.gzf", 2048, 1024),
            "[LDX-GZF]mac=0A1B2C000001;seq=3;gzf=t21.gzf;addr=2048;size=1024;");
}

TEST(PhonesimProtocolText, ChunkRepliesAreCheckedByteForByte) {
  const std::string file = test_file(3000);
  // The expectation lists seq, mac, file name, addr, block size and the whole file length, in that
  // order; the file length decides whether a short block is allowed.
  const ChunkExpectation mid{5, "0A1B2C000001", "t21.gzf", 1024, 1024, 3000};
  const std::string good = serve(chunk_request_text("0A1B2C000001", 5, "t21.gzf", 1024, 1024), file);
  const ChunkReplyCheck ok = check_chunk_reply(good, mid);
  ASSERT_EQ(ok.error, "");
  // On success the data is a view of exactly the requested 1024 bytes at offset 1024.
  EXPECT_EQ(ok.data, std::string_view(file).substr(1024, 1024));

  // The correct header for seq 5 at addr 1024, reused to build replies that are wrong in one
  // respect each.
  const std::string head = "[PT-GZF]seq=-5;mac=0A1B2C000001;gzf=t21.gzf;addr=1024;size=1024;\r\n\r\n";
  const std::string block = file.substr(1024, 1024);
  const std::string zeros(2, '\0');
  struct Case {
    const char* fault;
    std::string reply;
  };
  // Every case below differs from the good reply in exactly one place.
  const Case cases[] = {
      {"seq not negated", "[PT-GZF]seq=5;mac=0A1B2C000001;gzf=t21.gzf;addr=1024;size=1024;\r\n\r\n" + block + zeros},
      {"other mac", "[PT-GZF]seq=-5;mac=0A1B2C000002;gzf=t21.gzf;addr=1024;size=1024;\r\n\r\n" + block + zeros},
      {"other file", "[PT-GZF]seq=-5;mac=0A1B2C000001;gzf=t23.gzf;addr=1024;size=1024;\r\n\r\n" + block + zeros},
      {"other addr", "[PT-GZF]seq=-5;mac=0A1B2C000001;gzf=t21.gzf;addr=0;size=1024;\r\n\r\n" + block + zeros},
      {"fields out of order", "[PT-GZF]mac=0A1B2C000001;seq=-5;gzf=t21.gzf;addr=1024;size=1024;\r\n\r\n" + block + zeros},
      {"short block mid-file", "[PT-GZF]seq=-5;mac=0A1B2C000001;gzf=t21.gzf;addr=1024;size=1000;\r\n\r\n" +
                                   block.substr(0, 1000) + zeros},
      {"size says more than sent", head + block.substr(0, 1000) + zeros},
      {"one zero byte", head + block + std::string(1, '\0')},
      {"three zero bytes", head + block + std::string(3, '\0')},
      {"no empty line", "[PT-GZF]seq=-5;mac=0A1B2C000001;gzf=t21.gzf;addr=1024;size=1024;\r\n" + block + zeros},
      {"closing bytes not zero", head + block + "\0\1"},
      {"lower-case tag", "[pt-gzf]seq=-5;mac=0A1B2C000001;gzf=t21.gzf;addr=1024;size=1024;\r\n\r\n" + block + zeros},
  };
  for (const Case& c : cases) {
    EXPECT_NE(check_chunk_reply(c.reply, mid).error, "") << c.fault;
  }

  // The last block of the file may be short, and must then be exactly the rest.
  const ChunkExpectation last{6, "0A1B2C000001", "t21.gzf", 2048, 1024, 3000};
  // 3000 - 2048 leaves 952 bytes, so the last reply says size=952 and is accepted.
  const std::string tail = serve(chunk_request_text("0A1B2C000001", 6, "t21.gzf", 2048, 1024), file);
  EXPECT_EQ(check_chunk_reply(tail, last).error, "");
  EXPECT_EQ(check_chunk_reply(tail, last).data.size(), 952u);
  // Claiming a 4000-byte file, 1024 bytes would remain at 2048, so the same 952-byte block must be
  // refused.
  const ChunkExpectation longer_file{6, "0A1B2C000001", "t21.gzf", 2048, 1024, 4000};
  EXPECT_NE(check_chunk_reply(tail, longer_file).error, "");
}

// Drives one download against a server function that may drop or damage
// replies; returns the download when it has ended.
struct DownloadRun {
  Download download;
  std::vector<std::string> requests;
};

// The download writes its first request into `request` while being built. Each pending request is
// recorded and offered to `server` with its 1-based count; a reply goes to on_reply, which may
// return the next request. The clock only moves when there is no reply or no next request: it
// jumps to the download's deadline and on_timeout produces the retry. The step cap ends the loop
// even if the download never finishes.
DownloadRun run_download(const std::string& file, const DownloadSettings& settings,
                         const std::function<std::optional<std::string>(int, const std::string&)>& server) {
  const Endpoint tool{ip("10.231.0.1"), 40000};
  TimePoint now{};
  std::string request;
  DownloadRun run{Download("0A1B2C000001", "t21.gzf", static_cast<std::int64_t>(file.size()), tool, 9,
                           settings, now, request),
                  {}};
  std::optional<std::string> next = request;
  for (int step = 0; step < 10000 && !run.download.finished(); ++step) {
    if (next) {
      run.requests.push_back(*next);
      const auto reply = server(static_cast<int>(run.requests.size()), *next);
      next = reply ? run.download.on_reply(*reply, tool, now) : std::nullopt;
      // A reply is handled without advancing time, so a healthy run never reaches a timeout.
      if (reply) continue;
    }
    now = run.download.deadline();
    next = run.download.on_timeout(run.download.request_seq(), now);
  }
  return run;
}

// 5000 bytes in 1024-byte blocks is four full blocks plus 5000 - 4096 = 904 bytes, so five
// requests, the last at addr 4096 with size 904.
TEST(PhonesimDownload, AssemblesTheWholeFileInBlocks) {
  const std::string file = test_file(5000);
  DownloadSettings settings;
  settings.block = 1024;
  const DownloadRun run = run_download(file, settings, [&](int, const std::string& r) { return serve(r, file); });
  ASSERT_TRUE(run.download.complete()) << run.download.failure();
  EXPECT_EQ(run.download.data(), file);
  EXPECT_EQ(run.download.requests(), 5);
  EXPECT_EQ(run.requests.back(), "[LDX-GZF]mac=0A1B2C000001;seq=5;gzf=t21.gzf;addr=4096;size=904;");
  EXPECT_EQ(run.download.bad_replies(), 0);
}

// The second request, seq 2 at addr 1024, goes unanswered; its retry asks for the same addr under
// seq 3, and one retry is counted.
TEST(PhonesimDownload, LostReplyIsAskedForAgainWithANewSeq) {
  const std::string file = test_file(3000);
  const DownloadRun run = run_download(file, {}, [&](int n, const std::string& r) -> std::optional<std::string> {
    if (n == 2) return std::nullopt;  // the second request gets no answer
    return serve(r, file);
  });
  ASSERT_TRUE(run.download.complete());
  EXPECT_EQ(run.download.data(), file);
  EXPECT_EQ(run.download.retries(), 1);
  ASSERT_GE(run.requests.size(), 3u);
  EXPECT_EQ(run.requests[1], "[LDX-GZF]mac=0A1B2C000001;seq=2;gzf=t21.gzf;addr=1024;size=1024;");
  EXPECT_EQ(run.requests[2], "[LDX-GZF]mac=0A1B2C000001;seq=3;gzf=t21.gzf;addr=1024;size=1024;");
}

// The reply to seq 1 arrives only after seq 2 went out for the same block; the download drops it
// as stale without calling it bad, then accepts the reply to the retry.
TEST(PhonesimDownload, LateReplyToAnEarlierTryIsStaleNotBad) {
  const std::string file = test_file(3000);
  std::string late;
  TimePoint now{};
  std::string request;
  const Endpoint tool{ip("10.231.0.1"), 40000};
  Download d("0A1B2C000001", "t21.gzf", 3000, tool, 9, {}, now, request);
  // Served now but delivered only after the timeout below.
  late = serve(request, file);  // seq 1 answered only after its retry went out
  now = d.deadline();
  const auto retry = d.on_timeout(1, now);
  ASSERT_TRUE(retry);
  EXPECT_FALSE(d.on_reply(late, tool, now));
  EXPECT_EQ(d.stale_replies(), 1);
  EXPECT_EQ(d.bad_replies(), 0);
  EXPECT_TRUE(d.on_reply(serve(*retry, file), tool, now));
}

// The first reply's last closing byte becomes 'x'; the download records one bad reply whose reason
// names addr=0, then retries and still completes.
TEST(PhonesimDownload, DamagedReplyIsRecordedWithItsReasonAndRetried) {
  const std::string file = test_file(3000);
  const DownloadRun run = run_download(file, {}, [&](int n, const std::string& r) -> std::optional<std::string> {
    std::string reply = serve(r, file);
    if (n == 1) reply.back() = 'x';  // closing bytes damaged
    return reply;
  });
  ASSERT_TRUE(run.download.complete());
  EXPECT_EQ(run.download.data(), file);
  EXPECT_EQ(run.download.bad_replies(), 1);
  ASSERT_EQ(run.download.bad_reasons().size(), 1u);
  EXPECT_NE(run.download.bad_reasons()[0].find("addr=0"), std::string::npos);
}

// With two retries a silent server sees the first request plus two retries, three in all, before
// the download ends with a failure reason and incomplete data.
TEST(PhonesimDownload, SilentServerEndsTheDownloadAfterTheRetries) {
  DownloadSettings settings;
  settings.retries = 2;
  const DownloadRun run =
      run_download(test_file(3000), settings, [](int, const std::string&) { return std::nullopt; });
  EXPECT_TRUE(run.download.finished());
  EXPECT_FALSE(run.download.complete());
  EXPECT_EQ(run.requests.size(), 3u);
  EXPECT_NE(run.download.failure(), "");
}

// A length of zero leaves the request text empty and ends the download at once, without counting
// it as complete.
TEST(PhonesimDownload, NothingToFetchWhenTheOrderAnnouncesNoLength) {
  std::string request;
  Download d("0A1B2C000001", "t21.gzf", 0, {ip("10.231.0.1"), 40000}, 9, {}, TimePoint{}, request);
  EXPECT_TRUE(request.empty());
  EXPECT_TRUE(d.finished());
  EXPECT_FALSE(d.complete());
}

TEST(PhonesimFleetConfig, OptionsCyclingListsProfileAndOverridesStackUp) {
  FleetPlan plan;
  plan.phones = 4;
  plan.attributes[static_cast<size_t>(Field::Pcb)] = "B2";
  plan.models = {"T21", "T23", "T46"};
  plan.versions = {"1.2", "1.3"};
  plan.never_ack = {3};
  plan.profile_json = R"([{"index": 1, "model": "X9", "host": "desk-{n}", "ack": "negated"},
                          {"index": 2, "mac": "00112233445{i}", "tON": 99, "svr": ""}])";
  const FleetBuild build = build_fleet(plan);
  ASSERT_EQ(build.error, "");
  ASSERT_EQ(build.phones.size(), 4u);
  const auto& p = build.phones;
  EXPECT_EQ(p[0].attributes[Field::Model], "T21");
  EXPECT_EQ(p[1].attributes[Field::Model], "X9");
  EXPECT_EQ(p[3].attributes[Field::Model], "T21");
  EXPECT_EQ(p[3].attributes[Field::Version], "1.3");
  EXPECT_EQ(p[2].attributes[Field::Pcb], "B2");
  EXPECT_EQ(p[1].attributes[Field::Host], "desk-2");
  EXPECT_EQ(p[0].attributes[Field::Host], "phone1");
  EXPECT_EQ(p[2].attributes[Field::Mac], "001122334452");
  EXPECT_EQ(p[3].attributes[Field::Mac], "0A1B2C000004");
  // A number in the profile, tON 99, becomes the text "99", and svr may be set to an empty text.
  EXPECT_EQ(p[2].attributes[Field::TimeOn], "99");
  EXPECT_EQ(p[2].attributes[Field::Svr], "");
  EXPECT_EQ(p[3].attributes[Field::Ip], "10.231.1.4");
  EXPECT_EQ(p[1].attributes.ack.kind, AckKind::Negated);
  EXPECT_EQ(p[3].attributes.ack.kind, AckKind::Never);
  EXPECT_EQ(p[0].attributes.ack.kind, AckKind::Seq);
}

// Each case changes one thing in a default plan; every such change must make build_fleet return a
// non-empty reason.
TEST(PhonesimFleetConfig, BadPlansAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::function<void(FleetPlan&)> change;
  };
  const Case cases[] = {
      {"unknown profile key", [](FleetPlan& p) { p.profile_json = R"([{"modle": "T21"}])"; }},
      {"profile beyond the fleet", [](FleetPlan& p) { p.phones = 2; p.profile_json = R"([{"index": 5}])"; }},
      {"profile not an array", [](FleetPlan& p) { p.profile_json = R"({"model": "T21"})"; }},
      {"profile not JSON", [](FleetPlan& p) { p.profile_json = "[{"; }},
      {"semicolon in a value", [](FleetPlan& p) { p.attributes[static_cast<size_t>(Field::Host)] = "a;b"; }},
      {"bad ack mode", [](FleetPlan& p) { p.ack = "sometimes"; }},
      {"never-ack past the end", [](FleetPlan& p) { p.phones = 2; p.never_ack = {2}; }},
      {"too many phones", [](FleetPlan& p) { p.phones = 1025; }},
      {"first address off the lab plan", [](FleetPlan& p) { p.first_address = "10.231.0.1"; }},
      {"short MAC base", [](FleetPlan& p) { p.mac_base = "0A1B2C"; }},
  };
  for (const Case& c : cases) {
    FleetPlan plan;
    c.change(plan);
    EXPECT_NE(build_fleet(plan).error, "") << c.what;
  }
}

// Fault options are "index=fault" with a 0-based index; profile entries set faults too, and where
// both name phone 3 the option's no-return is kept.
TEST(PhonesimFleetConfig, FaultsComeFromTheOptionAndTheProfile) {
  FleetPlan plan;
  plan.phones = 5;
  plan.faults = {"1=stall:30", "3=no-return"};
  plan.profile_json = R"([{"index": 2, "fault": "old-version"}, {"index": 3, "fault": "no-answer"}])";
  const FleetBuild build = build_fleet(plan);
  ASSERT_EQ(build.error, "");
  const auto& p = build.phones;
  EXPECT_EQ(p[0].attributes.fault.kind, FaultKind::None);
  EXPECT_EQ(p[1].attributes.fault.kind, FaultKind::Stall);
  EXPECT_EQ(p[1].attributes.fault.stall_blocks, 30);
  EXPECT_EQ(p[2].attributes.fault.kind, FaultKind::OldVersion);
  EXPECT_EQ(p[3].attributes.fault.kind, FaultKind::NoReturn);  // the option wins over the profile

  // Refused: an index past the fleet, a non-number, no '=', no index, an unknown fault and a
  // negative index.
  for (const char* bad : {"5=no-answer", "x=no-answer", "1", "=stall:1", "1=sometimes", "-1=no-return"}) {
    FleetPlan wrong;
    wrong.phones = 5;
    wrong.faults = {bad};
    EXPECT_NE(build_fleet(wrong).error, "") << bad;
  }
  // Naming the same phone twice in the option is refused rather than letting one entry win.
  FleetPlan twice;
  twice.phones = 5;
  twice.faults = {"1=no-answer", "1=no-return"};
  EXPECT_NE(build_fleet(twice).error, "");
  FleetPlan bad_profile;
  // A stall fault in a profile also needs its count.
  bad_profile.profile_json = R"([{"fault": "stall"}])";
  EXPECT_NE(build_fleet(bad_profile).error, "");
}

// With no phone count set, entries without an index take the next places, and the entry at index 4
// stretches the fleet to 5 phones.
TEST(PhonesimFleetConfig, ProfileAloneSetsTheFleetSize) {
  FleetPlan plan;
  plan.profile_json = R"([{}, {}, {"index": 4}])";
  const FleetBuild build = build_fleet(plan);
  ASSERT_EQ(build.error, "");
  EXPECT_EQ(build.phones.size(), 5u);
}

// The fleet without sockets: datagrams in, datagrams out.
class PhonesimFleet : public ::testing::Test {
 protected:
  static constexpr Endpoint kTool{0x0AE70001u, 40000};  // 10.231.0.1:40000

  // Builds a fleet from a default plan, so MACs and addresses start at 0A1B2C000001 and
  // 10.231.1.1. Discovery answers spread over 2000us, a reboot lasts 5s, and a zero chunk_pace
  // sends each next chunk request at once. The fleet and the tests share the clock now_.
  void make(int phones, std::vector<int> never_ack = {}, std::chrono::milliseconds chunk_pace = {},
            std::vector<std::string> faults = {}) {
    FleetPlan plan;
    plan.phones = phones;
    plan.never_ack = std::move(never_ack);
    plan.faults = std::move(faults);
    FleetBuild build = build_fleet(plan);
    ASSERT_EQ(build.error, "");
    FleetSettings settings;
    settings.answer_spread = 2000us;
    settings.chunk_pace = chunk_pace;
    settings.reboot = 5s;
    fleet_ = std::make_unique<Fleet>(std::move(build.phones), settings, now_);
  }
  // Serves every chunk request in `out` from `file`, and the requests that
  // follow, until no phone asks for more; returns what was sent besides
  // chunk requests.
  std::vector<Outgoing> serve_all(std::vector<Outgoing> out, const std::string& file) {
    // Each chunk reply goes back to the address of the phone that asked; whatever that produces is
    // handled in the next round, which ends when a round produces nothing.
    std::vector<Outgoing> rest;
    while (!out.empty()) {
      std::vector<Outgoing> next;
      for (const Outgoing& o : out) {
        // rfind at position 0 is a prefix test: anything not starting with the chunk request tag
        // is kept for the caller.
        if (o.bytes.rfind("[LDX-GZF]", 0) != 0) {
          rest.push_back(o);
          continue;
        }
        for (Outgoing& more : deliver(serve(o.bytes, file), o.from_address)) next.push_back(std::move(more));
      }
      out = std::move(next);
    }
    return rest;
  }
  // The version each phone announces when asked now, by address; phones
  // that do not answer are missing.
  std::map<std::string, std::string> versions_announced() {
    // The discovery goes to the order port by default; answers come only after the 2000us spread,
    // so the clock moves 2ms with each call.
    deliver(kDiscoveryRequest, kLimitedBroadcast);
    std::map<std::string, std::string> versions;
    for (const Outgoing& o : advance(2000us)) {
      const size_t at = o.bytes.find(";version=");
      // The value starts 9 characters, the length of ";version=", after the match and runs to the
      // next ';'.
      versions[format_ipv4(o.from_address)] = o.bytes.substr(at + 9, o.bytes.find(';', at + 9) - at - 9);
    }
    return versions;
  }
  std::vector<Outgoing> deliver(std::string_view bytes, Ipv4 to, std::uint16_t port = kOrderPort,
                                Endpoint from = kTool) {
    std::vector<Outgoing> out;
    // Replies that the fleet sends at once land in `out`; timed ones wait for advance.
    fleet_->receive(Incoming{port, from, to, bytes}, now_, out);
    return out;
  }
  std::vector<Outgoing> advance(std::chrono::microseconds by) {
    // Moves the shared clock first, so run_due sees every action due by the new time.
    now_ += by;
    std::vector<Outgoing> out;
    fleet_->run_due(now_, out);
    return out;
  }

  TimePoint now_{};
  std::unique_ptr<Fleet> fleet_;
};

TEST_F(PhonesimFleet, EveryPhoneAnswersADiscoveryFromItsOwnAddressAndTheDiscoveryPort) {
  // Nothing answers immediately; all five answers come within the spread, each from its phone's
  // own address and from the port the request came in on.
  make(5);
  EXPECT_TRUE(deliver(kDiscoveryRequest, kLimitedBroadcast, kSecondDiscoveryPort).empty());
  const auto out = advance(2000us);  // the whole spread
  ASSERT_EQ(out.size(), 5u);
  std::set<Ipv4> sources;
  for (const Outgoing& o : out) {
    sources.insert(o.from_address);
    EXPECT_EQ(o.from_port, kSecondDiscoveryPort);
    EXPECT_EQ(o.to, kTool);
    EXPECT_EQ(o.bytes.rfind("[broadcast]tc=0;ip=" + format_ipv4(o.from_address) + ";", 0), 0u) << o.bytes;
  }
  EXPECT_EQ(sources.size(), 5u);
}

TEST_F(PhonesimFleet, PhonesReannounceUntilTheirOwnStopArrives) {
  make(3);
  // After announcing, each phone keeps announcing until a stop naming its MAC arrives.
  deliver(kDiscoveryRequest, kLimitedBroadcast);
  ASSERT_EQ(advance(2000us).size(), 3u);
  deliver("[BC-STOP]mac=0A1B2C000002;", kLimitedBroadcast);
  // A stop sent to a phone's own address is ignored and counted under the reason checked at the
  // end.
  deliver("[BC-STOP]mac=0A1B2C000003;", ip("10.231.1.3"));  // not a broadcast: not taken
  // Within 500ms phones 0 and 2 announce again, phone 1 does not.
  const auto again = advance(500ms);
  std::set<std::string> still;
  for (const Outgoing& o : again) still.insert(format_ipv4(o.from_address));
  EXPECT_EQ(still, (std::set<std::string>{"10.231.1.1", "10.231.1.3"}));
  EXPECT_EQ(again.size(), 2u);
  EXPECT_EQ(fleet_->phones()[1].announcements(), 1);
  EXPECT_EQ(fleet_->phones()[1].stops(), 1);
  EXPECT_EQ(fleet_->phones()[0].announcements(), 2);
  EXPECT_EQ(fleet_->ignored().at("stop not sent to 255.255.255.255"), 1);
}

// A broadcast order is taken only by the phone whose MAC it names; with the default ack mode the
// answer keeps seq 7 and comes from that phone's address and the order port.
TEST_F(PhonesimFleet, BroadcastOrdersReachOnlyThePhoneTheyName) {
  make(4);
  const auto out = deliver("[PT-LDX][REBOOT]seq=7;mac=0A1B2C000003;", kLimitedBroadcast);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(format_ipv4(out[0].from_address), "10.231.1.3");
  EXPECT_EQ(out[0].from_port, kOrderPort);
  EXPECT_EQ(out[0].to, kTool);
  EXPECT_EQ(out[0].bytes, "[LDX-PT]mac=0A1B2C000003;seq=7;ack=1;msg=reboot ok;");
  const OrderRecord& order = fleet_->phones()[2].orders().at(0);
  EXPECT_TRUE(order.broadcast);
  EXPECT_EQ(order.seq, 7);
  for (const int other : {0, 1, 3}) EXPECT_TRUE(fleet_->phones()[other].orders().empty());
}

// Refused: a MAC not the addressed phone's, an order on the second discovery port, a MAC no phone
// has, and a trailing zero byte. Four distinct ignore reasons and four notes are expected.
TEST_F(PhonesimFleet, OrdersThatAreNotForAPhoneAreCountedNotTaken) {
  make(2);
  EXPECT_TRUE(deliver("[PT-LDX][TEST]seq=1;mac=0A1B2C000002;", ip("10.231.1.1")).empty());
  EXPECT_TRUE(deliver("[PT-LDX][TEST]seq=1;mac=0A1B2C000001;", kLimitedBroadcast, kSecondDiscoveryPort).empty());
  EXPECT_TRUE(deliver("[PT-LDX][TEST]seq=1;mac=0A1B2C0000FF;", kLimitedBroadcast).empty());
  EXPECT_TRUE(deliver(std::string("[PT-LDX][TEST]seq=1;mac=0A1B2C000001;\0", 38), kLimitedBroadcast).empty());
  EXPECT_TRUE(fleet_->phones()[0].orders().empty());
  EXPECT_TRUE(fleet_->phones()[1].orders().empty());
  EXPECT_EQ(fleet_->ignored().size(), 4u);
  EXPECT_EQ(fleet_->notes().size(), 4u);
}

TEST_F(PhonesimFleet, UpdateDownloadsOnceAndANeverAckPhoneStaysSilent) {
  // Phone index 1 never acknowledges, so its update yields only the first chunk request.
  make(2, {1});
  const std::string file = test_file(2500);
  const std::string order = "[PT-LDX][UPDATE]seq=4;mac=0A1B2C000002;gzf=t21.gzf;len=2500;";
  auto out = deliver(order, ip("10.231.1.2"));
  ASSERT_EQ(out.size(), 1u);  // no acknowledgement, only the first chunk request
  EXPECT_EQ(out[0].bytes, "[LDX-GZF]mac=0A1B2C000002;seq=1;gzf=t21.gzf;addr=0;size=1024;");
  EXPECT_EQ(format_ipv4(out[0].from_address), "10.231.1.2");
  EXPECT_EQ(out[0].to, kTool);

  // The tool's next pass repeats the order while the download runs.
  EXPECT_TRUE(deliver(order, ip("10.231.1.2")).empty());
  // Each reply goes to the phone's address until it asks for nothing more: 2500 bytes take blocks
  // of 1024, 1024 and 452.
  while (!out.empty()) {
    const std::string reply = serve(out[0].bytes, file);
    out = deliver(reply, out[0].from_address);
  }
  const Phone& phone = fleet_->phones()[1];
  ASSERT_NE(phone.download(), nullptr);
  EXPECT_TRUE(phone.download()->complete());
  EXPECT_EQ(phone.download()->data(), file);
  EXPECT_EQ(phone.downloads_started(), 1);
  ASSERT_EQ(phone.orders().size(), 2u);
  EXPECT_FALSE(phone.orders()[0].acked);
  // The repeated order is recorded but starts no second download; the note gives the reason.
  EXPECT_EQ(phone.orders()[1].note, "download already running");
  EXPECT_EQ(fleet_->downloads_finished(), 1);
  // And once more after the download: still no second download.
  EXPECT_TRUE(deliver(order, ip("10.231.1.2")).empty());
  EXPECT_EQ(phone.downloads_started(), 1);
}

TEST_F(PhonesimFleet, AChunkPaceHoldsEachRequestBack) {
  // A 50ms pace: the acknowledgement and first request go at once, each later request waits 50ms
  // after the reply before it.
  make(1, {}, 50ms);
  const std::string file = test_file(2500);
  auto out = deliver("[PT-LDX][UPDATE]seq=4;mac=0A1B2C000001;gzf=t21.gzf;len=2500;", ip("10.231.1.1"));
  ASSERT_EQ(out.size(), 2u);  // the acknowledgement and the first request go at once
  std::string request = out[1].bytes;
  int requests = 1;
  while (true) {
    out = deliver(serve(request, file), ip("10.231.1.1"));
    // The third reply completes the 2500-byte file, so no further request follows.
    if (fleet_->downloads_finished() == 1) break;
    EXPECT_TRUE(out.empty()) << "the next request left before its pause";
    // At 49ms the request is still held; the last millisecond releases exactly one.
    EXPECT_TRUE(advance(49ms).empty());
    out = advance(1ms);
    ASSERT_EQ(out.size(), 1u);
    request = out[0].bytes;
    ++requests;
  }
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(fleet_->phones()[0].download()->data(), file);
}

TEST_F(PhonesimFleet, AfterAGoodDownloadAPhoneRebootsAndComesBackAsTheFilesVersion) {
  // Phone 0 updates normally, 1 comes back on its old version, 2 never comes back.
  make(3, {}, {}, {"1=old-version", "2=no-return"});
  // The header's version is 2.2.0; this is what a phone that reboots normally must announce.
  const std::string file = "[PT-GZF]version:2.2.0\r\npcb:A1\r\n\r\n" + std::string(3000, 'x');
  std::vector<Outgoing> requests;
  for (int i = 0; i < 3; ++i) {
    const std::string mac = "0A1B2C00000" + std::to_string(i + 1);
    const std::string ip_text = "10.231.1." + std::to_string(i + 1);
    for (Outgoing& o : deliver("[PT-LDX][UPDATE]seq=4;mac=" + mac + ";gzf=t21.gzf;len=" +
                                   std::to_string(file.size()) + ";",
                               ip(ip_text.c_str()))) {
      requests.push_back(std::move(o));
    }
  }
  // Every phone got its acknowledgement and first request; after all chunks are served only the
  // three acknowledgements remain.
  EXPECT_EQ(serve_all(requests, file).size(), 3u);  // the three acknowledgements
  for (const Phone& phone : fleet_->phones()) {
    EXPECT_TRUE(phone.download()->complete()) << phone.index();
    EXPECT_TRUE(phone.rebooting()) << phone.index();
  }
  // Silent while rebooting: no announcement, no acknowledgement.
  EXPECT_TRUE(versions_announced().empty());
  EXPECT_TRUE(deliver("[PT-LDX][REBOOT]seq=5;mac=0A1B2C000001;", kLimitedBroadcast).empty());
  // The discovery from versions_announced and the REBOOT order above are the two messages phone 0
  // missed.
  EXPECT_EQ(fleet_->phones()[0].missed_while_rebooting(), 2);

  // The 5s reboot is over: phone 0 announces the file's version, phone 1 its old version 1.0.0,
  // and phone 2 stays silent.
  advance(5s);
  const std::map<std::string, std::string> expected = {{"10.231.1.1", "2.2.0"}, {"10.231.1.2", "1.0.0"}};
  EXPECT_EQ(versions_announced(), expected);
  EXPECT_EQ(fleet_->phones()[0].reboots(), 1);
  EXPECT_FALSE(fleet_->phones()[0].rebooting());
  EXPECT_TRUE(fleet_->phones()[2].rebooting());
  // Even a minute later the no-return phone does not come back.
  advance(60s);
  EXPECT_EQ(versions_announced().count("10.231.1.3"), 0u);
}

TEST_F(PhonesimFleet, AStallingPhoneStopsAskingAndANoAnswerPhoneTakesNoNotice) {
  // Phone 0 stalls after two blocks; phone 1 takes no notice of updates.
  make(2, {}, {}, {"0=stall:2", "1=no-answer"});
  const std::string file = test_file(5000);
  auto out = deliver("[PT-LDX][UPDATE]seq=4;mac=0A1B2C000001;gzf=t21.gzf;len=5000;", ip("10.231.1.1"));
  ASSERT_EQ(out.size(), 2u);  // acknowledged, and the first request
  // Only the acknowledgement is left: after its second block the stalling phone asks for no more.
  EXPECT_EQ(serve_all(out, file).size(), 1u);
  const Download& stalled = *fleet_->phones()[0].download();
  EXPECT_TRUE(stalled.stalled());
  EXPECT_FALSE(stalled.finished());
  EXPECT_EQ(stalled.blocks_received(), 2);
  // A stalled download neither retries nor ends, so no reboot follows.
  EXPECT_TRUE(advance(10s).empty());  // no retries either
  EXPECT_FALSE(fleet_->phones()[0].rebooting());

  // The no-answer phone sends nothing and starts no download, but records the order as not
  // acknowledged.
  EXPECT_TRUE(deliver("[PT-LDX][UPDATE]seq=4;mac=0A1B2C000002;gzf=t21.gzf;len=5000;", ip("10.231.1.2")).empty());
  const Phone& deaf = fleet_->phones()[1];
  EXPECT_EQ(deaf.download(), nullptr);
  ASSERT_EQ(deaf.orders().size(), 1u);
  EXPECT_FALSE(deaf.orders()[0].acked);
  // Other orders it answers as usual.
  EXPECT_EQ(deliver("[PT-LDX][TEST]seq=5;mac=0A1B2C000002;", kLimitedBroadcast).size(), 1u);
}

// Compares fnv1a64_hex with fixed 16-digit lower-case hex values for two inputs.
TEST(PhonesimDigest, Fnv1a64KnownValues) {
  EXPECT_EQ(fnv1a64_hex(""), "cbf29ce484222325");
  EXPECT_EQ(fnv1a64_hex("a"), "af63dc4c8601ec8c");
}

}  // namespace
}  // namespace durori::phonesim
