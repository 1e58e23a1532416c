// A stand-in program for the launch tests: a shell script, written into a
// temporary folder, that records the arguments it is started with (their
// count, then each argument, every item ended by a NUL byte) in a file beside
// it. The record appears whole (written aside, then renamed), so a test that
// sees it sees the complete run. On Windows the stand-in is a copy of the
// recorder program argv_recorder.exe (argv_recorder_main.cpp), named
// "<name>.exe", which does the same.
#pragma once

#include "test_support.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace durori::testing {

class ArgvRecorder {
 public:
#ifdef _WIN32
  ArgvRecorder(const TempDir& dir, const std::string& name)
      : program_(dir.file(name + ".exe")), record_(dir.file(name + ".args")) {
    std::filesystem::copy_file(DURORI_ARGV_RECORDER, program_);
  }
#else
  ArgvRecorder(const TempDir& dir, const std::string& name)
      : program_(dir.file(name)), record_(dir.file(name + ".args")) {
    write_file(program_,
               "#!/bin/sh\n"
               "out='" + record_ + "'\n"
               "{ printf '%s\\0' \"$#\"; for a in \"$@\"; do printf '%s\\0' \"$a\"; done; }"
               " > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    ::chmod(program_.c_str(), 0755);
  }
#endif

  const std::string& program() const { return program_; }
  bool has_run() const { return file_exists(record_); }

  // The arguments after argv[0] of the recorded run, waiting for the record
  // up to 30 seconds (a bound for a stuck machine, not a speed check);
  // nothing when no run came.
  std::optional<std::vector<std::string>> wait_for_args() const {
    for (int i = 0; i < 3000 && !has_run(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!has_run()) return std::nullopt;
    std::string bytes = read_file(record_);
    std::vector<std::string> items;
    for (size_t start = 0; start < bytes.size();) {
      size_t end = bytes.find('\0', start);
      if (end == std::string::npos) break;
      items.push_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    if (items.empty()) return std::nullopt;
    EXPECT_EQ(items.front(), std::to_string(items.size() - 1)) << "argument count of the record";
    items.erase(items.begin());
    return items;
  }

 private:
  std::string program_;
  std::string record_;
};

}  // namespace durori::testing
