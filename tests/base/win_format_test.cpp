/*
 * Checks that win_format and win_wvsprintf give the same text and count for every case recorded in
 * win32/wsprintf.jsonl, each writing into a buffer of kWvsprintfBufferSize bytes. RecordedRun runs
 * one format through both formatters. kRecordedCalls maps each recorded id to a lambda that passes
 * the arguments in the C types the formatter reads from its variable arguments. Further tests cut
 * output at small capacities and check that the bytes past the capacity stay unwritten. Others pin
 * wvsprintf's return of 1024 for a full buffer and show that '#' changes only hex conversions.
 */
#include "base/win_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "test_support.h"

namespace durori {
namespace {

using nlohmann::json;

// Packs the trailing arguments into a va_list so win_wvsprintf, which takes a va_list, can be
// called with plain arguments. The array reference means only a buffer of exactly
// kWvsprintfBufferSize bytes compiles here.
int wvsprintf_with(char (&buf)[kWvsprintfBufferSize], const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const int ret = win_wvsprintf(buf, fmt, args);
  va_end(args);
  return ret;
}

// Runs one recorded format through wvsprintf and through win_format with a
// buffer of the same size.
struct RecordedRun {
  // wv_text and wv_ret come from win_wvsprintf, and text and length come from win_format. Each
  // call overwrites all four.
  std::string wv_text;
  int wv_ret = 0;
  std::string text;
  int length = 0;

  // Args are passed by value into both formatters, so each recorded case must supply the exact C
  // type its conversion reads, such as 5000000000LL for %I64d.
  template <typename... Args>
  void operator()(const char* fmt, Args... args) {
    // Both buffers are read back as C strings, so each formatter must leave a terminating zero in
    // its buffer.
    char wv_buf[kWvsprintfBufferSize];
    wv_ret = wvsprintf_with(wv_buf, fmt, args...);
    wv_text = wv_buf;
    char buf[kWvsprintfBufferSize];
    // The capacity given equals wvsprintf's fixed buffer, so both cut at the same point and the
    // capped cases must still agree.
    length = win_format(buf, sizeof(buf), fmt, args...);
    text = buf;
  }
};

// Each recorded case with its arguments in the C types the formatter takes.
#define WIN_CASE(id, ...) \
  { id, [](RecordedRun& run, const char* fmt, const json& args) { run(fmt __VA_OPT__(, ) __VA_ARGS__); } }

// Only the two f_cap_ cases take their argument from the record's args. The c_str() pointer stays
// valid because the json it points into outlives the call. f_trailing_percent passes no argument,
// and __VA_OPT__ drops the comma before it.
const std::map<std::string, std::function<void(RecordedRun&, const char*, const json&)>> kRecordedCalls = {
    WIN_CASE("f_s", "abc"),
    WIN_CASE("f_s_left", "abc"),
    WIN_CASE("f_s_width_prec", "abcdef"),
    WIN_CASE("f_s_null", static_cast<const char*>(nullptr)),
    WIN_CASE("f_ws", L"wide"),
    WIN_CASE("f_c", 65),
    WIN_CASE("f_d", -123),
    WIN_CASE("f_u_neg", -1),
    WIN_CASE("f_xX", 48879u, 48879u),
    WIN_CASE("f_hash_x_zero", 0u),
    WIN_CASE("f_lu_ld", 4000000000L, -7L),
    WIN_CASE("f_width_d", 42, 42),
    WIN_CASE("f_zero_neg", -42),
    WIN_CASE("f_zero_minus_order", 42),
    WIN_CASE("f_prec_d", 7),
    WIN_CASE("f_0_2u", 5u),
    WIN_CASE("f_width_prec_neg", -7),
    WIN_CASE("f_plus", 5),
    WIN_CASE("f_star", 5, 42),
    WIN_CASE("f_unknown_f", 7),
    WIN_CASE("f_trailing_percent"),
    WIN_CASE("f_I64d", 5000000000LL),
    WIN_CASE("f_p", reinterpret_cast<void*>(static_cast<std::uintptr_t>(11259375))),
    WIN_CASE("f_cap_1022", args[0].get_ref<const std::string&>().c_str()),
    WIN_CASE("f_cap_1024", args[0].get_ref<const std::string&>().c_str()),
    WIN_CASE("f_cap_padding", 1),
};

TEST(WinFormat, ReproducesEveryRecordedCase) {
  // ASSERT_FALSE stops the test if the recording is missing or empty, so the test cannot pass by
  // checking nothing.
  const auto cases = testing::read_jsonl("win32/wsprintf.jsonl");
  ASSERT_FALSE(cases.empty());
  for (const json& c : cases) {
    const std::string id = c["id"];
    SCOPED_TRACE(id);
    const auto call = kRecordedCalls.find(id);
    // A recorded case without a written call fails rather than being skipped, so the table and the
    // recording have to be kept in step.
    ASSERT_NE(call, kRecordedCalls.end()) << "no call written for this recorded case";
    const std::string fmt = c["fmt"];
    // The recorded text is turned into CP1252 bytes, the single-byte form both narrow formatters
    // are compared in.
    const std::string expected = testing::cp1252_bytes(c["out"]["str"]);
    RecordedRun run;
    call->second(run, fmt.c_str(), c["args"]);
    EXPECT_EQ(run.wv_text, expected);
    EXPECT_EQ(run.wv_ret, c["out"]["ret"].get<int>());
    EXPECT_EQ(run.text, expected);
    // length counts the bytes written without the terminating zero, so it equals the expected
    // text's size even when the text was cut.
    EXPECT_EQ(run.length, static_cast<int>(expected.size()));
  }
}

// Formats into a buffer of cap bytes followed by guard bytes that must survive.
struct GuardedCase {
  const char* name;
  // The capacity handed to format, terminating zero included. A cap of 1 leaves room only for the
  // zero.
  size_t cap;
  std::function<int(char*, size_t)> format;
  // Must equal the buffer's contents up to the zero, and its length must equal format's return.
  const char* expected;
};

TEST(WinFormat, CutsAtSmallCapacitiesWithoutOverrun) {
  // The cases show what gives way when output is cut. "[%8d]" with cap 6 has room for 5 characters
  // and gives "[  42": the padding shrinks before any digit is dropped. "%#06x" of 255 would be
  // "0x00ff", and with cap 6 it keeps "0x000".
  const GuardedCase cases[] = {
      {"cap 1 keeps only the zero", 1, [](char* b, size_t n) { return win_format(b, n, "[%s]", "abc"); }, ""},
      {"cap 1 with a wide number", 1, [](char* b, size_t n) { return win_format(b, n, "%2000d", 1); }, ""},
      {"padding yields to the digits", 6, [](char* b, size_t n) { return win_format(b, n, "[%8d]", 42); },
       "[  42"},
      {"zero padding yields to the digits", 6, [](char* b, size_t n) { return win_format(b, n, "[%08d]", -42); },
       "[-042"},
      {"number cut after its sign", 3, [](char* b, size_t n) { return win_format(b, n, "[%d]", -4321); }, "[-"},
      {"left padding cut", 5, [](char* b, size_t n) { return win_format(b, n, "%-8d|", 7); }, "7   "},
      {"string cut", 5, [](char* b, size_t n) { return win_format(b, n, "ab%s", "cdefgh"); }, "abcd"},
      {"hex prefix at the very end", 3, [](char* b, size_t n) { return win_format(b, n, "%#x", 255u); }, "0x"},
      {"hex prefix, zeros and digits cut", 6, [](char* b, size_t n) { return win_format(b, n, "%#06x", 255u); },
       "0x000"},
      {"wide string cut", 4, [](char* b, size_t n) { return win_format(b, n, "%ls", L"wide"); }, "wid"},
      {"pointer cut", 5, [](char* b, size_t n) { return win_format(b, n, "%p", static_cast<void*>(nullptr)); },
       "0000"},
  };
  // The sixteen bytes just past each cap must still hold the fill value afterwards.
  constexpr size_t kGuard = 16;
  for (const GuardedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every cap here is at most 6, so cap plus kGuard stays inside these 80 bytes.
    char storage[64 + kGuard];
    std::memset(storage, 0x5A, sizeof(storage));
    // The return value is what fitted, not the full length. "[%d]" of -4321 with cap 3 returns 2
    // for "[-".
    const int n = c.format(storage, c.cap);
    EXPECT_EQ(std::string(storage), c.expected);
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    // Any write past the cap shows up as a changed 0x5A byte, and the message gives that byte's
    // offset.
    for (size_t i = c.cap; i < c.cap + kGuard; ++i) EXPECT_EQ(storage[i], 0x5A) << "byte " << i << " overwritten";
  }
}

// win_wvsprintf returns 1024 whenever the text fills its 1024-byte buffer, instead of the 1023
// characters it kept.
TEST(WinFormat, WvsprintfReportsAFullBufferAs1024) {
  char buf[kWvsprintfBufferSize];
  const std::string exactly_full(1023, 'e');
  EXPECT_EQ(wvsprintf_with(buf, "%s", exactly_full.c_str()), 1024);
  EXPECT_EQ(std::strlen(buf), 1023u);
  // 1022 characters plus "!" also come to 1023 and so return 1024. The same string without "!"
  // returns its true length of 1022.
  const std::string one_short(1022, 'e');
  EXPECT_EQ(wvsprintf_with(buf, "%s!", one_short.c_str()), 1024);
  EXPECT_EQ(wvsprintf_with(buf, "%s", one_short.c_str()), 1022);
}

// '#' leaves %d and %u unchanged and adds the "0X" prefix to %X. That gives the 10 characters of
// "[5|6|0XFF]".
TEST(WinFormat, HashChangesOnlyHexConversions) {
  char buf[32];
  EXPECT_EQ(win_format(buf, sizeof(buf), "[%#d|%#u|%#X]", 5, 6u, 255u), 10);
  EXPECT_STREQ(buf, "[5|6|0XFF]");
}

}  // namespace
}  // namespace durori
