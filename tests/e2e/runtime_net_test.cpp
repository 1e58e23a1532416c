// The headless runtime on a private network, against hand-made phone
// sockets: start-up and the first scan, announcements and broadcast stops,
// datagram size limits, acknowledgements, chunk requests, batch jobs with
// their sequence numbers, and the bounded close.
#include "base/ini.h"
#include "headless_runtime.h"
#include "log/debug_trace.h"
#include "log/event_log.h"
#include "test_socket.h"
#include "protocol/device_scan.h"
#include "protocol/device_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace durori {
namespace {

using namespace std::chrono_literals;
using testing::HeadlessRuntime;
using testing::ReceivedDatagram;
using testing::TestSocket;
using testing::wait_until;

constexpr char kToolAddress[] = "10.231.0.1";

std::string phone_address(int i) { return "10.231.1." + std::to_string(i); }

// The hand-made phones bind one lab address each. A Windows socket bound to
// an address also hears the tool's broadcasts, and Wine moves it to every
// address of its card, so it answers from the card's first address; tests
// that talk with such a phone run in the Linux stages, and the Windows stage
// scans the simulated phones (Linux programs) with durori-cli.exe instead.
constexpr char kLabAddressPhones[] =
    "the hand-made phone sockets bound to lab addresses answer from the card's address under Wine";

class RuntimeNet : public ::testing::Test {
 protected:
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    set_debug_trace_sink([this](std::string_view t) {
      std::lock_guard<std::mutex> lock(trace_mutex_);
      traces_.emplace_back(t);
    });
  }
  void TearDown() override {
    if (lab_) lab_->stop();
    set_debug_trace_sink({});
  }

  Runtime& start(const std::string& ini = "") {
    lab_ = std::make_unique<HeadlessRuntime>(ini);
    lab_->start_ticking();
    EXPECT_TRUE(lab_->wait_started());
    return lab_->runtime();
  }
  Runtime& runtime() { return lab_->runtime(); }
  HeadlessRuntime::Held held() { return lab_->held(); }
  uint16_t tool_port() { return runtime().endpoint().port.load(); }

  std::vector<std::string> log_texts() {
    ListTable& list = event_log().list();
    std::vector<std::string> out;
    for (int row = 0; row < list.row_count(); ++row) out.push_back(list.cell_text(row, kLogColumnEvent));
    return out;
  }
  bool logged(const std::string& text) {
    auto texts = log_texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  std::vector<std::string> traces() {
    std::lock_guard<std::mutex> lock(trace_mutex_);
    return traces_;
  }
  std::string cell(int row, int column) { return runtime().devices().list().cell_text(row, column); }
  int row_of(const std::string& mac) { return runtime().devices().find_row(mac); }

  void announce(const TestSocket& phone, const std::string& fields) {
    phone.send_to("[broadcast]" + fields, kToolAddress, tool_port());
  }

  std::unique_ptr<HeadlessRuntime> lab_;
  std::mutex trace_mutex_;
  std::vector<std::string> traces_;
};

TEST_F(RuntimeNet, StartUpBindsScansAndWritesTheLocalKeys) {
  TestSocket port10000("0.0.0.0", 10000);
  TestSocket port65000("0.0.0.0", 65000);
  ASSERT_TRUE(port10000.ok() && port65000.ok());
  start();
  const std::string explanation = "scan: no phone answered on dlab0 10.231.0.1/16; a firewall may drop answers to UDP port " +
                                  std::to_string(tool_port()) +
                                  " (fix the port with [Local] Port), or the phones' cable is on a card that is "
                                  "unticked or down\n";
  // The scan's end is logged a moment before its explanation (same tick).
  EXPECT_TRUE(wait_until([&] { return logged(explanation); }, 2s));

  auto texts = log_texts();
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "bind address = 0.0.0.0:0\n");
  EXPECT_EQ(texts[1], "udp rx bind port=" + std::to_string(tool_port()) + ", ok.\n");
  EXPECT_NE(tool_port(), 0);
  // Nothing answered the first scan: its end is followed by the explanation.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "scan end.\n");
  EXPECT_EQ(texts.back(), explanation);
  EXPECT_FALSE(logged("scan device...\n"));  // the first scan runs by itself
  EXPECT_EQ(ini_get_string(lab_->ini_path(), "Local", "IP", "x", 31), "0");
  EXPECT_EQ(ini_get_string(lab_->ini_path(), "Local", "Port", "x", 31), "0");
  EXPECT_EQ(runtime().status().get(kStatusLocalAddress), "10.231.0.1");

  const std::string discovery("[broadcast]\n\0", 13);
  for (const TestSocket* s : {&port10000, &port65000}) {
    auto d = s->receive(1s);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, discovery);
    EXPECT_EQ(d->from_port, tool_port());
  }
  auto t = traces();
  auto first = std::find(t.begin(), t.end(), "scan start port=10000...\n");
  auto second = std::find(t.begin(), t.end(), "scan start port=65000...\n");
  EXPECT_TRUE(first != t.end() && second != t.end() && first < second);

  // A scan started during a scan is ignored.
  EXPECT_TRUE(held()->start_scan());
  EXPECT_FALSE(held()->start_scan());
  ASSERT_TRUE(wait_until([&] { return runtime().endpoint().scan_step.load() >= 6; }, 3s));
  auto after = log_texts();
  EXPECT_EQ(std::count(after.begin(), after.end(), "scan device...\n"), 1);
  EXPECT_EQ(port10000.drain(300ms).size(), 1u);
  EXPECT_EQ(port65000.drain(300ms).size(), 1u);
}

TEST_F(RuntimeNet, AnnouncementsAreFiledAndAnsweredWithTheBroadcastStop) {
  TestSocket listener("0.0.0.0", 10000);
  TestSocket phone(phone_address(1), 10000);
  start();
  listener.drain(200ms);  // the start-up discovery

  announce(phone, "mac=001122334455;ip=10.231.1.1;model=T21;version=1.0;");
  auto stop = listener.receive(2s);
  ASSERT_TRUE(stop);
  EXPECT_EQ(stop->bytes, "[BC-STOP]mac=001122334455;");
  EXPECT_EQ(stop->from_port, tool_port());
  ASSERT_TRUE(wait_until([&] { return row_of("001122334455") == 0; }, 2s));
  EXPECT_EQ(cell(0, kColIpAddr), "10.231.1.1");
  EXPECT_TRUE(wait_until([&] { return runtime().status().get(kStatusTotal) == "Total:1"; }, 2s));
  EXPECT_EQ(runtime().status().get(kStatusTally), "T21:1 ");

  // Without "mac=" the phone is filed but not answered.
  announce(phone, "ip=10.231.1.2;");
  EXPECT_FALSE(listener.receive(300ms));
  EXPECT_TRUE(wait_until([&] { return runtime().devices().list().row_count() == 2; }, 2s));
}

TEST_F(RuntimeNet, DatagramsOver1536BytesAreDroppedWhole) {
  TestSocket listener("0.0.0.0", 10000);
  TestSocket phone(phone_address(1), 10000);
  start();
  listener.drain(200ms);

  auto padded = [](const std::string& mac, size_t total) {
    std::string d = "[broadcast]mac=" + mac + ";pad=";
    d += std::string(total - d.size() - 1, 'x');
    return d + ";";
  };
  std::string exact = padded("AAAAAAAAAAA1", 1536);
  std::string over = padded("AAAAAAAAAAA2", 1537);
  ASSERT_EQ(exact.size(), 1536u);
  phone.send_to(exact, kToolAddress, tool_port());
  phone.send_to(over, kToolAddress, tool_port());
  phone.send_to(padded("AAAAAAAAAAA3", 65507), kToolAddress, tool_port());
  phone.send_to("", kToolAddress, tool_port());
  phone.send_to("[BROADCAST]mac=AAAAAAAAAAA4;", kToolAddress, tool_port());   // tag case matters
  phone.send_to(" [broadcast]mac=AAAAAAAAAAA5;", kToolAddress, tool_port());  // anchored at byte 0
  auto stops = listener.drain(500ms);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(stops[0].bytes, "[BC-STOP]mac=AAAAAAAAAAA1;");
  EXPECT_EQ(runtime().devices().list().row_count(), 1);
  EXPECT_EQ(cell(0, kColMac), "AAAAAAAAAAA1");
}

TEST_F(RuntimeNet, AcknowledgementsAreLoggedAndFiled) {
  DURORI_SKIP_ON_WINDOWS(kLabAddressPhones);
  TestSocket phone(phone_address(7), 10000);
  start();
  announce(phone, "mac=001122334455;ip=10.231.1.7;");
  ASSERT_TRUE(wait_until([&] { return row_of("001122334455") == 0; }, 2s));

  const std::string ack = "[LDX-PT]mac=001122334455;seq=12;ack=1;msg=done;";
  const std::string bad = "[LDX-PT]mac=0011;seq=13;msg=short mac;";
  phone.send_to(ack, kToolAddress, tool_port());
  phone.send_to(bad, kToolAddress, tool_port());
  ASSERT_TRUE(wait_until([&] { return logged("<10.231.1.7:10000>:" + bad); }, 2s));
  EXPECT_TRUE(logged("<10.231.1.7:10000>:" + ack));
  EXPECT_EQ(cell(0, kColNotify), "done");
  EXPECT_EQ(cell(0, kColRseq), "12");
}

TEST_F(RuntimeNet, ChunkRequestsAreAnsweredToTheRequester) {
  DURORI_SKIP_ON_WINDOWS(kLabAddressPhones);
  TestSocket phone(phone_address(3), 10000);
  start();
  std::string header = "[PT-GZF]version:2.0\r\npcb:A1\r\n\r\n";
  std::string file = header + std::string(100, 'P');
  testing::write_file(lab_->firmware_dir() + "fw.gzf", file);

  phone.send_to("[LDX-GZF]mac=001122334455;seq=5;gzf=fw.gzf;addr=0;size=16;", kToolAddress, tool_port());
  auto reply = phone.receive(2s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes, "[PT-GZF]seq=-5;mac=001122334455;gzf=fw.gzf;addr=0;size=16;\r\n\r\n" +
                              file.substr(0, 16) + std::string(2, '\0'));
  EXPECT_EQ(reply->from_port, tool_port());

  phone.send_to("[LDX-GZF]mac=00112233445;seq=6;gzf=fw.gzf;addr=0;size=16;", kToolAddress, tool_port());
  EXPECT_FALSE(phone.receive(300ms));  // an 11-character MAC: no reply
}

std::string mac_of(int i) {
  char mac[16];
  std::snprintf(mac, sizeof mac, "0000000000%02d", i);
  return mac;
}

TEST_F(RuntimeNet, BatchRebootAndTestsAddressTheRightRowsWithOneSeqPerJob) {
  DURORI_SKIP_ON_WINDOWS(kLabAddressPhones);
  TestSocket listener("0.0.0.0", 10000);
  start();
  std::vector<std::unique_ptr<TestSocket>> phones;
  for (int i = 1; i <= 3; ++i) {
    phones.push_back(std::make_unique<TestSocket>(phone_address(i), 10000));
    announce(*phones.back(), "mac=" + mac_of(i) + ";ip=" + phone_address(i) + ";");
  }
  ASSERT_TRUE(wait_until([&] { return runtime().devices().list().row_count() == 3; }, 2s));
  listener.drain(200ms);
  for (auto& p : phones) p->drain(50ms);
  runtime().devices().list().set_check(row_of(mac_of(1)), true);
  runtime().devices().list().set_check(row_of(mac_of(3)), true);

  held()->request_job(kCmdRebootAll);
  auto reboots = listener.drain(600ms);
  std::vector<std::string> texts;
  for (auto& d : reboots) texts.push_back(d.bytes);
  EXPECT_EQ(texts, (std::vector<std::string>{"[PT-LDX][REBOOT]seq=1;mac=000000000001;",
                                             "[PT-LDX][REBOOT]seq=1;mac=000000000003;"}));
  EXPECT_TRUE(logged("255.255.255.255:10000 <- [PT-LDX][REBOOT]seq=1;mac=000000000001;\n"));
  EXPECT_EQ(cell(row_of(mac_of(1)), kColTseq), "1");
  EXPECT_EQ(cell(row_of(mac_of(1)), kColRseq), "0");
  EXPECT_EQ(cell(row_of(mac_of(2)), kColTseq), "");  // unchecked: not visited

  held()->request_job(kCmdUcTestAll);  // every row, unicast, checked or not
  for (int i = 1; i <= 3; ++i) {
    auto d = phones[static_cast<size_t>(i - 1)]->receive(1s);
    ASSERT_TRUE(d) << i;
    EXPECT_EQ(d->bytes, "[PT-LDX][TEST]seq=2;mac=" + mac_of(i) + ";");
  }
  EXPECT_TRUE(wait_until([&] { return logged("10.231.1.2:10000 <- [PT-LDX][TEST]seq=2;mac=000000000002;\n"); }, 1s));

  // The counter wraps: 999 is followed by 1.
  runtime().endpoint().command_sequence = 998;
  EXPECT_EQ(held()->device_command(kCmdReboot, mac_of(2), -1), 1);
  auto single = listener.receive(1s);
  ASSERT_TRUE(single);
  EXPECT_EQ(single->bytes, "[PT-LDX][REBOOT]seq=999;mac=000000000002;");
  listener.drain(100ms);
  held()->request_job(kCmdBcTestAll);
  auto tests = listener.drain(600ms);
  ASSERT_EQ(tests.size(), 3u);
  for (auto& d : tests) EXPECT_EQ(d.bytes.substr(0, 21), "[PT-LDX][TEST]seq=1;m");
  EXPECT_EQ(held()->device_command(kCmdReboot, std::nullopt, -1), 0);  // no focused row
}

TEST_F(RuntimeNet, SingleDeviceOrdersCarryTheirNamesAndTheUpdateItsLength) {
  DURORI_SKIP_ON_WINDOWS(kLabAddressPhones);
  TestSocket listener("0.0.0.0", 10000);
  TestSocket phone(phone_address(4), 10000);
  start();
  announce(phone, "mac=000000000004;ip=" + phone_address(4) + ";");
  ASSERT_TRUE(wait_until([&] { return row_of("000000000004") == 0; }, 2s));
  listener.drain(200ms);

  const std::string mac = "000000000004";
  EXPECT_EQ(held()->device_command(kCmdDhcp, mac, -1), 1);
  EXPECT_EQ(held()->device_command(kCmdDefaultIp, mac, -1), 1);
  EXPECT_EQ(held()->device_command(kCmdBcTest, mac, -1), 1);
  std::vector<std::string> texts;
  for (auto& d : listener.drain(300ms)) texts.push_back(d.bytes);
  EXPECT_EQ(texts, (std::vector<std::string>{"[PT-LDX][DHCP]seq=1;mac=000000000004;",
                                             "[PT-LDX][DEFIP]seq=2;mac=000000000004;",
                                             "[PT-LDX][TEST]seq=3;mac=000000000004;"}));

  // "Update" on a row whose firmware file is missing still goes out, with a length of 0.
  runtime().devices().list().set_cell(0, kColGzFile, "missing.gzf");
  EXPECT_EQ(held()->device_command(kCmdUpdate, mac, -1), 1);
  auto update = phone.receive(1s);  // unicast to the row's address
  ASSERT_TRUE(update);
  EXPECT_EQ(update->bytes, "[PT-LDX][UPDATE]seq=4;mac=000000000004;gzf=missing.gzf;len=0;");
  EXPECT_EQ(cell(0, kColTseq), "4");
  EXPECT_EQ(cell(0, kColRseq), "");
  EXPECT_FALSE(logged("10.231.1.4:10000 <- [PT-LDX][UPDATE]seq=4;mac=000000000004;gzf=missing.gzf;len=0;\n"));
}

TEST_F(RuntimeNet, AJobKeepsToItsPhonesWhileTheListIsSortedAndCleared) {
  TestSocket listener("0.0.0.0", 10000);
  start();
  TestSocket phone(phone_address(1), 10000);
  constexpr int kPhones = 40;
  for (int i = 1; i <= kPhones; ++i) announce(phone, "mac=" + mac_of(i) + ";ip=10.231.9." + std::to_string(i) + ";");
  ASSERT_TRUE(wait_until([&] { return runtime().devices().list().row_count() == kPhones; }, 2s));
  std::set<std::string> checked;
  for (int i = 1; i <= kPhones; i += 2) {
    runtime().devices().list().set_check(row_of(mac_of(i)), true);
    checked.insert(mac_of(i));
  }
  listener.drain(200ms);

  held()->request_job(kCmdRebootAll);
  // Reorder the rows under the job for a while, then clear them.
  for (int i = 0; i < 20; ++i) {
    sort_devices_by_column(runtime().devices(), i % 2 ? kColMac : kColIpAddr);
    std::this_thread::sleep_for(10ms);
  }
  runtime().devices().clear();
  auto sent = listener.drain(500ms);
  std::map<std::string, int> seen;
  for (auto& d : sent) {
    ASSERT_EQ(d.bytes.rfind("[PT-LDX][REBOOT]seq=1;mac=", 0), 0u) << d.bytes;
    std::string mac = d.bytes.substr(26, 12);
    EXPECT_TRUE(checked.count(mac)) << "reboot sent to unchecked phone " << mac;
    ++seen[mac];
  }
  for (auto& [mac, n] : seen) EXPECT_EQ(n, 1) << mac;
  EXPECT_GT(seen.size(), 0u);
}

// The automatic scans of the update verification are quiet scans: a user's
// scan asked for during one takes it over (its "scan device..." and its end
// are logged, nothing restarts), and a quiet scan never starts while a
// user's scan is about to log its end. Ticked by hand, step by step.
TEST_F(RuntimeNet, AQuietScanNeverSwallowsAUsersScan) {
  lab_ = std::make_unique<HeadlessRuntime>();
  Runtime& rt = runtime();
  UdpEndpoint& endpoint = rt.endpoint();
  auto count = [&](const char* text) {
    const auto texts = log_texts();
    return std::count(texts.begin(), texts.end(), std::string(text));
  };
  for (int i = 0; i < 40 && endpoint.scan_step.load() != kScanStepIdle; ++i) rt.tick();  // start-up and first scan
  ASSERT_EQ(endpoint.scan_step.load(), kScanStepIdle);
  ASSERT_EQ(count("scan end.\n"), 1);
  ASSERT_TRUE(wait_until([&] { return endpoint.ready.load(); }, 2s));

  ASSERT_TRUE(start_quiet_scan(endpoint));
  rt.tick();
  rt.tick();
  ASSERT_EQ(endpoint.scan_step.load(), 2);
  EXPECT_TRUE(rt.start_scan());
  EXPECT_EQ(endpoint.scan_step.load(), 2) << "the running scan goes on";
  EXPECT_EQ(count("scan device...\n"), 1);
  for (int i = 0; i < 4; ++i) rt.tick();
  EXPECT_EQ(endpoint.scan_step.load(), kScanStepIdle);
  EXPECT_EQ(count("scan end.\n"), 2);

  ASSERT_TRUE(rt.start_scan());
  while (endpoint.scan_step.load() != kScanStepEnd) rt.tick();
  EXPECT_FALSE(start_quiet_scan(endpoint)) << "it waits for the user's scan to end";
  rt.tick();
  EXPECT_EQ(count("scan end.\n"), 3);
  EXPECT_TRUE(start_quiet_scan(endpoint));
  while (endpoint.scan_step.load() != kScanStepIdle) rt.tick();
  EXPECT_EQ(count("scan end.\n"), 3);
  EXPECT_EQ(count("scan device...\n"), 2);
}

// After a bind failure the start-up scan walks its steps and logs its end,
// but no discovery request leaves the unbound socket, and a user's scan
// (" Durori ", the key A) does nothing and logs nothing.
TEST_F(RuntimeNet, ABindFailureIsLoggedAndTheToolRunsOnWithoutScanning) {
  if (testing::running_under_wine()) {
    GTEST_SKIP() << "Wine 8 binds an address no card holds as the any-address; Windows refuses it";
  }
  TestSocket port10000("0.0.0.0", 10000);
  TestSocket port65000("0.0.0.0", 65000);
  ASSERT_TRUE(port10000.ok() && port65000.ok());
  start("[Local]\r\nIP=10.9.9.9\r\nPort=0\r\n");
  EXPECT_TRUE(logged("bind address = 10.9.9.9:0\n"));
  EXPECT_TRUE(logged("ERROR: bind (port 0) fail !!!\n"));
  EXPECT_TRUE(logged("bind: no card holds 10.9.9.9 (cards: dlab0 10.231.0.1)\n"));
  EXPECT_TRUE(logged("scan end.\n"));
  // The bind error is the explanation: no scan line follows, and no scan starts.
  for (const std::string& text : log_texts()) EXPECT_NE(text.rfind("scan: ", 0), 0u) << text;
  EXPECT_FALSE(held()->start_scan());
  EXPECT_FALSE(logged("scan device...\n"));
  EXPECT_TRUE(port10000.drain(300ms).empty());
  EXPECT_TRUE(port65000.drain(50ms).empty());
  EXPECT_TRUE(held()->stop_workers());
}

// The port is 16 bits: both bind lines name the port that was used.
TEST_F(RuntimeNet, BothBindLinesNameThePortActuallyUsed) {
  const struct {
    const char* ini;
    std::vector<std::string> lines;
  } cases[] = {
      {"[Local]\r\nIP=10.9.9.9\r\nPort=70000\r\n",
       {"bind address = 10.9.9.9:4464\n", "ERROR: bind (port 4464) fail !!!\n"}},
      {"[Local]\r\nIP=0\r\nPort=70000\r\n", {"bind address = 0.0.0.0:4464\n", "udp rx bind port=4464, ok.\n"}},
  };
  for (const auto& c : cases) {
    // Wine 8 binds an address no card holds as the any-address; Windows refuses it.
    if (testing::running_under_wine() && c.lines[1].rfind("ERROR", 0) == 0) continue;
    clear_log_list();
    start(c.ini);
    const auto texts = log_texts();
    ASSERT_GE(texts.size(), 2u) << c.ini;
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 2), c.lines) << c.ini;
    lab_->stop();
    lab_.reset();
  }
}

TEST_F(RuntimeNet, OnPort10000TheToolFilesItsOwnDiscovery) {
  start("[Local]\r\nIP=0\r\nPort=10000\r\n");
  ASSERT_TRUE(wait_until([&] { return runtime().devices().list().row_count() == 1; }, 2s));
  EXPECT_EQ(cell(0, kColMac), "");
  EXPECT_EQ(cell(0, kColIpAddr), "");
}

TEST_F(RuntimeNet, ClosingDuringAnUpdateEndsTheJobAndBothWorkers) {
  DURORI_SKIP_ON_WINDOWS(kLabAddressPhones);
  TestSocket phone(phone_address(1), 10000);
  start();
  testing::write_file(lab_->firmware_dir() + "fw.gzf", "[PT-GZF]version:2\r\n\r\npayload");
  gzf_rescan(runtime().firmware(), runtime().devices());
  announce(phone, "mac=000000000001;ip=" + phone_address(1) + ";version=1;");
  ASSERT_TRUE(wait_until([&] { return row_of("000000000001") == 0; }, 2s));
  ASSERT_TRUE(wait_until([&] { return cell(0, kColGzFile) == "fw.gzf"; }, 2s));
  ASSERT_TRUE(runtime().devices().list().is_checked(0));  // older than the file

  held()->request_job(kCmdUpdateAll);
  auto order = phone.receive(2s);  // pass 1; the phone never answers, so four more passes would follow
  ASSERT_TRUE(order);
  EXPECT_EQ(order->bytes.rfind("[PT-LDX][UPDATE]seq=1;mac=000000000001;gzf=fw.gzf;len=", 0), 0u);
  EXPECT_TRUE(held()->stop_workers());  // both threads ended within the bounded waits
  EXPECT_FALSE(phone.receive(1500ms)) << "an order after the close";
}

TEST_F(RuntimeNet, CloseWakesTheReceiveThreadWithinItsBounds) {
  start();
  EXPECT_TRUE(held()->stop_workers());
  auto t = traces();
  auto exit = std::find(t.begin(), t.end(), "tUdpRx_Thread(): exit\n");
  auto close = std::find(t.begin(), t.end(), "tUdpRx_WorkClose()\n");
  EXPECT_TRUE(exit != t.end() && close != t.end() && exit < close);
  EXPECT_TRUE(std::find(t.begin(), t.end(), "tUdpTx_WorkClose()\n") < close);  // transmit worker first
  EXPECT_EQ(runtime().endpoint().local_address.load(), testing::ipv4("127.0.0.1"));
  EXPECT_EQ(runtime().endpoint().socket.load(), kNoSocket);
}

// The debug traces of a whole run, byte for byte: start-up, the first scan,
// the single-device orders, each batch job and the close. Each step waits
// for its traces before the next begins, so the order is fixed.
TEST_F(RuntimeNet, DebugTracesOfARunAreByteExact) {
  TestSocket phone(phone_address(5), 10000);
  lab_ = std::make_unique<HeadlessRuntime>();
  Runtime& rt = runtime();
  size_t seen = 0;
  auto expect_step = [&](const char* step, std::vector<std::string> expected, const std::function<void()>& act) {
    act();
    const size_t want = seen + expected.size();
    wait_until([&] { return traces().size() >= want; }, 5s);
    std::this_thread::sleep_for(50ms);  // nothing more may follow
    auto all = traces();
    std::vector<std::string> got(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
    EXPECT_EQ(got, expected) << step;
    seen = all.size();
  };
  const std::string mac = "000000000005";
  testing::write_file(lab_->firmware_dir() + "fw.gzf", "[PT-GZF]version:2\r\n\r\npayload");

  expect_step("start-up", {"tUdpRx_WorkStart()\n", "tUdpRx_Thread(): entry\n", " set BROADCAST option ok.\n",
                           "tUdpTx_WorkStart()\n", "tUdpTx_Thread(): entry\n"},
              [&] {
                rt.tick();  // the local address
                rt.tick();  // the receive worker
                wait_until([&] { return traces().size() >= 3; }, 2s);
                rt.tick();  // the transmit worker
                for (int i = 0; i < 3; ++i) rt.tick();
              });
  expect_step("scan", {"scan start port=10000...\n", "scan start port=65000...\n"}, [&] {
    for (int i = 0; i < 6; ++i) rt.tick();
  });
  announce(phone, "mac=" + mac + ";ip=" + phone_address(5) + ";");
  ASSERT_TRUE(wait_until([&] { return row_of(mac) == 0; }, 2s));
  rt.devices().list().set_check(0, true);
  expect_step("device orders", {"bc_send_order REBOOT \n", "bc_send_order TEST \n", "send_upate_item \n"}, [&] {
    rt.device_command(kCmdReboot, mac, -1);
    rt.device_command(kCmdBcTest, mac, -1);
    rt.device_command(kCmdUpdate, mac, -1);
  });
  expect_step("reboot job", {"send_reboot_all_checked()\n", "send reboot_a_checked, y=0\n"},
              [&] { rt.request_job(kCmdRebootAll); });
  expect_step("unicast test job", {"send_uc_test_all_checked()\n", "send_uc_test_a_checked, y=0\n"},
              [&] { rt.request_job(kCmdUcTestAll); });
  expect_step("broadcast test job", {"send_bc_test_all_checked()\n", "send_bc_test_a_checked, y=0\n"},
              [&] { rt.request_job(kCmdBcTestAll); });
  expect_step("update job", {"send_upate_all_checked()\n", "send upate a checked, y=0\n"}, [&] {
    rt.devices().list().set_cell(0, kColGzFile, "fw.gzf");
    phone.drain(100ms);
    rt.request_job(kCmdUpdateAll);
    // The phone answers the order, so the second pass unchecks its row and the job ends.
    auto order = phone.receive(2s);
    ASSERT_TRUE(order);
    const std::string seq = order->bytes.substr(order->bytes.find("seq=") + 4,
                                                order->bytes.find(';') - order->bytes.find("seq=") - 4);
    phone.send_to("[LDX-PT]mac=" + mac + ";seq=" + seq + ";msg=ok;", kToolAddress, tool_port());
    wait_until([&] { return !rt.devices().list().is_checked(0); }, 3s);
  });
  expect_step("close", {"tUdpTx_Thread(): exit\n", "tUdpTx_WorkClose()\n", "tUdpRx_Thread(): exit\n",
                        "tUdpRx_WorkClose()\n"},
              [&] { EXPECT_TRUE(rt.stop_workers()); });
}

}  // namespace
}  // namespace durori
