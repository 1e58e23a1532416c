// The firmware chunk service against the bare file read it is built on:
// gzf_serve_chunk answering 1 KiB requests that walk through a 4 MiB firmware
// file (parse, name check, open, read, close, progress in the device row,
// reply) with a full device table of 1024 phones (the requesting phone
// announced last), and a baseline that only opens, seeks, reads and closes
// the same blocks. Both run in the same process on the same file; the program prints
// both rates and the service's cost relative to the baseline (near 1 when the
// service adds little to the file read).
//
// The machine is shared, so its speed drifts while the program runs: the
// two benchmarks run in many short repetitions that alternate, and their
// medians are compared in processor time (wall time beside it). A second
// figure times pairs, one request and one bare read of the same block right
// after each other, 200,000 times, and compares their medians; each
// operation there runs without the other's warm caches of a tight loop, so
// it weighs the service's own work more heavily.
//
//   chunk_bench [--benchmark_min_time=...] [--benchmark_repetitions=N]

#include "base/program_paths.h"
#include "firmware/chunk_service.h"
#include "firmware/firmware_name.h"
#include "firmware/firmware_list.h"
#include "protocol/device_table.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace durori {
namespace {

constexpr int kFileSize = 4 << 20;
constexpr int kBlockSize = 1024;
constexpr int kBlockCount = kFileSize / kBlockSize;
constexpr char kFileName[] = "bench.gzf";
constexpr char kMac[] = "001122334455";

// A program directory of its own with the firmware file, the requests for
// every block in order and a device table holding the requesting phone.
struct ChunkBenchSetup {
  ChunkBenchSetup() {
    char pattern[] = "/tmp/durori-chunk-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    dir = pattern;
    set_firmware_folder(program_paths_in(dir).firmware_dir);
    gzf_make_folder();
    file_path = firmware_folder() + kFileName;

    std::string bytes = "[PT-GZF]version:1.0\r\n\r\n";
    bytes.resize(kFileSize);
    for (size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    std::FILE* out = std::fopen(file_path.c_str(), "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
      std::perror(file_path.c_str());
      std::exit(1);
    }

    for (int block = 0; block < kBlockCount; ++block) {
      requests.push_back("[LDX-GZF]mac=" + std::string(kMac) + ";seq=" + std::to_string(block % 999 + 1) +
                         ";gzf=" + kFileName + ";addr=" + std::to_string(block * kBlockSize) +
                         ";size=" + std::to_string(kBlockSize) + ";");
    }
    // A full device table; the requesting phone is the last row.
    for (int phone = 0; phone < kListRowCap - 1; ++phone) {
      char announcement[128];
      std::snprintf(announcement, sizeof announcement, "mac=0A1B%08X;ip=10.0.%d.%d;model=T21;version=1.0;", phone,
                    phone / 250, phone % 250 + 1);
      devices.handle_announcement(announcement);
    }
    devices.handle_announcement("mac=001122334455;ip=10.0.0.7;model=T21;version=1.0;");
    if (devices.list().row_count() != kListRowCap) {
      std::fprintf(stderr, "chunk_bench: the device table did not fill\n");
      std::exit(1);
    }
  }
  ~ChunkBenchSetup() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  std::string dir;
  std::string file_path;
  std::vector<std::string> requests;
  DeviceTable devices;
};

ChunkBenchSetup* setup = nullptr;

void BM_ServeChunk(benchmark::State& state) {
  char reply[kChunkReplySize];
  int block = 0;
  for (auto _ : state) {
    int length = gzf_serve_chunk(setup->requests[block].c_str(), reply, setup->devices);
    if (length < kBlockSize + 2) {
      state.SkipWithError("the reply lacks its block");
      break;
    }
    benchmark::DoNotOptimize(reply);
    if (++block == kBlockCount) block = 0;
  }
  state.SetBytesProcessed(state.iterations() * kBlockSize);
}

// The baseline: a bare open, seek, read and close of one block.
ssize_t bare_read(int block, char* buffer) {
  int fd = ::open(setup->file_path.c_str(), O_RDONLY | O_CLOEXEC);
  ::lseek(fd, static_cast<off_t>(block) * kBlockSize, SEEK_SET);
  ssize_t n = ::read(fd, buffer, kBlockSize);
  ::close(fd);
  return n;
}

void BM_OpenSeekReadClose(benchmark::State& state) {
  char buffer[kChunkReplySize];
  int block = 0;
  for (auto _ : state) {
    if (bare_read(block, buffer) != kBlockSize) {
      state.SkipWithError("short read");
      break;
    }
    benchmark::DoNotOptimize(buffer);
    if (++block == kBlockCount) block = 0;
  }
  state.SetBytesProcessed(state.iterations() * kBlockSize);
}

// The service and the baseline one right after the other on the same block,
// each timed on its own, in turn first, many times over. The medians are
// what one request and one bare read cost with the machine in the same
// state: a busy neighbour slows both alike, and a pair cut by the scheduler
// falls out of the median.
struct PairedMedians {
  double service_ns = 0;
  double baseline_ns = 0;
};

PairedMedians paired_medians(int pairs) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> service(static_cast<size_t>(pairs));
  std::vector<double> baseline(static_cast<size_t>(pairs));
  char reply[kChunkReplySize];
  char buffer[kChunkReplySize];
  for (int i = 0; i < pairs; ++i) {
    const int block = i % kBlockCount;
    const auto serve = [&] {
      const auto t0 = Clock::now();
      gzf_serve_chunk(setup->requests[static_cast<size_t>(block)].c_str(), reply, setup->devices);
      service[static_cast<size_t>(i)] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    const auto bare = [&] {
      const auto t0 = Clock::now();
      bare_read(block, buffer);
      baseline[static_cast<size_t>(i)] = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    };
    if (i % 2 == 0) {
      serve();
      bare();
    } else {
      bare();
      serve();
    }
    benchmark::DoNotOptimize(reply);
    benchmark::DoNotOptimize(buffer);
  }
  auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  return {median(service), median(baseline)};
}

BENCHMARK(BM_OpenSeekReadClose)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ServeChunk)->Unit(benchmark::kNanosecond);

// The usual console table, plus the time per request of each benchmark: the
// median over repetitions when there are several, else the single run; as
// processor time (what the request costs, whatever else the shared machine
// runs) and as wall time.
class RateReporter : public benchmark::ConsoleReporter {
 public:
  struct Times {
    double cpu = 0;   // nanoseconds
    double real = 0;  // nanoseconds
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      // The benchmarks report in nanoseconds.
      const Times times{run.GetAdjustedCPUTime(), run.GetAdjustedRealTime()};
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times_[name] = times;
        from_median_[name] = true;
      } else if (run.run_type == Run::RT_Iteration && !from_median_[name]) {
        times_[name] = times;
      }
    }
  }

  // Times per request; zero when the benchmark did not run.
  Times times(const std::string& name) const {
    auto it = times_.find(name);
    return it == times_.end() ? Times{} : it->second;
  }

 private:
  std::map<std::string, Times> times_;
  std::map<std::string, bool> from_median_;
};

}  // namespace
}  // namespace durori

int main(int argc, char** argv) {
  // Defaults that the command line may override (later flags win): many
  // short repetitions, the two benchmarks alternating.
  std::vector<char*> args = {argv[0]};
  char repetitions[] = "--benchmark_repetitions=20";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char min_time[] = "--benchmark_min_time=0.1";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  for (char* flag : {repetitions, interleave, min_time, aggregates}) args.push_back(flag);
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  durori::ChunkBenchSetup setup;
  durori::setup = &setup;

  durori::RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  constexpr int kPairs = 200000;
  const durori::PairedMedians paired = durori::paired_medians(kPairs);
  const durori::RateReporter::Times service = reporter.times("BM_ServeChunk");
  const durori::RateReporter::Times baseline = reporter.times("BM_OpenSeekReadClose");
  if (service.cpu <= 0 || baseline.cpu <= 0) {
    std::printf("\nboth benchmarks must run to compare them\n");
    return 0;
  }
  auto rate = [](double ns) { return 1e9 / ns; };
  auto mib = [](double ns) { return 1e9 / ns * durori::kBlockSize / (1 << 20); };
  std::printf("\n1 KiB blocks from a 4 MiB file, %d phones in the device table\n", durori::kListRowCap);
  std::printf("the benchmarks above, median of their alternating repetitions, processor time per block:\n");
  std::printf("  baseline open+seek+read+close : %9.0f blocks/s  %7.1f MiB/s  %7.0f ns/block\n", rate(baseline.cpu),
              mib(baseline.cpu), baseline.cpu);
  std::printf("  gzf_serve_chunk               : %9.0f blocks/s  %7.1f MiB/s  %7.0f ns/block\n", rate(service.cpu),
              mib(service.cpu), service.cpu);
  std::printf("  service time / baseline time  : %.3f  (goal: 1.1 or less)\n", service.cpu / baseline.cpu);
  std::printf("  the same in wall time         : %.0f / %.0f ns = %.3f\n", service.real, baseline.real,
              service.real / baseline.real);
  std::printf("alternating timed pairs (%d: a request and a bare read of the same block), medians:\n", kPairs);
  std::printf("  service time / baseline time  : %.0f / %.0f ns = %.3f\n", paired.service_ns, paired.baseline_ns,
              paired.service_ns / paired.baseline_ns);
  return 0;
}
