// Soak run: the headless runtime (ticking every 100 ms, sip file on) against
// simulated phones that send a mix of valid and malformed datagrams at a few
// thousand per second: announcements from a pool of MACs larger than the
// device table, acknowledgements (each one a log entry and a sip line),
// chunk requests, and junk. Prints memory at intervals with the datagrams
// handled, the list sizes and the sip file size, and checks that memory stays
// flat once the lists are full.
//
// "Flat" allows for one thing that settles slowly by design: a recycled row
// keeps the room its cells once needed, so each of the 1024 log rows grows
// towards the longest entry it has held (a logged acknowledgement carries the
// whole datagram, up to 1536 bytes). That is bounded by the lists' caps, a
// few MiB at most, and the growth slows down as it approaches the bound.
//
//   scripts/netns-run -- build/tests/soak/durori_soak [--seconds N] [--rate PER_SECOND]
//
// Exit code 0 when memory stayed flat and every list stayed within its cap.
//
// The new-MAC mode (--new-macs PATH-TO-DURORI-CLI) floods another process:
// it starts `durori-cli serve` as a child and sends it announcements, each
// from a MAC never heard before, plus chunk requests from many sources, and
// prints the child's resident memory at the start, at intervals and at the
// end (no verdict on it: a shared machine's figures are for reading). What
// the tool keeps per phone must leave with the phone's row, so the figure
// stays flat once the device list is full.
#include "base/program_paths.h"
#include "engine/runtime.h"
#include "log/event_log.h"

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// Builds the n-th datagram of the mix into out, reusing its room, so the
// simulated phones allocate nothing once warm and the memory figures are
// the tool's own.
void datagram(std::mt19937& rng, long n, std::string& out) {
  char mac[16];
  std::snprintf(mac, sizeof mac, "5E%010u", static_cast<unsigned>(rng() % 3000));
  char text[256];
  out.clear();
  switch (n % 10) {
    case 0: case 1: case 2: case 3:
      std::snprintf(text, sizeof text,
                    "[broadcast]tc=1;ip=10.231.1.%u;mac=%s;host=soak;model=S%u;version=1.%u;"
                    "pcb=A1;rom=R1;logo=0;phone=2;tON=%ld;",
                    static_cast<unsigned>(rng() % 250 + 1), mac, static_cast<unsigned>(rng() % 40),
                    static_cast<unsigned>(rng() % 9), n);
      out += text;
      break;
    case 4: case 5:
      std::snprintf(text, sizeof text, "[LDX-PT]mac=%s;seq=%u;ack=1;msg=soak %ld;", mac,
                    static_cast<unsigned>(rng() % 999), n);
      out += text;
      break;
    case 6: case 7:
      std::snprintf(text, sizeof text, "[LDX-GZF]mac=%s;seq=%ld;gzf=soak.gzf;addr=%u;size=%u;", mac, n,
                    static_cast<unsigned>(rng() % 40000), static_cast<unsigned>(rng() % 1500));
      out += text;
      break;
    case 8: {
      out += rng() % 2 ? "[broadcast]" : "[LDX-PT]";
      size_t junk = rng() % 1600;
      for (size_t i = 0; i < junk; ++i) out.push_back(static_cast<char>(rng()));
      break;
    }
    default:
      std::snprintf(text, sizeof text,
                    "[LDX-GZF]mac=%s;seq=-99999999999;gzf=../../etc/passwd;addr=-1;size=99999;", mac);
      out += text;
      break;
  }
}

long child_status_kib(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  }
  return 0;
}

// The new-MAC mode: `durori-cli serve` as a child, announcements from ever
// new MACs at `rate` per second; prints the child's memory.
int soak_new_macs(const char* cli, double seconds, int rate) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("durori-soak-macs-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "gzf");
  {
    std::string image = "[PT-GZF]version:2\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
    image.resize(40000, 'S');
    std::ofstream((dir / "gzf" / "soak.gzf").string(), std::ios::binary) << image;
  }
  const int port = 47123;
  const std::string port_text = std::to_string(port);
  const std::string folder = (dir / "gzf").string();
  const std::string run_for = std::to_string(static_cast<int>(seconds) + 30);
  const char* args[] = {cli, "--quiet", "serve", "--port", port_text.c_str(), "--firmware", folder.c_str(),
                        "--seconds", run_for.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, cli, &actions, nullptr, const_cast<char* const*>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::fprintf(stderr, "durori_soak: cannot start %s\n", cli);
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // binds and lists the firmware

  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  const long rss_start = child_status_kib(child, "VmRSS:");
  std::printf("new-MAC soak of durori-cli serve (pid %d): %.0f s at %d announcements/s\n", static_cast<int>(child),
              seconds, rate);
  std::printf("%8s %10s %10s\n", "seconds", "sent", "rss_kib");
  std::printf("%8d %10d %10ld   (start)\n", 0, 0, rss_start);
  std::fflush(stdout);
  long sent = 0;
  char text[256];
  auto start = Clock::now();
  double next_print = seconds >= 60 ? 10 : 2;
  for (;;) {
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    if (t >= seconds) break;
    const long due = static_cast<long>(t * rate);
    while (sent < due) {
      int n;
      if (sent % 8 == 7) {  // a chunk request now and then, as a phone's download
        n = std::snprintf(text, sizeof text, "[LDX-GZF]mac=5F%010ld;seq=%ld;gzf=soak.gzf;addr=%ld;size=1024;",
                          sent, sent, (sent * 1024) % 39000);
      } else {
        n = std::snprintf(text, sizeof text,
                          "[broadcast]tc=1;ip=10.232.%ld.%ld;mac=5F%010ld;host=flood;model=S1;version=1.0;"
                          "pcb=A1;rom=R1;logo=0;phone=2;",
                          (sent / 250) % 250, sent % 250 + 1, sent);
      }
      ::sendto(fd, text, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      ++sent;
    }
    if (t >= next_print) {
      std::printf("%8.0f %10ld %10ld\n", next_print, sent, child_status_kib(child, "VmRSS:"));
      std::fflush(stdout);
      next_print += seconds >= 60 ? 10 : 2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long rss_end = child_status_kib(child, "VmRSS:");
  std::printf("%8.0f %10ld %10ld   (end)\n", seconds, sent, rss_end);
  std::printf("soak: durori-cli serve resident memory %ld KiB at the start, %ld KiB at the end (%+ld KiB) after %ld "
              "datagrams from new MACs\n",
              rss_start, rss_end, rss_end - rss_start, sent);
  ::close(fd);
  ::kill(child, SIGTERM);
  int status = 0;
  ::waitpid(child, &status, 0);
  std::filesystem::remove_all(dir);
  const bool ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ended_well) std::printf("soak: durori-cli serve did not end well (status %d)\n", status);
  return ended_well && rss_start > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace durori;
  double seconds = 60;
  int rate = 3000;
  const char* cli = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atof(argv[i + 1]);
    if (std::strcmp(argv[i], "--rate") == 0) rate = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--new-macs") == 0) cli = argv[i + 1];
  }
  const char* flag = std::getenv("DURORI_NETNS");
  if (!flag || std::strcmp(flag, "1") != 0) {
    std::fprintf(stderr, "durori_soak: run it inside the private network lab: scripts/netns-run -- %s\n", argv[0]);
    return 77;
  }
  if (cli != nullptr) return soak_new_macs(cli, seconds, rate);

  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("durori-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const ProgramPaths paths = program_paths_in(dir.string());
  std::ofstream(paths.ini_path) << "[LogFile]\r\nsip=1\r\n";
  {
    std::string image = "[PT-GZF]version:2\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n";
    image.resize(40000, 'S');
    std::filesystem::create_directories(paths.firmware_dir);
    std::ofstream(paths.firmware_dir + "soak.gzf", std::ios::binary) << image;
  }

  RuntimeConfig config;
  config.ini_path = paths.ini_path;
  config.firmware_dir = paths.firmware_dir;
  auto runtime = std::make_unique<Runtime>(config);
  event_log().open_files(paths.ini_path, paths.log_dir);
  std::atomic<bool> running{true};
  std::thread ticker([&] {
    auto next = Clock::now();
    while (running.load()) {
      runtime->tick();
      next += std::chrono::milliseconds(100);
      std::this_thread::sleep_until(next);
    }
  });
  while (runtime->endpoint().port.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  uint16_t port = runtime->endpoint().port.load();

  std::atomic<long> sent{0};
  std::thread phones([&] {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "10.231.0.1", &to.sin_addr);
    to.sin_port = htons(port);
    std::mt19937 rng(1);
    std::string d;
    d.reserve(2048);
    auto start = Clock::now();
    while (running.load()) {
      long due = static_cast<long>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
      while (sent.load() < due) {
        datagram(rng, sent.load(), d);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ::close(fd);
  });

  std::printf("%8s %10s %10s %8s %8s %10s %10s %12s\n", "seconds", "sent", "handled", "rows", "log", "rss_kib",
              "anon_kib", "sip_bytes");
  auto start = Clock::now();
  long rss_after_warmup = 0;
  long rss_peak_after_warmup = 0;
  int max_rows = 0, max_log = 0;
  double interval = seconds >= 60 ? 10 : 2;
  for (double t = interval; t <= seconds + 1e-9; t += interval) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(t));
    long rss = status_kib("VmRSS:");
    long anon = status_kib("RssAnon:");
    int rows = runtime->devices().list().row_count();
    int log = event_log().list().row_count();
    max_rows = std::max(max_rows, rows);
    max_log = std::max(max_log, log);
    struct stat st {};
    ::stat(event_log().sip_file_path().c_str(), &st);
    std::printf("%8.0f %10ld %10llu %8d %8d %10ld %10ld %12lld\n", t, sent.load(),
                runtime->receiver().datagrams_handled(), rows, log, rss, anon, static_cast<long long>(st.st_size));
    std::fflush(stdout);
    // The lists are full after the first interval; from then on memory must stay flat.
    if (rss_after_warmup == 0 && t >= std::min(seconds / 3, 10.0)) rss_after_warmup = rss;
    if (rss_after_warmup != 0) rss_peak_after_warmup = std::max(rss_peak_after_warmup, rss);
  }
  running = false;
  phones.join();
  ticker.join();
  unsigned long long handled = runtime->receiver().datagrams_handled();
  runtime->stop_workers();
  event_log().close_files();
  runtime.reset();
  std::filesystem::remove_all(dir);

  long growth = rss_peak_after_warmup - rss_after_warmup;
  // Allocator noise and thread stacks aside, nothing may grow with the datagrams.
  const long kFlatKib = 4096;
  std::printf("soak: %ld datagrams sent, %llu handled, lists at most %d device rows and %d log rows\n", sent.load(),
              handled, max_rows, max_log);
  std::printf("soak: memory after warm-up %ld KiB, peak later %ld KiB, growth %ld KiB (allowed %ld)\n",
              rss_after_warmup, rss_peak_after_warmup, growth, kFlatKib);
  bool ok = growth <= kFlatKib && max_rows <= 1024 && max_log <= 1024 && handled > 0;
  std::printf("soak: %s\n", ok ? "memory flat, lists within their caps" : "FAILED");
  return ok ? 0 : 1;
}
