// The running tool against a hostile network: datagrams of every size and
// shape, numbers far beyond 32 bits, thousands of MACs, one MAC from many
// addresses, chunk requests with huge, negative and zero sizes and hostile
// names, and a flood of chunk requests during an update. The tool must keep
// running, keep its lists within their caps, keep every reply within its
// buffer, and still serve identical files to the phones it updates.
#include "headless_runtime.h"
#include "log/event_log.h"
#include "phonesim_process.h"
#include "test_socket.h"

#include <gtest/gtest.h>

#include <random>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessRuntime;
using testing::TestSocket;
using testing::wait_until;

constexpr char kToolAddress[] = "10.231.0.1";

class HostileNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    lab_ = std::make_unique<HeadlessRuntime>("[LogFile]\r\nsip=1\r\n");
    event_log().open_files(lab_->ini_path(), lab_->paths().log_dir);
    std::string header = "[PT-GZF]version:2.0\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
    image_ = header;
    for (size_t i = image_.size(); i < 64 * 1024; ++i) image_.push_back(static_cast<char>(i * 7 + (i >> 9)));
    testing::write_file(lab_->firmware_dir() + "fw.gzf", image_);
    lab_->start_ticking();
    ASSERT_TRUE(lab_->wait_started());
  }
  void TearDown() override {
    if (lab_) lab_->stop();
    event_log().close_files();
  }
  Runtime& runtime() { return lab_->runtime(); }
  HeadlessRuntime::Held held() { return lab_->held(); }
  uint16_t port() { return runtime().endpoint().port.load(); }
  int rows() { return runtime().devices().list().row_count(); }

  // The tool is alive when a fresh announcement is still filed and stopped.
  void expect_alive(const std::string& mac) {
    TestSocket listener("0.0.0.0", 10000);
    TestSocket phone("10.231.1.60", 10000);
    phone.send_to("[broadcast]mac=" + mac + ";ip=10.231.1.60;", kToolAddress, port());
    // A flood may have left a backlog in the socket buffer: give it time.
    EXPECT_TRUE(wait_until([&] { return runtime().devices().find_row(mac) >= 0; }, 20s)) << "tool stopped handling datagrams";
    bool stopped = false;
    while (auto d = listener.receive(5s)) {
      if (d->bytes == "[BC-STOP]mac=" + mac + ";") {
        stopped = true;
        break;
      }
    }
    EXPECT_TRUE(stopped);
  }

  std::unique_ptr<HeadlessRuntime> lab_;
  std::string image_;
};

// Checks a chunk reply's structure: text, empty line, size= bytes, two zero bytes.
void expect_well_formed_chunk_reply(const std::string& reply) {
  ASSERT_LE(reply.size(), 2048u);
  ASSERT_EQ(reply.rfind("[PT-GZF]seq=", 0), 0u) << reply.substr(0, 80);
  size_t size_at = reply.find(";size=");
  size_t end = reply.find("\r\n\r\n");
  ASSERT_NE(size_at, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  int size = std::stoi(reply.substr(size_at + 6));
  EXPECT_GE(size, 0);
  EXPECT_EQ(reply.size(), end + 4 + static_cast<size_t>(size) + 2);
  EXPECT_EQ(reply.substr(reply.size() - 2), std::string(2, '\0'));
}

TEST_F(HostileNetwork, DatagramsOfEverySizeAndShape) {
  TestSocket hostile("10.231.1.50", 10000);
  std::mt19937 rng(42);
  auto random_bytes = [&](size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  };
  std::vector<std::string> datagrams;
  for (size_t n : {0u, 1u, 1535u, 1536u, 1537u, 65507u}) {
    datagrams.push_back(random_bytes(n));
    for (const char* tag : {"[broadcast]", "[LDX-PT]", "[LDX-GZF]"}) {
      std::string d = tag + random_bytes(n > 11 ? n - 11 : 0);
      datagrams.push_back(d.substr(0, n));
    }
  }
  const char* shapes[] = {
      "[broadcast]", "[LDX-PT]", "[LDX-GZF]", "[broadcast];;;;;", "[broadcast]mac=", "[broadcast]mac=;",
      "[broadcast]mac=123456789012ip=10.0.0.1", "[LDX-PT]mac=123456789012seq=5msg=x",
      "[LDX-PT]mac=123456789012;seq=99999999999999999999;msg=big;",
      "[LDX-PT]mac=123456789012;seq=-99999999999999999999;",
      "[LDX-GZF]mac=123456789012;seq=-2147483648;gzf=fw.gzf;addr=99999999999;size=99999999999;",
      "[LDX-GZF]mac=123456789012;seq=2147483647;gzf=fw.gzf;addr=-99999999999;size=-99999999999;",
      "[LDX-GZF]mac=123456789012;seq=1;gzf=fw.gzf;addr=2147483647;size=2147483647;",
      "[LDX-GZF]seq=1;gzf=fw.gzf;addr=0;size=16;mac=123456789012",
      "[LDX-GZF]mac=123456789012;seq=1;gzf=fw.gzf;addr=0;size",
  };
  for (const char* s : shapes) datagrams.emplace_back(s);
  datagrams.emplace_back("[broadcast]mac=AAAA\0BBBBCCCC;ip=1;", 33);          // embedded zero byte
  datagrams.emplace_back("[LDX-GZF]mac=123456789012;seq=1;\0gzf=fw.gzf;", 44);

  for (int round = 0; round < 20; ++round) {
    for (const std::string& d : datagrams) hostile.send_to(d, kToolAddress, port());
  }
  // Replies go back to the hostile socket: every one within its buffer.
  int replies = 0;
  while (auto reply = hostile.receive(500ms)) {
    ++replies;
    if (reply->bytes.rfind("[PT-GZF]", 0) == 0) expect_well_formed_chunk_reply(reply->bytes);
  }
  EXPECT_GT(replies, 0);
  EXPECT_LE(rows(), kListRowCap);
  expect_alive("0A0A0A0A0A01");
}

TEST_F(HostileNetwork, ThousandsOfMacsAndOneMacFromManyAddresses) {
  TestSocket hostile("10.231.1.51", 10000);
  for (int i = 0; i < 5000; ++i) {
    char mac[16];
    std::snprintf(mac, sizeof mac, "FF%010d", i);
    hostile.send_to("[broadcast]mac=" + std::string(mac) + ";ip=10.9.0.1;", kToolAddress, port());
    std::string ack = "[LDX-PT]mac=" + std::string(mac) + ";seq=" + std::to_string(i) + ";msg=flood;";
    hostile.send_to(ack, kToolAddress, port());
    if (i % 500 == 499) std::this_thread::sleep_for(20ms);  // let the receive buffer drain
  }
  ASSERT_TRUE(wait_until([&] { return runtime().devices().find_row("FF0000004999") >= 0; }, 10s));
  EXPECT_EQ(rows(), kListRowCap);
  EXPECT_LE(event_log().list().row_count(), kListRowCap);

  runtime().devices().clear();
  std::vector<std::unique_ptr<TestSocket>> addresses;
  for (int i = 1; i <= 40; ++i) {
    addresses.push_back(std::make_unique<TestSocket>("10.231.1." + std::to_string(i), 10000));
    addresses.back()->send_to("[broadcast]mac=ABABABABABAB;ip=10.231.1." + std::to_string(i) + ";", kToolAddress,
                              port());
  }
  ASSERT_TRUE(wait_until([&] {
    return runtime().devices().list().cell_text(0, kColIpAddr) == "10.231.1.40";
  }, 3s));
  EXPECT_EQ(rows(), 1);
  expect_alive("0A0A0A0A0A02");
}

TEST_F(HostileNetwork, ChunkRequestsWithHostileSizesAndNames) {
  TestSocket hostile("10.231.1.52", 10000);
  struct Case {
    std::string request;
    int expected_size;  // -1: no reply at all
  } cases[] = {
      {"[LDX-GZF]mac=123456789012;seq=1;gzf=fw.gzf;addr=0;size=100000;", -2},  // cut to fit: some bytes
      {"[LDX-GZF]mac=123456789012;seq=2;gzf=fw.gzf;addr=0;size=-5;", 0},
      {"[LDX-GZF]mac=123456789012;seq=3;gzf=fw.gzf;addr=0;size=0;", 0},
      {"[LDX-GZF]mac=123456789012;seq=4;gzf=../fw.gzf;addr=0;size=64;", 0},
      {"[LDX-GZF]mac=123456789012;seq=5;gzf=/etc/passwd;addr=0;size=64;", 0},
      {"[LDX-GZF]mac=123456789012;seq=6;gzf=..\\fw.gzf;addr=0;size=64;", 0},
      {"[LDX-GZF]mac=123456789012;seq=7;gzf=a/../../b.gzf;addr=0;size=64;", 0},
      {"[LDX-GZF]mac=123456789012;seq=8;gzf=fw.gzf;addr=-1;size=64;", 0},
      {"[LDX-GZF]mac=123456789012;seq=9;gzf=fw.gzf;addr=65536;size=64;", 0},  // at the end
      {"[LDX-GZF]mac=123456789012;seq=9;gzf=fw.gzf;addr=70000;size=64;", 0},  // past the end
      {"[LDX-GZF]mac=123456789012;seq=9;gzf=fw.gzf;addr=65530;size=64;", 6},  // straddling the end
      {"[LDX-GZF]mac=12345678901;seq=10;gzf=fw.gzf;addr=0;size=64;", -1},    // short MAC
      {"[LDX-GZF]mac=123456789012;seq=11;gzf=fw;addr=0;size=64;", -1},        // short name
  };
  for (const Case& c : cases) {
    hostile.send_to(c.request, kToolAddress, port());
    auto reply = hostile.receive(1s);
    if (c.expected_size == -1) {
      EXPECT_FALSE(reply) << c.request;
      continue;
    }
    ASSERT_TRUE(reply) << c.request;
    expect_well_formed_chunk_reply(reply->bytes);
    int size = std::stoi(reply->bytes.substr(reply->bytes.find(";size=") + 6));
    if (c.expected_size == -2) {
      EXPECT_GT(size, 1024) << c.request;
      EXPECT_EQ(reply->bytes.size(), 2048u);
    } else {
      EXPECT_EQ(size, c.expected_size) << c.request;
    }
  }
}

TEST_F(HostileNetwork, AFloodOfChunkRequestsDuringAnUpdate) {
  // Phones retry a lost block patiently, as real ones do: the flood shares
  // the tool's socket with them.
  testing::PhonesimProcess fleet({"--phones", "5", "--version", "1.0", "--firmware-dir", lab_->firmware_dir(),
                                  "--retries", "100", "--chunk-timeout-ms", "400", "--exit-when-updated", "5",
                                  "--chunk-pace-ms", "20"});
  ASSERT_TRUE(fleet.wait_ready());
  held()->start_scan();
  ASSERT_TRUE(wait_until([&] { return rows() == 5; }, 5s));
  for (int row = 0; row < 5; ++row) ASSERT_TRUE(runtime().devices().list().is_checked(row));

  std::atomic<bool> flooding{true};
  std::atomic<long> flood_sent{0};
  std::thread flood([&] {
    TestSocket hostile("10.231.1.53", 10000);
    std::mt19937 rng(7);
    while (flooding.load()) {
      std::string request = "[LDX-GZF]mac=0A1B2C00000" + std::to_string(rng() % 5 + 1) + ";seq=" +
                            std::to_string(rng()) + ";gzf=fw.gzf;addr=" + std::to_string(rng() % 70000) +
                            ";size=" + std::to_string(static_cast<int>(rng() % 3000) - 500) + ";";
      hostile.send_to(request, kToolAddress, port());
      if (++flood_sent % 8 == 0) std::this_thread::sleep_for(1ms);  // several thousand per second
    }
  });
  unsigned long long handled_before = runtime().receiver().datagrams_handled();
  ASSERT_TRUE(wait_until([&] { return flood_sent.load() > 500; }, 5s));  // the flood is on
  held()->request_job(kCmdUpdateAll);
  // The fleet ends once every phone has finished its download.
  bool all_finished = fleet.wait_ended(120s);
  flooding = false;
  flood.join();
  ASSERT_TRUE(all_finished) << "the downloads did not finish";
  auto report = fleet.report();
  ASSERT_TRUE(report.contains("phones"));
  for (const auto& phone : report["phones"]) {
    EXPECT_TRUE(phone["update"].value("identical", false)) << phone.dump();
  }
  EXPECT_GT(flood_sent.load(), 1000);
  std::printf("flood during the update: %ld hostile chunk requests, %llu datagrams handled by the tool\n",
              flood_sent.load(), runtime().receiver().datagrams_handled() - handled_before);
  expect_alive("0A0A0A0A0A03");
}

}  // namespace
}  // namespace durori
