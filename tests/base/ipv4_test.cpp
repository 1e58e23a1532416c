/*
 * Checks inet_addr_win against recorded Winsock results read from a JSONL file and against a fixed
 * table of text forms. Each result is compared as hex text of its network-order bytes. It also
 * checks that format_addr_text writes the dotted address and then the port, returns the number of
 * characters written, and stops at the buffer's end, and that addr_to_text gives the dotted form
 * without a port.
 */
#include "base/ipv4.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace durori {
namespace {

using nlohmann::json;

// Network-order address as 8 hex digits, first byte of the text first.
std::string hex_of(uint32_t addr_network_order) {
  unsigned char b[4];
  std::memcpy(b, &addr_network_order, 4);
  char text[9];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return text;
}

class RecordedInetAddr : public ::testing::TestWithParam<json> {};

TEST_P(RecordedInetAddr, MatchesWinsock) {
  const json& c = GetParam();
  // A recorded case carries its input under "in", or under "s" when "in" is absent; "what" labels
  // a failure.
  const std::string text = c.contains("in") ? c["in"].get<std::string>() : c["s"].get<std::string>();
  EXPECT_EQ(hex_of(inet_addr_win(text.c_str())), c["out"]["hex"].get<std::string>()) << c["what"];
}

INSTANTIATE_TEST_SUITE_P(Win32, RecordedInetAddr,
                         ::testing::ValuesIn(durori::testing::read_jsonl("win32/inet_addr.jsonl")),
                         [](const ::testing::TestParamInfo<json>& info) {
                           // The record's "id" becomes the test name, so gtest needs each id to be
                           // unique and made only of letters, digits and underscores.
                           return info.param["id"].get<std::string>();
                         });

struct AddrCase {
  const char* text;
  const char* hex;
};

class InetAddrForms : public ::testing::TestWithParam<AddrCase> {};

TEST_P(InetAddrForms, Reads) {
  const char* text = GetParam().text;
  EXPECT_EQ(hex_of(inet_addr_win(text)), GetParam().hex) << (text ? text : "(null)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InetAddrForms,
    ::testing::Values(AddrCase{nullptr, "ffffffff"}, AddrCase{"", "ffffffff"},
                      AddrCase{"0", "00000000"}, AddrCase{"192.168.1.20 junk", "c0a80114"},
                      AddrCase{"10.0.0.1\t", "0a000001"}, AddrCase{"0300.0250.01.024", "c0a80114"},
                      AddrCase{"0XC0.0xa8.1.20", "c0a80114"}, AddrCase{"10.65535", "0a00ffff"},
                      AddrCase{"10.16777216", "ffffffff"}, AddrCase{"1.2.65536", "ffffffff"},
                      AddrCase{"1.2.3.", "01020300"}, AddrCase{"0x", "00000000"},
                      AddrCase{"4294967295", "ffffffff"}, AddrCase{"-1", "ffffffff"},
                      AddrCase{"1.2.3.4x", "ffffffff"}));

TEST(FormatAddrText, AddressBytesInNetworkOrderThenPort) {
  char buf[22];
  const uint32_t addr = inet_addr_win("192.168.1.20");
  EXPECT_EQ(format_addr_text(buf, sizeof buf, addr, 10000), 18);
  EXPECT_STREQ(buf, "192.168.1.20:10000");
  EXPECT_EQ(format_addr_text(buf, sizeof buf, 0xFFFFFFFF, 65535), 21);
  EXPECT_STREQ(buf, "255.255.255.255:65535");
  EXPECT_EQ(format_addr_text(buf, sizeof buf, 0, 0), 9);
  EXPECT_STREQ(buf, "0.0.0.0:0");
}

TEST(FormatAddrText, CutToTheBufferNeverBeyond) {
  char buf[12];
  std::memset(buf, '#', sizeof buf);
  // Only 8 bytes are offered, so 7 characters and a terminator fit; buf[8] keeping its '#' shows
  // nothing was written past them, even with the most negative port.
  EXPECT_EQ(format_addr_text(buf, 8, 0xFFFFFFFF, -2147483647 - 1), 7);
  EXPECT_STREQ(buf, "255.255");
  EXPECT_EQ(buf[8], '#');
}

TEST(AddrToText, DottedWithoutPort) {
  EXPECT_EQ(addr_to_text(inet_addr_win("10.0.0.7")), "10.0.0.7");
  EXPECT_EQ(addr_to_text(0), "0.0.0.0");
}

}  // namespace
}  // namespace durori
