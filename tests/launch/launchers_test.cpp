/*
 * Tests the launchers that open a phone's web page, start a softphone call and open the firmware
 * folder, each reading its settings from an INI file in a temporary folder. A test either names an
 * ArgvRecorder program in the INI file and reads back the arguments it received, or calls
 * capture_requests so each LaunchRequest is kept instead of started. Debug traces are collected in
 * traces_ through the sink set in SetUp. SetUp and TearDown both clear the launch function and the
 * sink, so no test's hooks reach the next test.
 */
#include "launch/launchers.h"

#include "../platform/argv_recorder.h"
#include "base/ini.h"
#include "log/debug_trace.h"
#include "log/event_log.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace durori {
namespace {

using durori::testing::ArgvRecorder;
using durori::testing::TempDir;
using durori::testing::write_file;

class LaunchersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty function removes any hook left by an earlier test, so launches are really started
    // unless capture_requests is called.
    set_launch_function({});
    set_debug_trace_sink([this](std::string_view text) { traces_.emplace_back(text); });
  }
  void TearDown() override {
    set_debug_trace_sink({});
    set_launch_function({});
  }

  std::string ini() const { return dir_.file("durori.ini"); }
  void given_ini(const std::string& text) { write_file(ini(), text); }
  int web_page(const char* address) { return open_web_page(ini(), address); }
  int softphone(const char* target) { return open_softphone(ini(), target); }
  std::string firmware_dir() const { return dir_.file("gzf/"); }
  int firmware_folder_command() { return open_firmware_folder(ini(), firmware_dir()); }
  // Keeps the launchers' requests instead of carrying them out.
  void capture_requests() {
    // Returning true tells the launcher the request was carried out.
    set_launch_function([this](const LaunchRequest& request) {
      requests_.push_back(request);
      return true;
    });
  }
  // Value of a key in the INI file; "<missing>" when the file holds no value.
  std::string ini_value(const char* section, const char* key) {
    if (!ini_has_value(ini(), section, key)) return "<missing>";
    return ini_get_string(ini(), section, key, "", 1024);
  }

  TempDir dir_;
  std::vector<std::string> traces_;
  std::vector<LaunchRequest> requests_;
};

TEST_F(LaunchersTest, ConfiguredBrowserGetsTheUrlAsItsOneArgument) {
  ArgvRecorder browser(dir_, "browser");
  given_ini("[Browser]\nExeFile=" + browser.program() + "\nWebPage=index.htm\n");

  EXPECT_EQ(web_page("10.0.0.5:8080"), 1);

  auto args = browser.wait_for_args();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{"http://10.0.0.5:8080/index.htm"});
  EXPECT_EQ(traces_, std::vector<std::string>{"[web_browser] uri=http://10.0.0.5:8080/index.htm\n"});
}

TEST_F(LaunchersTest, WithoutBrowserSectionTheDesktopOpensTheUrlAndKeysAppear) {
  // No Browser section at all, so the launcher has no program to start.
  given_ini("[Local]\nPort=0\n");
  capture_requests();

  EXPECT_EQ(web_page("10.0.0.5:8080"), 1);

  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].kind, LaunchRequest::Kind::DesktopOpen);
  EXPECT_EQ(requests_[0].target, "http://10.0.0.5:8080/");
  EXPECT_TRUE(requests_[0].args.empty());
  // ini_value gives "" and not "<missing>", so the launcher wrote the empty Browser keys into the
  // file.
  EXPECT_EQ(ini_value("Browser", "ExeFile"), "");
  EXPECT_EQ(ini_value("Browser", "WebPage"), "");
}

TEST_F(LaunchersTest, SoftphoneGetsCalltoTarget) {
  ArgvRecorder program(dir_, "phonerlite");
  given_ini("[PhonerLite]\nExeFile=" + program.program() + "\n");

  EXPECT_EQ(softphone("10.0.0.5"), 1);

  auto args = program.wait_for_args();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{"callto:10.0.0.5"});
  EXPECT_EQ(traces_,
            std::vector<std::string>{"[PhonerLite] " + program.program() + " callto:10.0.0.5\n"});
}

// The host text comes from the network: whatever it holds, it is one argument.
TEST_F(LaunchersTest, HostileHostTextReachesTheProgramAsOneArgument) {
  ArgvRecorder program(dir_, "program");
  given_ini("[Browser]\nExeFile=" + program.program() + "\n[PhonerLite]\nExeFile=" +
            program.program() + "\n");
  // The file name ends with this temporary folder's name, so concurrent runs never look at each
  // other's file.
  const std::string pwned = "/tmp/pwned-" + dir_.path().filename().string();
  // The ";touch" part would start a second command only if the text went through a shell.
  const std::string host = "10.0.0.5;touch " + pwned;
  const struct {
    std::function<int(const char*)> launcher;
    std::string argument;
  } cases[] = {
      {[this](const char* t) { return softphone(t); }, "callto:" + host},
  };
  for (const auto& c : cases) {
    // Removing the old record makes wait_for_args wait for this case's run instead of reading the
    // previous one.
    std::filesystem::remove(dir_.file("program.args"));
    EXPECT_EQ(c.launcher(host.c_str()), 1);
    auto args = program.wait_for_args();
    ASSERT_TRUE(args.has_value()) << c.argument;
    EXPECT_EQ(*args, std::vector<std::string>{c.argument});
  }
  // A shell would have run the touch after the program; allow it a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(durori::testing::file_exists(pwned));
  std::filesystem::remove(pwned);
}

// The web page opens only for an address or host name with a numeric port;
// anything else a phone announces is logged instead of opened.
TEST_F(LaunchersTest, TheWebPageOpensOnlyForAnAddressOrHostName) {
  struct Case {
    const char* address;
    bool opened;
  };
  const Case cases[] = {
      {"10.0.0.5", true},          {"10.0.0.5:8080", true},      {"phone-1.site.lan", true},
      {"PHONE:81", true},          {"10.0.0.5;touch x", false}, {"10.0.0.5:80a", false},
      {"10.0.0.5:", false},        {"10.0.0.5:70000", false},   {"evil.lan/../x", false},
      {"-phone", false},           {"a..b", false},             {"user@10.0.0.5", false},
      {"javascript:alert(1)", false}, {"", false},             {"10.0.0.5 --new-window", false},
  };
  // An empty ExeFile sends accepted addresses to a desktop open, which capture_requests records.
  given_ini("[Browser]\nExeFile=\n");
  capture_requests();
  for (const Case& c : cases) {
    requests_.clear();
    clear_log_list();
    // Every address returns 1, accepted or not; only the request count and the log rows tell them
    // apart.
    EXPECT_EQ(web_page(c.address), 1);
    EXPECT_EQ(requests_.size(), c.opened ? 1u : 0u) << c.address;
    // A refused address leaves exactly one event-log row. clear_log_list at the top of the loop
    // keeps the count per case.
    EXPECT_EQ(event_log().list().row_count(), c.opened ? 0 : 1) << c.address;
  }
}

TEST_F(LaunchersTest, LongWebPageCutsTheUrlInsteadOfOverrunning) {
  ArgvRecorder browser(dir_, "browser");
  given_ini("[Browser]\nExeFile=" + browser.program() + "\nWebPage=" + std::string(400, 'p') +
            "\n");

  // The return value is left unchecked; the test is about how the URL is cut.
  web_page("10.0.0.5:8080");

  // WebPage is read as 259 characters; the URL keeps 263 of its 280.
  const std::string url = ("http://10.0.0.5:8080/" + std::string(259, 'p')).substr(0, 263);
  auto args = browser.wait_for_args();
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(*args, std::vector<std::string>{url});
  EXPECT_EQ(traces_, std::vector<std::string>{"[web_browser] uri=" + url + "\n"});
}

TEST_F(LaunchersTest, SoftphoneWithoutProgramLaunchesNothing) {
  capture_requests();

  EXPECT_EQ(softphone("10.0.0.5"), 1);

  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(ini_value("PhonerLite", "ExeFile"), "");
  // With no ExeFile, the trace shows the program as empty text, hence the two spaces before
  // "callto:".
  EXPECT_EQ(traces_, std::vector<std::string>{"[PhonerLite]  callto:10.0.0.5\n"});
}

TEST_F(LaunchersTest, FolderCommandOpensThePathAsWrittenOrTheFirmwareFolderInUse) {
  capture_requests();
  given_ini("[GzfFolder]\nPath=/srv/phone firmware/gzf\n");
  EXPECT_EQ(firmware_folder_command(), 1);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].kind, LaunchRequest::Kind::DesktopOpen);
  EXPECT_EQ(requests_[0].target, "/srv/phone firmware/gzf");

  // An empty Path opens the folder the program keeps its firmware files in.
  requests_.clear();
  // An empty INI file leaves Path unset, so the firmware_dir passed in is opened instead.
  given_ini("");
  EXPECT_EQ(firmware_folder_command(), 1);
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].kind, LaunchRequest::Kind::DesktopOpen);
  EXPECT_EQ(requests_[0].target, firmware_dir());
  EXPECT_TRUE(requests_[0].args.empty());
  EXPECT_EQ(ini_value("GzfFolder", "Path"), "");
  EXPECT_TRUE(traces_.empty());

  requests_.clear();
  given_ini("");
  // With an empty Path and an empty folder argument, nothing is opened, yet the command still
  // returns 1.
  EXPECT_EQ(open_firmware_folder(ini(), ""), 1);
  EXPECT_TRUE(requests_.empty());
}

}  // namespace
}  // namespace durori
