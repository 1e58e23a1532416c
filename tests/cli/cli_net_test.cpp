// durori-cli as a user runs it, inside the private network lab with the
// simulated phones: a scan lists every phone once (JSON and CSV read back),
// a reboot reaches only the phone named, serve answers chunk requests byte
// for byte, and bad input or a socket that cannot be bound give their exit
// codes and one line that names the problem. Stopped while phones download,
// update and serve let the downloads finish (a second signal cuts them off),
// and the phones end as the records say.
#include "headless_runtime.h"
#include "phonesim_process.h"
#include "program_run.h"
#include "test_socket.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <future>
#include <atomic>
#include <csignal>
#include <set>
#include <regex>
#include <sstream>
#include <thread>

namespace durori {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PhonesimProcess;
using testing::ProgramRun;
using testing::run_program;

// Path of the program under test, taken from the macro DURORI_CLI.
std::string cli() { return DURORI_CLI; }

// The MAC the tests expect for the 0-based phone index i. The last byte is i+1 in two upper-case
// hex digits, so index 2 gives 0A1B2C000003.
std::string fleet_mac(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "0A1B2C0000%02X", i + 1);
  return text;
}

// Splits on CR LF only, so a bare LF stays inside its line. Text after the last CR LF is dropped
// and fails the EXPECT. For example, "1,2\r\n3" returns {"1,2"} and records a failure.
std::vector<std::string> csv_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each search starts at start, just past the previous CR LF.
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
  return lines;
}

// Fixture for tests that run durori-cli against simulated phones. It gives each test its own
// folder holding one T21 firmware file.
class CliNet : public ::testing::Test {
 protected:
  // Skips unless the private network lab is present and durori-phonesim is built, so tests that
  // need neither still run elsewhere.
  void SetUp() override {
    DURORI_REQUIRE_PRIVATE_NETWORK();
    if (testing::phonesim_program().empty()) GTEST_SKIP() << "durori-phonesim is not built";
    // Phones 0, 3, 6, ... run 1.0.0, older than the folder's 2.0.0.
    std::filesystem::create_directories(dir_.file("gzf"));
    // Serve answers from the whole file, header included. ServeAnswersChunkRequestsByteForByte
    // compares the 512 bytes at offset 100 of exactly this content.
    testing::write_file(dir_.file("gzf/T21.gzf"), "[PT-GZF]version:2.0.0\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n" +
                                                      std::string(4096, 'F'));
  }
  // The folder, not the file, is what --firmware takes.
  std::string firmware() const { return dir_.file("gzf"); }

  // A per-test temporary folder, used for the firmware and for the MAC and ini files some tests
  // write.
  testing::TempDir dir_;
};

TEST_F(CliNet, AScanListsEveryPhoneOnceInJsonAndCsv) {
  // With versions cycling 1.0.0, 2.0.0, 2.0.0 over 50 phones, indexes 0, 3, 6 and so on run 1.0.0
  // and are the outdated ones.
  PhonesimProcess phones({"--phones", "50", "--versions", "1.0.0,2.0.0,2.0.0", "--reannounce-ms", "0"});
  ASSERT_TRUE(phones.wait_ready());

  // --quiet must leave standard error empty, so any warning or log line fails the next checks.
  ProgramRun run = run_program({cli(), "--format", "json", "--quiet", "scan", "--seconds", "2", "--firmware", firmware()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");  // --quiet
  const json list = json::parse(run.out);
  ASSERT_EQ(list.size(), 50u);
  std::set<std::string> macs;
  for (const json& phone : list) {
    const std::string mac = phone["mac"];
    macs.insert(mac);
    const int i = std::stoi(mac.substr(6), nullptr, 16) - 1;
    EXPECT_EQ(phone["ip"], "10.231.1." + std::to_string(i + 1)) << mac;
    EXPECT_EQ(phone["host"], "phone" + std::to_string(i + 1)) << mac;
    EXPECT_EQ(phone["model"], "T21");
    EXPECT_EQ(phone["version"], i % 3 == 0 ? "1.0.0" : "2.0.0") << mac;
    EXPECT_EQ(phone["firmware_file"], "T21.gzf");
    EXPECT_EQ(phone["firmware_version"], "2.0.0");
    EXPECT_EQ(phone["outdated"], i % 3 == 0) << mac;
    EXPECT_EQ(phone["card"], "dlab0");
    // 22 keys, matching the 22 columns of the CSV header checked below.
    EXPECT_EQ(phone.size(), 22u);
    EXPECT_EQ(phone["tON"], "3600");
  }
  EXPECT_EQ(macs.size(), 50u);

  // A second scan in CSV with -v, which writes log lines with timestamps to standard error.
  run = run_program({cli(), "--format", "csv", "-v", "scan", "--seconds", "1", "--firmware", firmware()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // -v: the log's lines on standard error, each with the event files' stamp.
  EXPECT_TRUE(std::regex_search(run.err, std::regex("(^|\n)\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} scan end\\.\n")))
      << run.err;
  const std::vector<std::string> lines = csv_lines(run.out);
  // The header plus one row for each of the 50 phones.
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[0],
            "mac,tc,type,ip,webport,mask,gate,host,model,version,pcb,rom,logo,phone,uname,svr,reg,tON,"
            "firmware_file,firmware_version,outdated,card");
  std::set<std::string> csv_macs;
  // The MAC is the first field, and 12 hex digits never need quoting, so the first 12 characters
  // of a row are the MAC.
  for (size_t i = 1; i < lines.size(); ++i) csv_macs.insert(lines[i].substr(0, 12));
  EXPECT_EQ(csv_macs, macs);
}

// Checks that a reboot ordered for one MAC reaches that phone and no other, and that an unknown
// MAC fails.
TEST_F(CliNet, ARebootReachesOnlyTheNamedPhone) {
  PhonesimProcess phones({"--phones", "5", "--reannounce-ms", "0"});
  ASSERT_TRUE(phones.wait_ready());
  // Phone 2, typed in lower case with separators.
  ProgramRun run =
      run_program({cli(), "--format", "json", "--verbose", "reboot", "--mac", "0a:1b:2c:00:00:03", "--seconds", "1"});
  // The lower-case MAC with colons must be matched to phone index 2.
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("[PT-LDX]"), std::string::npos) << "-v shows the order datagram\n" << run.err;
  EXPECT_NE(run.err.find("durori-cli: reboot: sent to 1 phone\n"), std::string::npos) << run.err;
  const json result = json::parse(run.out);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0]["mac"], fleet_mac(2));
  EXPECT_EQ(result[0]["outcome"], "sent");
  EXPECT_EQ(result[0]["reason"], "");

  // Stops the simulator and returns its record of the orders each phone received.
  const json report = phones.stop_and_report();
  for (int i = 0; i < 5; ++i) {
    const json* phone = testing::report_phone(report, fleet_mac(i));
    ASSERT_TRUE(phone);
    int reboots = 0;
    for (const json& order : (*phone)["orders"]) reboots += order.value("name", "") == "REBOOT" ? 1 : 0;
    EXPECT_EQ(reboots, i == 2 ? 1 : 0) << i;
  }

  // An unknown MAC gives exit 1 and a row in the same ten columns as an update. All fields but
  // mac, outcome and reason are empty.
  run = run_program({cli(), "--format", "csv", "reboot", "--mac", "0A1B2C0000FF", "--seconds", "1"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(csv_lines(run.out).back(), "0A1B2C0000FF,,,,,failed,not found,,,");
}

// --dry-run lists the phones an update or reboot would order and sends no
// order; at a terminal the question guards the real orders, --yes skips it.
TEST_F(CliNet, ADryRunOrdersNothingAndTheQuestionGuardsRealOrders) {
  // Versions alternate over six phones, so indexes 0, 2 and 4 run 1.0.0.
  PhonesimProcess phones({"--phones", "6", "--versions", "1.0.0,2.0.0", "--reannounce-ms", "0", "--firmware-dir",
                          firmware()});
  ASSERT_TRUE(phones.wait_ready());
  ProgramRun run = run_program({cli(), "--format", "json", "update", "--outdated", "--dry-run", "--firmware",
                                firmware(), "--seconds", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  json result = json::parse(run.out);
  ASSERT_EQ(result.size(), 3u) << run.out;  // phones 0, 2, 4 run 1.0.0
  for (const json& phone : result) {
    EXPECT_EQ(phone["outcome"], "planned");
    EXPECT_EQ(phone["from_version"], "1.0.0");
    EXPECT_EQ(phone["to_version"], "2.0.0");
  }
  // -n behaves as --dry-run here. All six phones are listed as planned.
  run = run_program({cli(), "--format", "json", "reboot", "--all", "-n", "--seconds", "1"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  result = json::parse(run.out);
  ASSERT_EQ(result.size(), 6u);
  for (const json& phone : result) EXPECT_EQ(phone["outcome"], "planned");
  // One found and one unknown MAC. Both are listed, and the unknown one makes the exit code 1.
  run = run_program({cli(), "--format", "json", "reboot", "-n", "--mac", fleet_mac(1), "--mac", "0A1B2C0000FF",
                     "--seconds", "1"});
  EXPECT_EQ(run.exit_code, 1) << "a MAC not found";
  EXPECT_EQ(json::parse(run.out).size(), 2u);

  // Standard input and standard error on a terminal: the question.
  run = testing::run_program_answering({cli(), "--format", "json", "reboot", "--mac", fleet_mac(1), "--seconds", "1"},
                                       "n\n");
  // Answering "n" gives exit 1 and an empty list, and no order is sent.
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("Reboot 1 phone? [y/N] "), std::string::npos) << run.err;
  EXPECT_EQ(json::parse(run.out).size(), 0u);
  // With two phones the question uses the plural, and "y" lets both reboots go out.
  run = testing::run_program_answering(
      {cli(), "--format", "json", "reboot", "--mac", fleet_mac(3), "--mac", fleet_mac(5), "--seconds", "1"}, "y\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("Reboot 2 phones? [y/N] "), std::string::npos) << run.err;
  // --yes skips the question, so the "n" on standard input is never read.
  run = testing::run_program_answering({cli(), "--format", "json", "reboot", "--yes", "--mac", fleet_mac(4),
                                        "--seconds", "1"},
                                       "n\n");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err.find("[y/N]"), std::string::npos) << run.err;

  const json report = phones.stop_and_report();
  // Only phones 3, 4 and 5 were confirmed. Every dry run and the refused question must have left
  // the other phones without any order.
  for (int i = 0; i < 6; ++i) {
    const json* phone = testing::report_phone(report, fleet_mac(i));
    ASSERT_TRUE(phone);
    int orders = 0;
    for (const json& order : (*phone)["orders"]) orders += order.value("name", "") == "REBOOT" ? 1 : 0;
    EXPECT_EQ(orders, i == 3 || i == 4 || i == 5 ? 1 : 0) << "phone " << i << ": only the confirmed reboots";
    EXPECT_EQ((*phone)["orders"].size(), static_cast<size_t>(orders)) << "phone " << i << ": no other order";
  }
}

// Parses each line with exceptions turned off. A bad line becomes a discarded value that fails
// is_object(), so it is reported instead of aborting the test.
std::vector<json> json_lines(const std::string& text) {
  std::vector<json> objects;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    objects.push_back(json::parse(line, nullptr, false));
    EXPECT_TRUE(objects.back().is_object()) << line;
  }
  return objects;
}

// --format jsonl: one object per line, each written when final: a scan's
// phones while the scan still listens; an update's phones with the times
// and card of their order.
TEST_F(CliNet, JsonLinesAreWrittenAsEachRecordIsFinal) {
  // All four phones announce, and indexes 0 and 2 are outdated, which is why the update below
  // yields two records.
  PhonesimProcess phones({"--phones", "4", "--versions", "1.0.0,2.0.0", "--reboot-ms", "1000", "--firmware-dir",
                          firmware()});
  ASSERT_TRUE(phones.wait_ready());
  ProgramRun run = run_program({cli(), "--format", "jsonl", "-v", "scan", "--seconds", "3", "--firmware", firmware()});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(json_lines(run.out).size(), 4u) << run.out;
  // err_at_first_out holds standard error as it stood when the first output arrived. If "scan
  // end." is missing there, the first phone was written while the scan still listened.
  EXPECT_EQ(run.err_at_first_out.find("scan end."), std::string::npos) << "the first phone came before the scan ended";

  // An update waits for downloads, reboots and verification, so this run gets a 120 s limit.
  run = run_program({cli(), "--format", "jsonl", "update", "--outdated", "--firmware", firmware(), "--seconds", "1",
                     "--verify-seconds", "20", "--stall-seconds", "5"},
                    120s);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<json> records = json_lines(run.out);
  ASSERT_EQ(records.size(), 2u) << run.out;
  // UTC stamps to the second in one fixed-width form. Comparing them as strings therefore orders
  // them in time.
  const std::regex iso("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  for (const json& phone : records) {
    EXPECT_EQ(phone["outcome"], "updated");
    EXPECT_TRUE(std::regex_match(phone["started"].get<std::string>(), iso)) << phone.dump();
    EXPECT_TRUE(std::regex_match(phone["finished"].get<std::string>(), iso)) << phone.dump();
    EXPECT_LE(phone["started"].get<std::string>(), phone["finished"].get<std::string>());
    EXPECT_EQ(phone["card"], "dlab0");
  }
  EXPECT_EQ(run.err_at_first_out.find("durori-cli: update:"), std::string::npos) << "written before the summary";
}

// --expect: fewer phones than expected is exit 1 (an update then orders
// nothing), as many or more is well. --mac-file names phones as --mac does.
TEST_F(CliNet, ExpectNamesTheCountAndAMacFileNamesThePhones) {
  // Four phones, all outdated.
  PhonesimProcess phones({"--phones", "4", "--versions", "1.0.0", "--reannounce-ms", "0", "--firmware-dir",
                          firmware()});
  ASSERT_TRUE(phones.wait_ready());
  // --expect is met when as many phones answer as expected.
  ProgramRun run = run_program({cli(), "--format", "json", "scan", "--expect", "4", "--seconds", "1"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  run = run_program({cli(), "--format", "json", "scan", "--expect", "5", "--seconds", "1"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("scan: 4 phones answered, fewer than the 5 expected (--expect)"), std::string::npos) << run.err;
  EXPECT_EQ(json::parse(run.out).size(), 4u) << "the phones found are still listed";
  // With the expected count not reached, the update stops before ordering anything.
  run = run_program({cli(), "--format", "json", "update", "--outdated", "--expect", "5", "--firmware", firmware(),
                     "--seconds", "1"});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  EXPECT_NE(run.err.find("nothing was ordered"), std::string::npos) << run.err;

  // The file mixes CR LF and LF endings, comment lines and trailing comments after '#', blank
  // lines, leading spaces, and MACs written with dashes or dots. It must name indexes 1 and 2.
  testing::write_file(dir_.file("macs.txt"), "# desk row\r\n 0a-1b-2c-00-00-02  # reception\r\n\n0a1b.2c00.0003\n");
  run = run_program({cli(), "--format", "json", "reboot", "-n", "--mac-file", dir_.file("macs.txt"), "--seconds", "1"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const json planned = json::parse(run.out);
  ASSERT_EQ(planned.size(), 2u) << run.out;
  // Compared as a set because the output follows the device list's order, not the file's.
  const std::set<std::string> macs{planned[0]["mac"], planned[1]["mac"]};  // in the device list's order
  EXPECT_EQ(macs, (std::set<std::string>{fleet_mac(1), fleet_mac(2)}));

  // Nothing in this test may have sent an order: the runs were scans, a dry run, and an update
  // stopped by --expect.
  const json report = phones.stop_and_report();
  for (int i = 0; i < 4; ++i) {
    const json* phone = testing::report_phone(report, fleet_mac(i));
    ASSERT_TRUE(phone);
    EXPECT_EQ((*phone)["orders"].size(), 0u) << "phone " << i;
  }
}

TEST_F(CliNet, ServeAnswersChunkRequestsByteForByte) {
  const std::string file = testing::read_file(dir_.file("gzf/T21.gzf"));
  // Serve runs for 3 seconds in the background while this thread plays the phone.
  auto serving = std::async(std::launch::async, [&] {
    return run_program({cli(), "serve", "--port", "40123", "--firmware", firmware(), "--seconds", "3"});
  });
  testing::TestSocket phone("10.231.1.9", 10000);
  std::optional<testing::ReceivedDatagram> reply;
  // Repeats the request up to 20 times, 200 ms apart, because serve may not yet be listening when
  // the first one goes out.
  for (int attempt = 0; attempt < 20 && !reply; ++attempt) {
    phone.send_to("[LDX-GZF]mac=0A1B2C000009;seq=7;gzf=T21.gzf;addr=100;size=512;", "10.231.0.1", 40123);
    reply = phone.receive(200ms);
  }
  ASSERT_TRUE(reply) << "serve did not answer";
  // The reply echoes the request's fields, with seq negated (7 becomes -7) and mac placed after
  // it. A blank CR LF line follows, then the 512 requested bytes from offset 100 and two zero
  // bytes.
  EXPECT_EQ(reply->bytes, "[PT-GZF]seq=-7;mac=0A1B2C000009;gzf=T21.gzf;addr=100;size=512;\r\n\r\n" +
                              file.substr(100, 512) + std::string(2, '\0'));
  // Waits for serve to end after its 3 seconds. Serve writes nothing to standard output.
  const ProgramRun run = serving.get();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

// A hostile host on the phone network: acknowledgements (logged whole) and
// an announcement (listed) that carry ESC, BEL, C1 and bidirectional
// controls while durori-cli scans. Nothing reaches standard error or
// standard output raw, in the table, CSV or JSON.
TEST_F(CliNet, ControlCharactersFromTheNetworkNeverReachTheTerminalRaw) {
  // The strings include ESC sequences, a C1 control both as UTF-8 and as a raw byte, a
  // right-to-left override, a newline that would start a forged line, DEL and backspaces.
  const std::vector<std::string> hostile = {
      "\x1b]52;c;ZXZpbA==\x07", "\x1b[2J\x1b[H", "\xC2\x9B" "31m", "\x9b" "1m", "\xE2\x80\xAE" "exe.txt",
      "line\nfake: updated", "\x7f\x08\x08",
  };
  // Each format gets its own scan on port 40124 with -v, so the logged acknowledgements and the
  // listed announcement are both checked in every format.
  for (const char* format : {"table", "csv", "json"}) {
    SCOPED_TRACE(format);
    auto scanning = std::async(std::launch::async, [&] {
      return run_program({cli(), "--format", format, "-v", "--port", "40124", "scan", "--seconds", "2", "--firmware",
                          firmware()});
    });
    // The sender takes a phone address on port 10000.
    testing::TestSocket attacker("10.231.1.50", 10000);
    // Eight rounds, 150 ms apart, keep the datagrams coming for most of the 2-second scan.
    for (int round = 0; round < 8; ++round) {
      for (const std::string& text : hostile) {
        attacker.send_to("[LDX-PT]mac=0A1B2C0000AA;seq=1;msg=" + text + ";", "10.231.0.1", 40124);
      }
      // The announcement puts control characters into the model field, so they must pass through
      // the table, CSV and JSON output.
      attacker.send_to("[broadcast]mac=0A1B2C0000AA;ip=10.231.1.50;model=[31m\xE2\x80\xAE\xC2\x9B;",
                       "10.231.0.1", 40124);
      std::this_thread::sleep_for(150ms);
    }
    const ProgramRun run = scanning.get();
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The logged entry must show its control bytes as \x escapes instead of dropping them.
    EXPECT_NE(run.err.find("\\x1b]52;c;ZXZpbA==\\x07"), std::string::npos) << "the entry shows, escaped";
    for (const std::string* stream : {&run.out, &run.err}) {
      for (const char c : *stream) {
        const auto b = static_cast<unsigned char>(c);
        // Allowed bytes are LF, CR, printable ASCII, and bytes above 0x9F other than DEL. Raw C0
        // controls, DEL and 0x80 to 0x9F all fail.
        EXPECT_TRUE(b == '\n' || b == '\r' || (b >= 0x20 && b != 0x7F && !(b >= 0x80 && b <= 0x9F)))
            << static_cast<int>(b);
      }
      EXPECT_EQ(stream->find("\xC2\x9B"), std::string::npos);
      EXPECT_EQ(stream->find("\xE2\x80\xAE"), std::string::npos);
      EXPECT_EQ(stream->find("\nfake: updated"), std::string::npos);
    }
    // In JSON the model must come back exactly as sent once the parser undoes the escaping, so the
    // text is kept as well as made harmless.
    if (std::string(format) == "json") {
      const json list = json::parse(run.out);
      bool found = false;
      for (const json& phone : list) found = found || phone["model"] == "[31m\xE2\x80\xAE\xC2\x9B";
      EXPECT_TRUE(found) << "JSON keeps the exact text";
    }
  }
}

// Twenty outdated phones, each of which must end updated, with exit 0 and the summary line.
TEST_F(CliNet, UpdateOutdatedEndsWithEveryPhoneUpdated) {
  PhonesimProcess phones({"--phones", "20", "--versions", "1.0.0", "--reboot-ms", "1000", "--firmware-dir", firmware()});
  ASSERT_TRUE(phones.wait_ready());
  const ProgramRun run = run_program({cli(), "--format", "json", "update", "--outdated", "--firmware", firmware(),
                                      "--seconds", "1", "--verify-seconds", "20", "--stall-seconds", "5"},
                                     120s);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  const json result = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(result.is_array()) << run.out;
  ASSERT_EQ(result.size(), 20u);
  for (const json& phone : result) {
    EXPECT_EQ(phone["outcome"], "updated") << phone.dump();
    EXPECT_EQ(phone["from_version"], "1.0.0");
    EXPECT_EQ(phone["to_version"], "2.0.0");
    EXPECT_EQ(phone["reason"], "");
  }
  EXPECT_NE(run.err.find("durori-cli: update: 20 updated, 0 failed\n"), std::string::npos) << run.err;
  // By default no event-log line: no datagram sent or received, no bind line.
  for (const char* logged : {"[PT-LDX]", "[LDX-PT]", "bind", "scan end."}) {
    EXPECT_EQ(run.err.find(logged), std::string::npos) << logged << "\n" << run.err;
  }
  // Standard error is not a terminal here: plain lines, no control characters.
  for (char c : run.err) EXPECT_TRUE(c == '\n' || c >= ' ') << static_cast<int>(c);
  // The simulator's totals confirm that all 20 phones received a file identical to the one served.
  const json report = phones.stop_and_report();
  EXPECT_EQ(report["totals"]["updates_identical"], 20);
}

TEST_F(CliNet, AFaultPlanEndsWithExactlyThoseFailedAndExitOne) {
  // Phone 2 never answers an update order; phone 5 comes back on its old firmware.
  PhonesimProcess phones({"--phones", "6", "--versions", "1.0.0", "--reboot-ms", "1000", "--fault", "2=no-answer",
                          "--fault", "5=old-version", "--firmware-dir", firmware()});
  // Index 2 never answers its update order, and index 5 reboots onto 1.0.0.
  ASSERT_TRUE(phones.wait_ready());
  const ProgramRun run = run_program({cli(), "--format", "csv", "--quiet", "update", "--outdated", "--firmware",
                                      firmware(), "--seconds", "1", "--verify-seconds", "8", "--stall-seconds", "5"},
                                     120s);
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<std::string> lines = csv_lines(run.out);
  // The header plus one row for each of the six phones.
  ASSERT_EQ(lines.size(), 7u) << run.out;
  // The keys added later (started, finished, card) come last: the old columns keep their places.
  EXPECT_EQ(lines[0], "mac,ip,host,from_version,to_version,outcome,reason,started,finished,card");
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind(fleet_mac(2), 0) == 0) {
      // The last 48 characters are ",started,finished,card": 1+20+1+20+1+5 for two 20-character
      // stamps and "dlab0". Cutting them leaves the columns that do not depend on time.
      EXPECT_EQ(line.substr(0, line.size() - 48), fleet_mac(2) + ",10.231.1.3,phone3,1.0.0,2.0.0,failed,no answer");
      // A phone that never answered still carries the card its order went out on.
      EXPECT_EQ(line.substr(line.size() - 6), ",dlab0");
    } else if (line.rfind(fleet_mac(5), 0) == 0) {
      // This phone answered and rebooted, but still runs the old version, so its reason names that
      // version.
      EXPECT_EQ(line.substr(0, line.size() - 48),
                fleet_mac(5) + ",10.231.1.6,phone6,1.0.0,2.0.0,failed,still 1.0.0 after reboot");
    } else {
      EXPECT_NE(line.find(",updated,"), std::string::npos) << line;
    }
  }
}

TEST_F(CliNet, AnUpdateOrdersOnlyTheNamedPhonesEvenWhileOthersAreVerified) {
  // Every phone runs older firmware. Phones 0 to 2 are named; phone 0 never
  // answers, so the job's passes go on while phones 1 and 2 download,
  // reboot and are verified by scans that make every phone announce again.
  PhonesimProcess phones({"--phones", "6", "--versions", "1.0.0", "--reboot-ms", "300", "--fault", "0=no-answer",
                          "--firmware-dir", firmware()});
  ASSERT_TRUE(phones.wait_ready());
  // Only indexes 0 to 2 are named. Index 0 never answers, which keeps the job running while 1 and
  // 2 are verified.
  const ProgramRun run =
      run_program({cli(), "--format", "json", "--quiet", "update", "--mac", fleet_mac(0), "--mac", fleet_mac(1), "--mac",
                   fleet_mac(2), "--firmware", firmware(), "--seconds", "1", "--verify-seconds", "20",
                   "--stall-seconds", "5"},
                  120s);
  // Exit 1 because index 0 failed.
  EXPECT_EQ(run.exit_code, 1) << run.err;  // phone 0 failed
  const json result = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(result.is_array()) << run.out;
  ASSERT_EQ(result.size(), 3u) << run.out;
  for (const json& phone : result) {
    EXPECT_EQ(phone["outcome"], phone["mac"] == fleet_mac(0) ? "failed" : "updated") << phone.dump();
  }
  const json report = phones.stop_and_report();
  // The seq values of every UPDATE order received, across all phones.
  std::set<long long> seqs;
  for (const json& phone : report["phones"]) {
    const int index = phone["index"];
    for (const json& order : phone["orders"]) {
      // Any order at all on an index of 3 or more means an unnamed phone was ordered during the
      // verifying scans.
      EXPECT_LT(index, 3) << "a phone that was not named got " << order.dump();
      if (order["name"] == "UPDATE") seqs.insert(order["seq"].get<long long>());
    }
    if (index >= 1 && index <= 2) {
      EXPECT_EQ(phone["version"], "2.0.0") << phone.dump();
    }
  }
  // One distinct seq means every UPDATE order of the run belonged to the same job.
  EXPECT_EQ(seqs.size(), 1u) << "every order carries the job's seq";
}

// Checks that cards --all lists every network card with its state and the reason it is left out,
// if any.
TEST_F(CliNet, CardsAllNamesEveryCardAndWhyItIsLeftOut) {
  // A second card whose cable is out: a veth pair left down.
  ASSERT_EQ(std::system("ip link add dcard0 type veth peer name dcard1 2>/dev/null"), 0);
  // The veth pair is created without being brought up, so dcard0 reports down.
  const ProgramRun run = run_program({cli(), "--format", "json", "--card", "dlab0", "cards", "--all"});
  // Deleted before the assertions, so a failing ASSERT does not leave the pair behind.
  std::system("ip link del dcard0 2>/dev/null");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const json cards = json::parse(run.out, nullptr, false);
  ASSERT_TRUE(cards.is_array()) << run.out;
  std::map<std::string, std::vector<std::string>> seen;
  for (const json& card : cards) {
    // Each card name maps to state, reason and used, which makes the three expectations one
    // comparison each.
    seen[card["name"]] = {card["state"], card["reason"], card["used"].get<bool>() ? "used" : "unused"};
  }
  EXPECT_EQ(seen["dlab0"], (std::vector<std::string>{"up", "", "used"})) << run.out;
  EXPECT_EQ(seen["dcard0"], (std::vector<std::string>{"down", "down", "unused"})) << run.out;
  EXPECT_EQ(seen["lo"], (std::vector<std::string>{"up", "loopback", "unused"})) << run.out;
}

TEST_F(CliNet, OnATerminalTheProgressIsRedrawnInPlace) {
  PhonesimProcess phones({"--phones", "3", "--versions", "1.0.0", "--reboot-ms", "500", "--chunk-pace-ms", "20",
                          "--firmware-dir", firmware()});
  ASSERT_TRUE(phones.wait_ready());
  // run_program_on_terminal gives the program a terminal, so it draws its progress in place
  // instead of writing plain lines.
  const ProgramRun run = testing::run_program_on_terminal(
      {cli(), "update", "--outdated", "--firmware", firmware(), "--seconds", "1", "--verify-seconds", "20"}, 12, 120s);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("\x1b[2K"), std::string::npos) << "lines are cleared before they are redrawn";
  // Moving the cursor up four lines covers three phone lines and the total line.
  EXPECT_NE(run.err.find("\x1b[4A"), std::string::npos) << "three phones and the total, redrawn in place";
  EXPECT_NE(run.err.find("downloading  ["), std::string::npos);
  EXPECT_NE(run.err.find("total: 3 updated, 0 failed, 0 under way, of 3"), std::string::npos);
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "the result itself has no control characters";
}

// Three phones download a 64 KiB file slowly and do not come back within
// the run. A signal comes while they download: no order follows, the
// downloads go on to their end, and the phones, downloaded but not
// verified, end "interrupted" (exit 1). A second signal while they still
// download ends the run at once: their downloads stay unfinished and they
// end "interrupted" too. The difference lies in the phones' own record of
// their downloads, not in the time taken.
TEST_F(CliNet, AStopWhilePhonesDownloadLetsThemFinishUnlessItComesTwice) {
  // A 64 KiB body, paced at 50 ms per chunk, keeps each download going for several seconds.
  testing::write_file(dir_.file("gzf/T21.gzf"), "[PT-GZF]version:2.0.0\r\npcb:A1\r\nrom:R1\r\nline:2\r\nlogo:0\r\n\r\n" +
                                                    std::string(64 * 1024, 'F'));
  for (const bool twice : {false, true}) {
    SCOPED_TRACE(twice ? "two signals" : "one signal");
    // With --reboot-ms 60000 no phone comes back within the run, so none can be verified.
    PhonesimProcess phones({"--phones", "3", "--versions", "1.0.0", "--reboot-ms", "60000", "--chunk-pace-ms", "50",
                            "--firmware-dir", firmware()});
    ASSERT_TRUE(phones.wait_ready());
    // When the first UPDATE order appeared in the -v log. The first signal is timed from this
    // moment.
    std::optional<std::chrono::steady_clock::time_point> ordered;
    int signals = 0;
    const ProgramRun run = testing::run_program_watched(
        {cli(), "--format", "json", "-v", "update", "--outdated", "--firmware", firmware(), "--seconds", "1",
         "--verify-seconds", "60", "--stall-seconds", "5"},
        [&](int pid, const std::string& err) {
          // The watcher is called repeatedly with the standard error seen so far. ordered is set
          // only once.
          if (!ordered && err.find("[PT-LDX][UPDATE]") != std::string::npos) ordered = std::chrono::steady_clock::now();
          // The first signal some way into the downloads (about 3 s long),
          // the second once the program says it waits.
          if (signals == 0 && ordered && std::chrono::steady_clock::now() - *ordered > 1500ms) {
            ::kill(pid, SIGINT);
            // signals counts what was sent, so each signal goes out once. The second waits for the
            // program's prompt.
            ++signals;
          } else if (twice && signals == 1 && err.find("Ctrl+C again to stop now") != std::string::npos) {
            ::kill(pid, SIGTERM);
            // SIGTERM after the waiting message cuts the downloads off.
            ++signals;
          }
        },
        120s);
    // Either way the phones end unverified and the run exits 1.
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(signals, twice ? 2 : 1);
    EXPECT_NE(run.err.find("durori-cli: waiting for 3 phones to finish their download; Ctrl+C again to stop now"),
              std::string::npos)
        << run.err;
    const json result = json::parse(run.out, nullptr, false);
    ASSERT_TRUE(result.is_array()) << run.out;
    ASSERT_EQ(result.size(), 3u);
    for (const json& phone : result) {
      EXPECT_EQ(phone["outcome"], "failed") << phone.dump();
      EXPECT_EQ(phone["reason"], "interrupted") << phone.dump();
    }
    const json report = phones.stop_and_report();
    for (int i = 0; i < 3; ++i) {
      const json* phone = testing::report_phone(report, fleet_mac(i));
      ASSERT_TRUE(phone);
      ASSERT_TRUE(phone->contains("update")) << phone->dump();
      // After one signal each download completed (done true). After two, none did.
      EXPECT_EQ((*phone)["update"]["done"], !twice) << (*phone)["update"].dump();
      int orders = 0;
      for (const json& order : (*phone)["orders"]) orders += order.value("name", "") == "UPDATE" ? 1 : 0;
      // Exactly one UPDATE order per phone shows nothing was ordered after the first signal.
      EXPECT_EQ(orders, 1) << "no order after the signal";
    }
  }
}

// serve, stopped while a phone fetches its file, answers it to the last
// block and then ends with 0; standard error says why it waits, also under
// --quiet.
TEST_F(CliNet, ServeStoppedWhileAPhoneDownloadsAnswersItToTheEnd) {
  const std::string file = testing::read_file(dir_.file("gzf/T21.gzf"));
  const int size = static_cast<int>(file.size());
  testing::TestSocket phone("10.231.1.9", 10000);
  // Advanced by the size field of each reply, so a lost reply is requested again at the same addr.
  std::atomic<int> served{0};  // bytes the phone has received
  std::atomic<bool> signalled{false};
  std::atomic<bool> waiting{false};  // serve said it waits
  auto fetch = std::async(std::launch::async, [&] {
    int seq = 0;
    // Ends when the whole file has been received, or after 400 attempts so the test cannot loop
    // forever.
    for (int attempt = 0; attempt < 400 && served.load() < size; ++attempt) {
      if (served.load() >= 1024 && !waiting.load()) {
        std::this_thread::sleep_for(20ms);  // the rest once serve waits for it
        continue;
      }
      // Each request carries a new seq and asks for up to 1024 bytes at the first byte not yet
      // received.
      const std::string request = "[LDX-GZF]mac=0A1B2C000009;seq=" + std::to_string(++seq) +
                                  ";gzf=T21.gzf;addr=" + std::to_string(served.load()) + ";size=1024;";
      phone.send_to(request, "10.231.0.1", 40125);
      if (std::optional<testing::ReceivedDatagram> reply = phone.receive(200ms)) {
        const size_t at = reply->bytes.find("size=");
        if (at != std::string::npos) served += std::atoi(reply->bytes.c_str() + at + 5);
      }
    }
  });
  const ProgramRun run = testing::run_program_watched(
      {cli(), "--quiet", "serve", "--port", "40125", "--firmware", firmware()},
      [&](int pid, const std::string& err) {
        // SIGTERM is sent once, as soon as the phone holds its first block.
        if (!signalled.load() && served.load() >= 1024) {
          ::kill(pid, SIGTERM);
          signalled = true;
        }
        // waiting releases the paused fetch loop.
        if (err.find("waiting for 1 phone to finish its download") != std::string::npos) waiting = true;
      },
      90s);
  // Waits for the fetch to end before checking what it received.
  fetch.get();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(signalled.load());
  EXPECT_TRUE(waiting.load());
  EXPECT_EQ(served.load(), size) << "every block answered after the signal";
  // The waiting line is the whole of standard error even under --quiet.
  EXPECT_EQ(run.err, "durori-cli: waiting for 1 phone to finish its download; Ctrl+C again to stop now\n");
}

TEST_F(CliNet, BadInputAndAnUnusableSocketGiveTheirExitCodes) {
  // pinned.ini pins [Local] IP to 10.9.9.9. No card holds that address, so binding fails with exit
  // 3.
  testing::write_file(dir_.file("pinned.ini"), "[Local]\r\nIP=10.9.9.9\r\n");
  // Exit code 2 marks bad input. Exit code 3 marks a socket that cannot be bound.
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    const char* message;
  } cases[] = {
      {{"scan", "--bogus"}, 2, "The following argument was not expected: --bogus"},
      {{"--format", "xml", "scan"}, 2, "--format: xml not in {table,json,csv,jsonl}"},
      {{"--card", "eth9", "scan"}, 2, "no usable network card is called or holds 'eth9' (cards: dlab0 10.231.0.1)"},
      {{"reboot", "--mac", "0A1B;2C"}, 2, "the MAC '0A1B;2C' cannot be used"},
      {{"reboot"}, 2, "reboot needs --mac, --mac-file or --all"},
      {{"update"}, 2, "update needs --outdated, --mac or --mac-file"},
      {{"reboot", "--mac-file", "/nonexistent/macs"}, 2, "the MAC file /nonexistent/macs cannot be read"},
      {{"scan", "--seconds", "0"}, 2, "--seconds: must be between 1 and 86400 seconds (1 s to 1 day), not 0"},
      {{"update", "--outdated", "--verify-seconds", "86401"}, 2,
       "--verify-seconds: must be between 1 and 86400 seconds (1 s to 1 day), not 86401"},
      {{"update", "--outdated", "--stall-seconds", "0.5"}, 2,
       "--stall-seconds: must be between 1 and 86400 seconds (1 s to 1 day), not 0.5"},
      {{"serve", "--port", "40124", "--seconds", "100000"}, 2, "--seconds: must be between 1 and 86400 seconds"},
      {{"update", "--outdated", "--stall-seconds", "soon"}, 2, "--stall-seconds: 'soon' is not a number of seconds"},
      {{"serve", "--port", "40124", "--firmware", "/nonexistent/gzf", "--seconds", "1"}, 2,
       "the firmware folder /nonexistent/gzf/ does not exist; name the folder of the *.gzf files with --firmware"},
      // --port before the command name counts for serve too.
      {{"--port", "40124", "serve", "--firmware", "/nonexistent/gzf", "--seconds", "1"}, 2,
       "the firmware folder /nonexistent/gzf/ does not exist; name the folder of the *.gzf files with --firmware"},
      {{"serve", "--seconds", "1"}, 2, "serve needs --port"},
      {{"--port", "0", "serve", "--seconds", "1"}, 2, "serve needs --port"},
      {{"serve", "--port", "40124", "--firmware", dir_.dir(), "--seconds", "1"}, 2,
       "holds no valid firmware file (*.gzf); copy the files there or name their folder with --firmware"},
      {{"--ini", "/nonexistent.ini", "scan"}, 2, "/nonexistent.ini"},
      {{"--ini", dir_.file("pinned.ini"), "--quiet", "scan", "--seconds", "1"}, 3,
       "the UDP socket cannot be opened or bound (port 0): cannot assign the requested address; no card of this "
       "machine holds 10.9.9.9 ([Local] IP of --ini) (see durori-cli cards)"},
      {{"--port", "40125", "--quiet", "scan", "--seconds", "1"}, 3,
       "the UDP socket cannot be opened or bound (port 40125): address already in use; another program (a second "
       "durori-cli or the window) holds UDP port 40125: choose another with --port"},
  };
  // Holds UDP port 40125 through the whole loop, so the last case finds it in use.
  const testing::TestSocket holder("0.0.0.0", 40125);  // the port another program holds
  for (const Case& c : cases) {
    std::vector<std::string> args{cli()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run = run_program(args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.message << "\n" << run.err;
    // The message is matched as a substring, so a case can name only part of the line, such as the
    // ini path.
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Every failure must leave standard output empty and report only on standard error.
    EXPECT_EQ(run.out, "") << c.message;
  }
}

}  // namespace
}  // namespace durori
