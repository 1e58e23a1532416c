/*
 * Tests gzf_serve_chunk, which answers a phone's [LDX-GZF] block request with a [PT-GZF] reply in
 * a fixed-size buffer and records progress in the device table's notify cell. The fixture puts a
 * 300-byte fw.gzf into the test's firmware folder and announces one device, so row 0 exists for
 * kMac. serve() stamps that row's cell with a marker before each call, so a test can tell whether
 * the service wrote to it. Further tests check how an oversize block is cut, what the served hook
 * hears, and that a missing-file reply grows no longer than the request.
 */
#include "firmware/chunk_service.h"

#include "firmware_fixture.h"
#include "protocol/device_table.h"

#include <string>
#include <vector>

namespace durori {
namespace {

// The one announced device; its row 0 is the only row whose progress cell the service can update
// here.
constexpr char kMac[] = "001122334455";
constexpr char kUntouched[] = "untouched";

// The reply as the phone must receive it.
std::string reply_of(const std::string& seq, const std::string& mac, const std::string& gzf, const std::string& addr,
                     const std::string& block) {
  // The caller passes seq as the service echoes it, which is the request's value negated. The
  // header fields come in this fixed order whatever order the request used, and size counts the
  // bytes actually sent rather than the size asked for.
  return "[PT-GZF]seq=" + seq + ";mac=" + mac + ";gzf=" + gzf + ";addr=" + addr +
         ";size=" + std::to_string(block.size()) + ";\r\n\r\n" + block + std::string(2, '\0');
}

class ChunkServiceTest : public FirmwareFolderTest {
 protected:
  ChunkServiceTest() {
    file_.resize(300);
    // Byte i is i*7 modulo 256, so the file holds zero, CR and LF bytes; comparing whole blocks
    // catches any byte lost at a zero or taken for the empty line.
    for (size_t i = 0; i < file_.size(); ++i) file_[i] = static_cast<char>(i * 7);  // zeros, CR and LF included
    put("fw.gzf", file_);
    // Creates row 0 for kMac.
    devices_.handle_announcement("mac=001122334455;");
  }

  // Serves the request; returns the reply (empty when none) and the progress cell.
  std::string serve(const std::string& request, std::string* progress) {
    // If the cell still reads kUntouched after the call, the service did not record progress for
    // this device.
    devices_.list().set_cell(0, kColNotify, kUntouched);
    char reply[kChunkReplySize];
    // length is the number of reply bytes written; a length of 0 gives an empty string, which the
    // cases read as no reply.
    const int length = gzf_serve_chunk(request.c_str(), reply, devices_);
    *progress = devices_.list().cell_text(0, kColNotify);
    return std::string(reply, static_cast<size_t>(length));
  }

  std::string block(size_t offset, size_t n) const { return file_.substr(offset, n); }

  std::string file_;
  DeviceTable devices_;
};

// Progress is addr plus size as requested, not as served. "Block straddling the end" records 310
// though only 10 bytes up to byte 300 are sent. A negative offset of -10 with size 10 records 0,
// and size -5 at offset 10 records 5. Seq is negated with int wraparound, so -2147483648 echoes
// itself, and an empty seq echoes "0".
TEST_F(ChunkServiceTest, RepliesByteForByte) {
  const std::string mac = kMac;
  const struct {
    const char* label;
    std::string request;
    std::string reply;     // empty: no reply
    std::string progress;  // the device's "notify" cell afterwards
  } cases[] = {
      {"usual request", "[LDX-GZF]mac=001122334455;seq=5;gzf=fw.gzf;addr=0;size=100;",
       reply_of("-5", mac, "fw.gzf", "0", block(0, 100)), "100"},
      {"keys in another order", "[LDX-GZF]size=16;addr=32;gzf=fw.gzf;seq=17;mac=001122334455;",
       reply_of("-17", mac, "fw.gzf", "32", block(32, 16)), "48"},
      {"seq without digits", "[LDX-GZF]mac=001122334455;seq=;gzf=fw.gzf;addr=0;size=1;",
       reply_of("0", mac, "fw.gzf", "0", block(0, 1)), "1"},
      {"negative seq", "[LDX-GZF]mac=001122334455;seq=-7;gzf=fw.gzf;addr=0;size=1;",
       reply_of("7", mac, "fw.gzf", "0", block(0, 1)), "1"},
      {"largest seq", "[LDX-GZF]mac=001122334455;seq=2147483647;gzf=fw.gzf;addr=0;size=1;",
       reply_of("-2147483647", mac, "fw.gzf", "0", block(0, 1)), "1"},
      {"smallest seq wraps", "[LDX-GZF]mac=001122334455;seq=-2147483648;gzf=fw.gzf;addr=0;size=1;",
       reply_of("-2147483648", mac, "fw.gzf", "0", block(0, 1)), "1"},
      {"block straddling the end", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=290;size=20;",
       reply_of("-1", mac, "fw.gzf", "290", block(290, 10)), "310"},
      {"more than the file", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=0;size=512;",
       reply_of("-1", mac, "fw.gzf", "0", file_), "512"},
      {"offset at the end", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=300;size=10;",
       reply_of("-1", mac, "fw.gzf", "300", ""), "310"},
      {"offset past the end", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=400;size=10;",
       reply_of("-1", mac, "fw.gzf", "400", ""), "410"},
      {"negative offset", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=-10;size=10;",
       reply_of("-1", mac, "fw.gzf", "-10", ""), "0"},
      {"zero bytes", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=40;size=0;",
       reply_of("-1", mac, "fw.gzf", "40", ""), "40"},
      {"negative size", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=10;size=-5;",
       reply_of("-1", mac, "fw.gzf", "10", ""), "5"},
      {"missing file", "[LDX-GZF]mac=001122334455;seq=1;gzf=none.gzf;addr=0;size=10;",
       reply_of("-1", mac, "none.gzf", "0", ""), "10"},
      {"12-character MAC without a row", "[LDX-GZF]mac=AABBCCDDEEFF;seq=1;gzf=fw.gzf;addr=0;size=2;",
       reply_of("-1", "AABBCCDDEEFF", "fw.gzf", "0", block(0, 2)), kUntouched},
      {"MAC with separators cut to 15", "[LDX-GZF]mac=00:11:22:33:44:55;seq=1;gzf=fw.gzf;addr=0;size=2;",
       reply_of("-1", "00:11:22:33:44:", "fw.gzf", "0", block(0, 2)), kUntouched},
      {"11-character MAC", "[LDX-GZF]mac=00112233445;seq=1;gzf=fw.gzf;addr=0;size=2;", "", kUntouched},
      {"3-character name", "[LDX-GZF]mac=001122334455;seq=1;gzf=f.g;addr=0;size=2;", "", kUntouched},
      {"no mac", "[LDX-GZF]seq=1;gzf=fw.gzf;addr=0;size=2;", "", kUntouched},
      {"no seq", "[LDX-GZF]mac=001122334455;gzf=fw.gzf;addr=0;size=2;", "", kUntouched},
      {"no gzf", "[LDX-GZF]mac=001122334455;seq=1;addr=0;size=2;", "", kUntouched},
      {"no addr", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;size=2;", "", kUntouched},
      {"no size", "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=0;", "", kUntouched},
  };
  // A 12-character MAC with no row still gets a reply but leaves the cell untouched. A longer MAC
  // is cut to 15 characters in the reply. An 11-character MAC, a 3-character name or any missing
  // key gets no reply at all.
  for (const auto& c : cases) {
    std::string progress;
    EXPECT_EQ(serve(c.request, &progress), c.reply) << c.label;
    EXPECT_EQ(progress, c.progress) << c.label;
  }
}

TEST_F(ChunkServiceTest, ABlockTooLargeForTheReplyIsCutAndSaysSo) {
  // Byte i is i*13+1, a pattern unlike fw.gzf's, so a block taken from the wrong file would not
  // match.
  std::string big(4096, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 13 + 1);
  put("big.gzf", big);
  // The reply as far as addr; after it comes "size=" with the count actually sent.
  const std::string text = "[PT-GZF]seq=-3;mac=001122334455;gzf=big.gzf;addr=100;";
  // Each size asks for more than the buffer holds after the header, including the largest int, so
  // each block is cut to fill the buffer exactly.
  for (const char* size : {"4000", "2048", "2147483647"}) {
    std::string progress;
    const std::string reply =
        serve(std::string("[LDX-GZF]mac=001122334455;seq=3;gzf=big.gzf;addr=100;size=") + size + ";", &progress);
    ASSERT_EQ(reply.size(), kChunkReplySize) << size;  // the block fills the buffer exactly
    ASSERT_EQ(reply.compare(0, text.size() + 5, text + "size="), 0) << size;
    const size_t end_of_text = reply.find("\r\n\r\n");
    ASSERT_NE(end_of_text, std::string::npos);
    // stoul reads the digits up to ';', giving the count sent. The next check shows only those
    // digits and ';' stand before the empty line, and the block then matches big from offset 100
    // for that count.
    const size_t n = std::stoul(reply.substr(text.size() + 5));
    EXPECT_EQ(reply.substr(text.size() + 5, end_of_text - text.size() - 5), std::to_string(n) + ";");
    EXPECT_EQ(reply.substr(end_of_text + 4), big.substr(100, n) + std::string(2, '\0')) << size;
  }
}

// The hook is called for a served request and for a missing-file request, but not for the refused
// 4-character MAC, giving three calls for four requests. requested_end is addr+size (100+50=150,
// 280+64=344). served_end is where the sent bytes stop: 300, the end of the file, for the second
// request and 0 for the missing file.
TEST_F(ChunkServiceTest, TheServedHookHearsWhatWasAskedAndWhatWasSent) {
  struct Heard {
    std::string mac, file;
    std::int64_t requested_end, served_end;
  };
  std::vector<Heard> heard;
  // Copies mac and file into owned strings inside the call, so the test does not rely on the
  // hook's fields outliving it.
  const ChunkServedHook hook = [&](const ChunkServed& c) {
    heard.push_back({std::string(c.mac), std::string(c.file), c.requested_end, c.served_end});
  };
  char reply[kChunkReplySize];
  for (const char* request : {"[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=100;size=50;",
                              "[LDX-GZF]mac=001122334455;seq=2;gzf=fw.gzf;addr=280;size=64;",  // cut at the end
                              "[LDX-GZF]mac=001122334455;seq=3;gzf=none.gzf;addr=0;size=64;",  // no such file
                              "[LDX-GZF]mac=0011;seq=4;gzf=fw.gzf;addr=0;size=64;"}) {           // refused
    gzf_serve_chunk(request, reply, devices_, hook);
  }
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].file, "fw.gzf");
  EXPECT_EQ(heard[0].requested_end, 150);
  EXPECT_EQ(heard[0].served_end, 150);
  EXPECT_EQ(heard[1].requested_end, 344);
  EXPECT_EQ(heard[1].served_end, 300);  // the last byte of the file was sent
  EXPECT_EQ(heard[2].mac, kMac);
  EXPECT_EQ(heard[2].served_end, 0);
}

// A reply for a missing file echoes no more than the request carried: the
// MAC and name as the request gave them (cut to their limits), no block.
TEST_F(ChunkServiceTest, AMissingFileIsAnsweredNoLongerThanAsked) {
  // The second request carries a 200-character MAC and a 304-character name, both cut in the
  // reply. The third asks past the end of an existing file and is answered like a missing one.
  const std::string requests[] = {
      "[LDX-GZF]mac=001122334455;seq=1;gzf=none.gzf;addr=0;size=1024;",
      "[LDX-GZF]mac=" + std::string(200, 'M') + ";seq=1;gzf=" + std::string(300, 'n') + ".gzf;addr=0;size=1024;",
      "[LDX-GZF]mac=001122334455;seq=1;gzf=fw.gzf;addr=999999;size=1024;",  // past the end
  };
  for (const std::string& request : requests) {
    std::string progress;
    const std::string reply = serve(request, &progress);
    ASSERT_FALSE(reply.empty()) << request;
    // Every reply declares size=0 and carries no block.
    EXPECT_NE(reply.find(";size=0;\r\n\r\n"), std::string::npos) << reply;
    // The tag is one shorter, the seq one longer ('-'); the empty line and
    // the two zero bytes are the only additions.
    EXPECT_LE(reply.size(), request.size() + 6) << reply;
  }
}

}  // namespace
}  // namespace durori
