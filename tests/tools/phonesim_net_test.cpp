// durori-phonesim as a program, against a scripted tool side on 10.231.0.1:
// discovery on both ports, stops, re-announcing, orders and acknowledgement
// modes, a firmware download served block by block with one damaged reply,
// and a burst of 1024 announcements. Runs only inside the private network
// namespace made by scripts/netns-run (--aliases 1024).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr char kToolAddress[] = "10.231.0.1";
// The explicit length 13 keeps the closing zero byte after "[broadcast]\n", which construction
// from a plain literal would drop.
const std::string kDiscovery("[broadcast]\n\0", 13);

std::string phone_ip(int index) {
  return "10.231." + std::to_string(index / 250 + 1) + "." + std::to_string(index % 250 + 1);
}

std::string phone_mac(int index) {
  char text[13];
  // Twelve upper-case hex digits counting up from 0A1B2C000001, so index 255 gives 0A1B2C000100.
  std::snprintf(text, sizeof text, "%012llX", 0x0A1B2C000001ull + static_cast<unsigned>(index));
  return text;
}

// The value of "key=" up to ';' in a text, or nothing.
std::optional<std::string> field(const std::string& text, const std::string& key) {
  // The first "key=" anywhere in the text wins; with no ';' after it, the value runs to the end of
  // the text.
  const size_t at = text.find(key + "=");
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + key.size() + 1;
  return text.substr(from, text.find(';', from) - from);
}

struct Received {
  std::string bytes;
  std::string address;
  int port = 0;
};

// The tool's side of the exchange: one UDP socket on 10.231.0.1.
class ToolSide {
 public:
  ToolSide() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    const int buffer = 16 * 1024 * 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // The forced 16 MiB buffer needs privilege; when it is refused the ordinary request is made
    // instead, which the kernel may cap.
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, kToolAddress, &sa.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
  }
  ~ToolSide() { ::close(fd_); }
  bool bound() const { return bound_; }

  void send(const std::string& bytes, const std::string& address, int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::optional<Received> receive(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    char buffer[65536];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return std::nullopt;
    char address[INET_ADDRSTRLEN];
    ::inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
    return Received{std::string(buffer, static_cast<size_t>(n)), address, ntohs(from.sin_port)};
  }

 private:
  int fd_ = -1;
  bool bound_ = false;
};

// One run of the program with a ready file and a report file in a
// temporary folder.
class Phonesim {
 public:
  explicit Phonesim(std::vector<std::string> args) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder name joins the PID and the current test's name, and anything already under that
    // name is removed first.
    folder_ = fs::temp_directory_path() /
              ("phonesim-test-" + std::to_string(::getpid()) + "-" + (test != nullptr ? test->name() : "run"));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    args.insert(args.begin(), PHONESIM_PROGRAM);
    args.push_back("--ready-file");
    args.push_back((folder_ / "ready").string());
    args.push_back("--report");
    args.push_back(report_path());
    // The child builds an argv from the prepared strings and execs the program; if execv fails it
    // leaves with 127 through _exit, skipping the parent's destructors and atexit handlers.
    pid_ = ::fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~Phonesim() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(folder_);
  }
  fs::path folder() const { return folder_; }
  std::string report_path() const { return (folder_ / "report.json").string(); }

  bool wait_ready() {
    // Polls every 10 ms for up to 1000 rounds, about ten seconds, and gives up early when the
    // child has exited without writing the ready file.
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(folder_ / "ready")) return true;
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Waits for the program to end by itself (true) or gives up.
  bool wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        exited_ = true;
        return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Ends the program with SIGTERM and returns its report.
  Json stop() {
    if (!exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, &status_, 0);
      exited_ = true;
    }
    return report();
  }
  Json report() const {
    std::ifstream in(report_path());
    // A missing file gives null and unparsable JSON a discarded value, since parse is told not to
    // throw.
    return in ? Json::parse(in, nullptr, false) : Json();
  }
  // Before any wait status_ is 0, which reads as a normal exit with code 0; an end by signal reads
  // as -1.
  int exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  fs::path folder_;
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

class PhonesimNet : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* netns = std::getenv("DURORI_NETNS");
    // DURORI_NETNS must be exactly "1"; GTEST_SKIP here skips the test body.
    if (netns == nullptr || std::string(netns) != "1") GTEST_SKIP() << "runs only inside scripts/netns-run";
    ASSERT_TRUE(tool_.bound()) << "10.231.0.1 is not configured";
  }
  // Answers every announcement that arrives within `quiet` of the last one
  // with its stop, as the tool does; returns them.
  std::vector<Received> collect_and_stop(std::chrono::milliseconds quiet, bool stop = true) {
    std::vector<Received> announcements;
    while (auto r = tool_.receive(quiet)) {
      // Only datagrams that begin with "[broadcast]" count; rfind at position 0 is a starts-with
      // test.
      if (r->bytes.rfind("[broadcast]", 0) != 0) continue;
      announcements.push_back(*r);
      // Each announcement gets a stop for its own MAC, broadcast to the port it came from, so a
      // phone heard on both ports is stopped on each.
      if (stop) tool_.send("[BC-STOP]mac=" + field(r->bytes, "mac").value_or("") + ";", "255.255.255.255", r->port);
    }
    return announcements;
  }

  ToolSide tool_;
};

TEST_F(PhonesimNet, FiftyPhonesAnswerBothDiscoveryPortsAndStopWhenTold) {
  Phonesim sim({"-n", "50", "--reannounce-ms", "300"});
  ASSERT_TRUE(sim.wait_ready());
  tool_.send(kDiscovery, "255.255.255.255", 10000);
  std::this_thread::sleep_for(100ms);
  tool_.send(kDiscovery, "255.255.255.255", 65000);
  const auto announcements = collect_and_stop(250ms);

  std::set<std::pair<std::string, int>> sources;
  for (const Received& a : announcements) {
    sources.insert({a.address, a.port});
    EXPECT_EQ(field(a.bytes, "ip"), a.address);
  }
  // 50 phones on two ports give 100 announcements; with the stops each phone is heard once per
  // port despite the 300 ms re-announce interval.
  EXPECT_EQ(announcements.size(), 100u);
  EXPECT_EQ(sources.size(), 100u);  // every phone from its own address, on both ports
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(sources.count({phone_ip(i), 10000}), 1u) << i;
    EXPECT_EQ(sources.count({phone_ip(i), 65000}), 1u) << i;
  }
  // 700 ms is more than twice the re-announce interval, so a phone left unstopped would be heard.
  EXPECT_FALSE(tool_.receive(700ms)) << "announcements go on after every phone was stopped";

  const Json report = sim.stop();
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["totals"]["announcements"], 100);
  EXPECT_EQ(report["totals"]["stops"], 100);
  EXPECT_TRUE(report["ignored"].empty()) << report["notes"].dump();
  const Json& first = report["phones"][0];
  EXPECT_EQ(first["mac"], phone_mac(0));
  EXPECT_EQ(first["address"], "10.231.1.1");
  EXPECT_EQ(report["run"]["exit_reason"], "signal");
}

TEST_F(PhonesimNet, APhoneKeepsAnnouncingUntilItsOwnStop) {
  Phonesim sim({"-n", "2", "--reannounce-ms", "100"});
  ASSERT_TRUE(sim.wait_ready());
  tool_.send(kDiscovery, "255.255.255.255", 10000);
  std::map<std::string, int> count;
  // Within 550 ms at a 100 ms re-announce interval, phone 1 must announce at least four times
  // while phone 0 is stopped after its first.
  const auto end = std::chrono::steady_clock::now() + 550ms;
  while (std::chrono::steady_clock::now() < end) {
    auto r = tool_.receive(50ms);
    if (!r) continue;
    ++count[r->address];
    // The stop names phone 0's MAC but is broadcast, so phone 1 must ignore it.
    if (r->address == phone_ip(0)) tool_.send("[BC-STOP]mac=" + phone_mac(0) + ";", "255.255.255.255", r->port);
  }
  EXPECT_EQ(count[phone_ip(0)], 1);
  EXPECT_GE(count[phone_ip(1)], 4);
  const Json report = sim.stop();
  EXPECT_EQ(report["phones"][0]["stops"], 1);
  EXPECT_EQ(report["phones"][1]["stops"], 0);
}

TEST_F(PhonesimNet, BroadcastOrderIsAcknowledgedByTheNamedPhoneWithItsMode) {
  Phonesim sim({"-n", "3", "--ack", "negated"});
  ASSERT_TRUE(sim.wait_ready());
  // The order is broadcast but names phone 1; with --ack negated the reply carries seq -9 and
  // comes from phone 1 alone, which the quiet 200 ms after it checks.
  tool_.send("[PT-LDX][REBOOT]seq=9;mac=" + phone_mac(1) + ";", "255.255.255.255", 10000);
  const auto ack = tool_.receive(1000ms);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->bytes, "[LDX-PT]mac=" + phone_mac(1) + ";seq=-9;ack=1;msg=reboot ok;");
  EXPECT_EQ(ack->address, phone_ip(1));
  EXPECT_EQ(ack->port, 10000);
  EXPECT_FALSE(tool_.receive(200ms));
  const Json report = sim.stop();
  const Json& order = report["phones"][1]["orders"][0];
  EXPECT_EQ(order["name"], "REBOOT");
  EXPECT_EQ(order["seq"], 9);
  EXPECT_EQ(order["broadcast"], true);
  EXPECT_EQ(order["ack_seq"], -9);
  EXPECT_TRUE(report["phones"][0]["orders"].empty());
}

TEST_F(PhonesimNet, UpdateDownloadsAreIdenticalAndADamagedReplyIsReported) {
  const fs::path firmware = fs::temp_directory_path() / ("phonesim-fw-" + std::to_string(::getpid()));
  fs::create_directories(firmware);
  std::string file = "[PT-GZF]version:2.0\r\npcb:A1\r\n\r\n";
  // The image is filled to exactly 40000 bytes with a repeatable pattern after the header, so each
  // download can be compared byte for byte.
  for (int i = 0; file.size() < 40000; ++i) file += static_cast<char>((i * 7919) >> 3);
  std::ofstream(firmware / "t21.gzf", std::ios::binary) << file;

  // Phone 2 never acknowledges and the program ends by itself once three updates are done, so two
  // acks are expected.
  Phonesim sim({"-n", "3", "--never-ack", "2", "--firmware-dir", firmware.string(), "--exit-when-updated", "3"});
  ASSERT_TRUE(sim.wait_ready());
  for (int i = 0; i < 3; ++i) {
    tool_.send("[PT-LDX][UPDATE]seq=5;mac=" + phone_mac(i) + ";gzf=t21.gzf;len=" + std::to_string(file.size()) + ";",
               phone_ip(i), 10000);
  }
  std::map<std::string, std::string> acks;
  bool damaged_one = false;
  // Plays the tool's chunk server until 500 ms pass with nothing arriving; the last ack from each
  // phone address is kept.
  while (auto r = tool_.receive(500ms)) {
    if (r->bytes.rfind("[LDX-PT]", 0) == 0) {
      acks[r->address] = r->bytes;
      continue;
    }
    ASSERT_EQ(r->bytes.rfind("[LDX-GZF]", 0), 0u) << r->bytes;
    const long addr = std::stol(*field(r->bytes, "addr"));
    const long size = std::stol(*field(r->bytes, "size"));
    // substr stops at the end of the file, so a request running past the last byte gets a shorter
    // block, and size reports that length.
    const std::string block = file.substr(static_cast<size_t>(addr), static_cast<size_t>(size));
    // The reply mirrors the request: seq negated, the same mac, file and address, a blank line,
    // the block and two closing zero bytes.
    std::string reply = "[PT-GZF]seq=" + std::to_string(-std::stol(*field(r->bytes, "seq"))) + ";mac=" +
                        *field(r->bytes, "mac") + ";gzf=" + *field(r->bytes, "gzf") + ";addr=" + std::to_string(addr) +
                        ";size=" + std::to_string(block.size()) + ";\r\n\r\n" + block + std::string(2, '\0');
    // Only the first reply to phone 1 at offset 2048 is cut, so the report must show one bad reply
    // and one retry for that phone.
    if (r->address == phone_ip(1) && addr == 2048 && !damaged_one) {
      reply.pop_back();  // one closing zero byte missing
      damaged_one = true;
    }
    tool_.send(reply, r->address, r->port);
  }
  ASSERT_TRUE(sim.wait_exit(3000ms)) << "the program did not end after three downloads";
  EXPECT_EQ(sim.exit_status(), 0);
  EXPECT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[phone_ip(0)], "[LDX-PT]mac=" + phone_mac(0) + ";seq=5;ack=1;msg=update ok;");

  const Json report = sim.report();
  ASSERT_TRUE(report.is_object());
  EXPECT_EQ(report["run"]["exit_reason"], "updated");
  EXPECT_EQ(report["totals"]["updates_identical"], 3);
  for (int i = 0; i < 3; ++i) {
    const Json& update = report["phones"][i]["update"];
    EXPECT_EQ(update["done"], true) << i;
    EXPECT_EQ(update["identical"], true) << i;
    EXPECT_EQ(update["received"], file.size()) << i;
  }
  EXPECT_EQ(report["phones"][1]["update"]["bad_replies"], 1);
  EXPECT_EQ(report["phones"][1]["update"]["retries"], 1);
  EXPECT_EQ(report["phones"][2]["orders"][0]["acked"], false);
  fs::remove_all(firmware);
}

TEST_F(PhonesimNet, ABurstOf1024AnnouncementsArrivesWhole) {
  Phonesim sim({"-n", "1024", "--burst", "--reannounce-ms", "0"});
  ASSERT_TRUE(sim.wait_ready());
  tool_.send(kDiscovery, "255.255.255.255", 10000);
  std::set<std::string> addresses;
  while (auto r = tool_.receive(500ms)) addresses.insert(r->address);
  EXPECT_EQ(addresses.size(), 1024u);
  // The highest index, 1023, is 10.231.5.24.
  EXPECT_EQ(addresses.count(phone_ip(1023)), 1u);
  const Json report = sim.stop();
  EXPECT_EQ(report["totals"]["announcements"], 1024);
  EXPECT_EQ(report["totals"]["send_failures"], 0);
}

// A fleet started with --parent ends, and writes its report, when the process
// that started it dies without stopping it; a PID that is not its parent is
// refused at once.
TEST_F(PhonesimNet, AFleetEndsWithTheProcessThatStartedIt) {
  const fs::path folder = fs::temp_directory_path() / ("phonesim-parent-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::string ready = (folder / "ready").string();
  const std::string report = (folder / "report.json").string();
  // The middle process starts the fleet, waits until it is ready and exits.
  const std::string script = std::string("\"") + PHONESIM_PROGRAM +
                             "\" --phones 2 --parent $$ --ready-file \"$1\" --report \"$2\" 2>/dev/null & "
                             "echo $! > \"$1.pid\"; while [ ! -e \"$1\" ]; do sleep 0.05; done";
  const pid_t middle = ::fork();
  if (middle == 0) {
    ::execl("/bin/sh", "sh", "-c", script.c_str(), "sh", ready.c_str(), report.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(middle, &status, 0), middle);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Json written;
  // Polls up to 500 times at 20 ms, about ten seconds, for a complete report; a half-written file
  // parses as discarded and is reset to null so polling goes on.
  for (int i = 0; i < 500 && written.is_null(); ++i) {
    std::this_thread::sleep_for(20ms);
    std::ifstream in(report);
    if (in) written = Json::parse(in, nullptr, false);
    if (written.is_discarded()) written = Json();  // still being written
  }
  // With no report the fleet is taken to be still alive, and the PID the script saved is used to
  // kill it.
  if (written.is_null()) {
    std::ifstream pid_file(ready + ".pid");
    pid_t fleet = 0;
    if (pid_file >> fleet && fleet > 0) ::kill(fleet, SIGKILL);  // so that it cannot hold up the test run
    FAIL() << "the fleet outlived the process that started it";
  }
  EXPECT_EQ(written["run"]["exit_reason"], "signal");
  fs::remove_all(folder);

  // PID 1 is not this fleet's parent, so the program must refuse at once: exit status 2 and no
  // ready file.
  Phonesim orphan({"--phones", "1", "--parent", "1"});
  ASSERT_TRUE(orphan.wait_exit(10s));
  EXPECT_EQ(orphan.exit_status(), 2);
  EXPECT_FALSE(fs::exists(orphan.folder() / "ready"));
}

}  // namespace
