// Receive-path benchmark: a burst of announcements from 1024 distinct phones
// against the running receive worker (parse, file into the device table,
// firmware match, broadcast stop), next to a baseline in the same run: a
// bare receive loop that receives the same datagrams and, as the tool does,
// answers each with one stop broadcast to port 10000. Prints the rows filed,
// the stops sent, both times and their ratio. Every announcement of a burst
// must be filed: the worker sizes its socket buffer for it.
//
// Run it inside the private network lab:
//   scripts/netns-run -- build/bench/receive_bench [bursts]
#include "base/program_paths.h"
#include "engine/runtime.h"
#include "log/event_log.h"
#include "platform/udp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPhones = 1024;

int open_udp(const char* address, uint16_t port, bool reuse) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int on = 1;
  if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  int buffer = 8 * 1024 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  inet_pton(AF_INET, address, &sa.sin_addr);
  sa.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    std::perror("bind");
    std::exit(1);
  }
  return fd;
}

std::vector<std::string> burst_datagrams(int round) {
  std::vector<std::string> out;
  for (int i = 0; i < kPhones; ++i) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "[broadcast]tc=1;ip=10.231.%d.%d;webport=80;mask=255.255.0.0;gate=10.231.0.254;"
                  "mac=0A1B%02X%06X;host=phone-%d;model=T%d;version=1.%d;pcb=A1;rom=R2;logo=L;phone=2;"
                  "type=SIP;uname=user%d;svr=10.231.0.9;reg=1;tON=%d;",
                  i / 250 + 1, i % 250 + 1, round & 0xFF, i, i, 20 + i % 4, i % 7, i, round);
    out.emplace_back(text);
  }
  return out;
}

void send_burst(int fd, const std::vector<std::string>& datagrams, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  inet_pton(AF_INET, "10.231.0.1", &to.sin_addr);
  to.sin_port = htons(port);
  for (const std::string& d : datagrams) {
    ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
}

int count_available(int fd, int wanted, int quiet_ms) {
  int n = 0;
  char buf[2048];
  while (n < wanted) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, quiet_ms) <= 0) break;
    if (::recv(fd, buf, sizeof buf, 0) >= 0) ++n;
  }
  return n;
}

// The baseline's answer to one announcement: "[BC-STOP]mac=...;" with the
// datagram's MAC, broadcast to port 10000 (what the tool sends).
void send_bare_stop(int fd, const char* datagram) {
  char stop[64] = "[BC-STOP]mac=";
  size_t n = std::strlen(stop);
  if (const char* mac = std::strstr(datagram, "mac=")) {
    for (mac += 4; *mac != '\0' && *mac != ';' && n < sizeof stop - 2; ++mac) stop[n++] = *mac;
  }
  stop[n++] = ';';
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  to.sin_port = htons(10000);
  ::sendto(fd, stop, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace durori;
  const char* flag = std::getenv("DURORI_NETNS");
  if (!flag || std::strcmp(flag, "1") != 0) {
    std::fprintf(stderr, "receive_bench: run it inside the private network lab: scripts/netns-run -- %s\n", argv[0]);
    return 77;
  }
  int bursts = argc > 1 ? std::atoi(argv[1]) : 15;

  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("durori-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const ProgramPaths paths = program_paths_in(dir.string());

  // The tool side: the receive worker alone, bound to any address, port 0.
  RuntimeConfig config;
  config.ini_path = paths.ini_path;
  config.firmware_dir = paths.firmware_dir;
  auto runtime = std::make_unique<Runtime>(config);
  runtime->receiver().start();
  while (runtime->endpoint().port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  uint16_t tool_port = runtime->endpoint().port.load();

  // The phones' side: one sender on port 10000 and a listener for the stops
  // (broadcast to 255.255.255.255:10000).
  int sender = open_udp("10.231.0.1", 10000, true);
  int stop_listener = open_udp("0.0.0.0", 10000, true);
  // The baseline receiver: a bare receive loop on a socket of its own.
  int bare = open_udp("0.0.0.0", 0, false);
  sockaddr_in bare_sa{};
  socklen_t len = sizeof bare_sa;
  ::getsockname(bare, reinterpret_cast<sockaddr*>(&bare_sa), &len);
  uint16_t bare_port = ntohs(bare_sa.sin_port);

  std::vector<double> tool_ms, bare_ms;
  int min_rows = kPhones, min_stops = kPhones, min_bare = kPhones, min_bare_stops = kPhones;
  for (int round = 0; round < bursts; ++round) {
    std::vector<std::string> datagrams = burst_datagrams(round);

    // Baseline: the same burst into a bare receive loop that answers each
    // datagram with a stop.
    std::atomic<int> received{0};
    std::thread loop([&] {
      char buf[1537];
      int n = 0;
      while (n < kPhones) {
        pollfd p{bare, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t got = ::recv(bare, buf, sizeof buf - 1, 0);
        if (got <= 0) continue;
        buf[got] = '\0';
        send_bare_stop(bare, buf);
        ++n;
      }
      received = n;
    });
    auto t0 = Clock::now();
    send_burst(sender, datagrams, bare_port);
    loop.join();
    bare_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    min_bare = std::min(min_bare, received.load());
    min_bare_stops = std::min(min_bare_stops, count_available(stop_listener, kPhones, 200));

    // The tool: until every phone is filed.
    runtime->devices().clear();
    unsigned long long before = runtime->receiver().datagrams_handled();
    auto t1 = Clock::now();
    send_burst(sender, datagrams, tool_port);
    while (runtime->receiver().datagrams_handled() - before < static_cast<unsigned long long>(kPhones) &&
           Clock::now() - t1 < std::chrono::seconds(5)) {
      std::this_thread::yield();
    }
    tool_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t1).count());
    int rows = runtime->devices().list().row_count();
    int stops = count_available(stop_listener, kPhones, 200);
    min_rows = std::min(min_rows, rows);
    min_stops = std::min(min_stops, stops);
  }

  double tool = median(tool_ms);
  double base = median(bare_ms);
  std::printf("receive_bench: %d bursts of %d announcements from distinct phones\n", bursts, kPhones);
  std::printf("  rows filed per burst (least):    %d of %d\n", min_rows, kPhones);
  std::printf("  broadcast stops per burst (least): %d of %d\n", min_stops, kPhones);
  std::printf("  bare receive loop with one stop per datagram (baseline): %.2f ms per burst (median),\n"
              "    least received %d, least stops %d\n",
              base, min_bare, min_bare_stops);
  std::printf("  receive path (parse, file, match, stop): %.2f ms per burst (median)\n", tool);
  std::printf("  ratio receive path / baseline:   %.2f  (goal: 1.3 or less)\n", base > 0 ? tool / base : 0.0);

  runtime->stop_workers();
  runtime.reset();
  ::close(sender);
  ::close(stop_listener);
  ::close(bare);
  std::filesystem::remove_all(dir);
  return min_rows == kPhones ? 0 : 1;
}
