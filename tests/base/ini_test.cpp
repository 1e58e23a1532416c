/*
 * Checks the INI reader and writer (ini_get_string, ini_get_int, ini_write_string, ini_parse)
 * first against cases recorded from the Win32 profile functions, read one JSON object per line
 * from JSONL files, then against cases of its own. Each recorded case writes its file bytes into a
 * fresh TempDir, converts its text fields to bytes with cp1252_bytes, calls the function and
 * compares with the recorded result. Write results are compared by parsed meaning through render,
 * since in-place edits keep a layout that differs from the recording's. The later tests pin exact
 * bytes, file-system effects, thread serialisation and a seeded random comparison against the
 * parsed model.
 */
#include "base/ini.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace durori {
namespace {

namespace fs = std::filesystem;
using durori::testing::cp1252_bytes;
using durori::testing::read_file;
using durori::testing::read_jsonl;
using durori::testing::TempDir;
using durori::testing::write_file;
using nlohmann::json;

// A JSON string field as the bytes the Win32 function saw; null stays absent.
std::optional<std::string> bytes_of(const json& field) {
  // The null check must come first: nlohmann's get<std::string> throws on a null value.
  if (field.is_null()) return std::nullopt;
  return cp1252_bytes(field.get<std::string>());
}

// An absent field becomes nullptr, so the function sees the same null arguments the recorded call
// passed, such as a null key that asks for the key list.
const char* c_str_or_null(const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; }

// What the caller of the Win32 function finds: the first `ret` bytes of the buffer.
std::string expected_result(const json& out) {
  // Bytes past the returned count are leftovers in the buffer, not part of the result: raw
  // "ab\0xyz" with ret 2 gives "ab".
  return cp1252_bytes(out["raw"].get<std::string>()).substr(0, out["ret"].get<size_t>());
}

// Parsed sections and keys, one line each, for readable diffs.
std::string render(const std::vector<IniSection>& model) {
  // Each section is a header line followed by its keys indented by two blanks, so a diff shows
  // which section gained or lost a key.
  std::string m;
  for (const IniSection& s : model) {
    m += "[" + s.name + "]\n";
    // A line without '=' is shown as "(no value)", so it never looks equal to a key whose value is
    // empty.
    for (const IniKey& k : s.keys) m += "  " + k.name + (k.value ? " = " + *k.value : " (no value)") + "\n";
  }
  return m;
}

// The meaning of an INI text.
std::string meaning(const std::string& text) { return render(ini_parse(text)); }

// Bytes as a C string literal, for failure messages.
std::string escaped(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    // The backslash is escaped too, so "\x5C" in the output always means a byte and never an
    // escape typed in the file.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      // Three escape characters and two hex digits plus the zero fit in eight bytes: byte 10
      // becomes "\x0A".
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string case_name(const ::testing::TestParamInfo<json>& info) {
  // Each case's "id" field becomes its test name, so the ids must differ within one JSONL file.
  return info.param["id"].get<std::string>();
}

// ---------------------------------------------------------------------------
// The recorded Win32 cases.

class RecordedRead : public ::testing::TestWithParam<json> {};

TEST_P(RecordedRead, MatchesWin32) {
  const json& c = GetParam();
  if (c.contains("path")) GTEST_SKIP() << "a bare name is looked up in the Windows folder there";
  TempDir dir;
  // The "file" field is dereferenced without a check: every read case must carry file bytes.
  write_file(dir.file("case.ini"), *bytes_of(c["file"]));
  auto section = bytes_of(c["section"]);
  auto key = bytes_of(c["key"]);
  auto def = bytes_of(c["default"]);
  // Section, key and default may each be null, and the size goes in as recorded, so cases with a
  // tiny buffer are replayed too.
  std::string got = ini_get_string(dir.file("case.ini"), c_str_or_null(section), c_str_or_null(key),
                                    c_str_or_null(def), c["size"].get<int>());
  // The case's "what" text is printed on a mismatch.
  EXPECT_EQ(got, expected_result(c["out"])) << c["what"];
}

INSTANTIATE_TEST_SUITE_P(Win32, RecordedRead, ::testing::ValuesIn(read_jsonl("win32/ini_read.jsonl")),
                         case_name);

class RecordedInt : public ::testing::TestWithParam<json> {};

TEST_P(RecordedInt, MatchesWin32) {
  const json& c = GetParam();
  TempDir dir;
  write_file(dir.file("case.ini"), *bytes_of(c["file"]));
  // Section and key are dereferenced, so integer cases always carry both; the expected value is
  // the recorded "ret_signed" number.
  EXPECT_EQ(ini_get_int(dir.file("case.ini"), bytes_of(c["section"])->c_str(),
                        bytes_of(c["key"])->c_str(), c["default"].get<int>()),
            c["out"]["ret_signed"].get<int>())
      << c["what"];
}

INSTANTIATE_TEST_SUITE_P(Win32, RecordedInt, ::testing::ValuesIn(read_jsonl("win32/ini_int.jsonl")),
                         case_name);

// The recording rewrote whole files; our writes edit in place, so the files
// are compared by meaning, and the reads in between by value.
class RecordedWrite : public ::testing::TestWithParam<json> {};

TEST_P(RecordedWrite, SameMeaningAsWin32) {
  const json& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("case.ini");
  // A case without "file" starts with no file, so writes that create a file are replayed as well.
  if (auto file = bytes_of(c["file"])) write_file(path, *file);
  // The recorded results are indexed in step with the operations: "out.ops" must hold one entry
  // per op.
  for (size_t i = 0; i < c["ops"].size(); ++i) {
    const json& op = c["ops"][i];
    const json& out = c["out"]["ops"][i];
    const std::string what = op["op"].get<std::string>();
    // "replace_file" swaps the file's bytes between operations, as another program would.
    if (what == "replace_file") {
      write_file(path, *bytes_of(op["file"]));
    } else if (what == "write") {
      auto section = bytes_of(op["section"]);
      auto key = bytes_of(op["key"]);
      auto value = bytes_of(op["value"]);
      // The recorded call returned a nonzero integer for success; here that is compared with the
      // bool result.
      EXPECT_EQ(ini_write_string(path, c_str_or_null(section), c_str_or_null(key), c_str_or_null(value)),
                out["ret"].get<int>() != 0)
          << "op " << i;
    } else {
      // Every op other than "replace_file" and "write" is a read.
      auto def = bytes_of(op["default"]);
      EXPECT_EQ(ini_get_string(path, bytes_of(op["section"])->c_str(), bytes_of(op["key"])->c_str(),
                               c_str_or_null(def), op["size"].get<int>()),
                expected_result(out))
          << "op " << i;
    }
  }
  // Existence is asserted first, so a file that should be gone stops the case before its text is
  // compared.
  ASSERT_EQ(durori::testing::file_exists(path), c["out"]["exists"].get<bool>());
  EXPECT_EQ(meaning(read_file(path)), meaning(*bytes_of(c["out"]["file"]))) << c["what"];
}

INSTANTIATE_TEST_SUITE_P(Win32, RecordedWrite, ::testing::ValuesIn(read_jsonl("win32/ini_write.jsonl")),
                         case_name);

// ---------------------------------------------------------------------------
// Our own reads beyond the recording.

TEST(IniRead, BomAndOddBytesAreHarmless) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  // The length 30 is given because the text holds zero bytes: built from the pointer alone, it
  // would end after "z=a".
  write_file(path, std::string("\xEF\xBB\xBF[A]\n\x1A k=v\x1A\nz=a\0b\n[B]\nn\0x=1\n", 30));
  // The BOM before the header and the 0x1A bytes around "k=v" are not part of the names or value:
  // k reads "v".
  EXPECT_EQ(ini_get_string(path, "A", "k", "d", 64), "v");
  EXPECT_EQ(ini_get_string(path, "A", "z", "d", 64), "a");  // a value ends at a zero byte
  // The pointer from c_str() ends at the zero byte, so the lookup is for "n" alone, and the
  // default 7 comes back.
  EXPECT_EQ(ini_get_int(path, "B", std::string("n\0x", 3).c_str(), 7), 7);
}

TEST(IniRead, OnlyTheFirstMatchingSectionIsSearched) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  write_file(path, "[D]\nk=first\n[Other]\n[d]\nk=third\nonly2=y\n");
  // Section names match case-insensitively and without surrounding blanks, yet "ONLY2", which lies
  // only in the second [d], is not found.
  EXPECT_EQ(ini_get_string(path, " d ", "ONLY2", "none", 64), "none");
  // Key names are trimmed and matched case-insensitively: " K\t" finds "k" in the first [D].
  EXPECT_EQ(ini_get_string(path, "d", " K\t", "none", 64), "first");
}

// Blanks around a section's name inside its brackets are ignored, like the
// blanks around key names.
TEST(IniRead, BlanksInsideTheBracketsAreNotPartOfTheSectionName) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  write_file(path, "[ Spaced ]\nk=inner\n[\tTabbed \t]\nk=tab\n[Plain]\nk=plain\n");
  const struct {
    const char* section;
    const char* value;
  } cases[] = {{"Spaced", "inner"}, {" spaced ", "inner"}, {"Tabbed", "tab"}, {"Plain", "plain"}, {" Spaced", "inner"}};
  for (const auto& c : cases) EXPECT_EQ(ini_get_string(path, c.section, "k", "d", 64), c.value) << c.section;
  // The key exists with the text "inner", so the integer read gives 0, not the default 7.
  EXPECT_EQ(ini_get_int(path, "spaced", "k", 7), 0);
  // Null section and key list the section names, trimmed and each ended by a zero byte: 7 + 7 + 6
  // = 20 bytes, with no extra zero after the list.
  EXPECT_EQ(ini_get_string(path, nullptr, nullptr, "", 64), std::string("Spaced\0Tabbed\0Plain\0", 20));
  // Index 0 is the part before the first header, so the spaced section is at index 1, stored under
  // its trimmed name.
  EXPECT_EQ(ini_parse(read_file(path)).at(1).name, "Spaced");
}

TEST(IniRead, KeyListCutBySize) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  write_file(path, "[K]\nalpha=1\nflag\nbeta=2\n");
  // "flag" has no '=' and is left out of the key list.
  EXPECT_EQ(ini_get_string(path, "K", nullptr, "d", 64), std::string("alpha\0beta\0", 11));
  // With size 7 only 5 bytes come back, "alpha" without its zero; with size 1 the list is empty.
  EXPECT_EQ(ini_get_string(path, "K", nullptr, "d", 7), "alpha");
  EXPECT_EQ(ini_get_string(path, "K", nullptr, "d", 1), "");
}

TEST(IniRead, IntegerForms) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  write_file(path, "[I]\nempty=\nneg=-5\nbig=4294967296\nupperhex=0X10\nbin=0b101\nsq='12'\n");
  // These pin how the recorded numbers are read: an overflowing "big" gives 0, "0X10" with an
  // upper-case X gives 0, "0b101" gives 5 and quoted '12' gives 12.
  EXPECT_EQ(ini_get_int(path, "I", "empty", 99), 0);  // the key exists: not the default
  EXPECT_EQ(ini_get_int(path, "I", "neg", 99), -5);
  EXPECT_EQ(ini_get_int(path, "I", "big", 99), 0);
  EXPECT_EQ(ini_get_int(path, "I", "upperhex", 99), 0);
  EXPECT_EQ(ini_get_int(path, "I", "bin", 99), 5);
  EXPECT_EQ(ini_get_int(path, "I", "sq", 99), 12);
  EXPECT_EQ(ini_get_int(dir.file("missing.ini"), "I", "neg", 99), 99);
}

TEST(IniRead, LargeFileReadOnlyUpToTheCap) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  // 17 << 20 puts 17 MiB of 'x' between [A] and [B].
  std::string text = "[A]\nk=1\n" + std::string(size_t{17} << 20, 'x') + "\n[B]\nk=2\n";
  write_file(path, text);
  EXPECT_EQ(ini_get_string(path, "A", "k", "d", 8), "1");
  // [B] lies beyond the read cap, so its key is not found and the default "d" comes back.
  EXPECT_EQ(ini_get_string(path, "B", "k", "d", 8), "d");
  EXPECT_FALSE(ini_write_string(path, "A", "k", "3"));  // never cut a file it cannot hold
  // The refused write leaves every byte, so the size stays the full length.
  EXPECT_EQ(read_file(path).size(), text.size());
}

// ---------------------------------------------------------------------------
// Exact bytes of in-place writes.

struct WriteCase {
  const char* name;
  std::optional<std::string> before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

// GoogleTest prints the case's name on failure instead of dumping the struct's bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class InPlaceWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(InPlaceWrite, ExactBytes) {
  const WriteCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("t.ini");
  // A case with no "before" text runs on a path where no file exists yet.
  if (c.before) write_file(path, *c.before);
  EXPECT_TRUE(ini_write_string(path, c.section, c.key, c.value));
  EXPECT_EQ(read_file(path), c.after);
}

// Replacing rewrites the whole line as key=value, keeping the file's spelling of the key; a new
// key goes after the section's last key, before blank lines, with the line end of the line before
// it, and gets CRLF when no line end exists to copy; a null value deletes the key, a null key
// deletes the section with its trailing blank line; the nameless section "" is written on top,
// after the BOM.
const WriteCase kWriteCases[] = {
    {"ReplaceKeepsLayoutAndComments", "; top\n[A]\n  Key = 1   \n; note\nj=2\n\n[B]\n", "A", "KEY", "5",
     "; top\n[A]\nKey=5\n; note\nj=2\n\n[B]\n"},
    {"ReplaceKeepsThatLinesEnd", "[A]\r\nk=old\nj=1\r\n", "a", "k", "new", "[A]\r\nk=new\nj=1\r\n"},
    {"FirstOfDuplicateSections", "[D]\nk=1\n[d]\nk=2\n", "d", "k", "3", "[D]\nk=3\n[d]\nk=2\n"},
    {"KeyWithoutEqualsGetsValue", "[A]\nflag\n", "A", "flag", "on", "[A]\nflag=on\n"},
    {"NewKeyBeforeBlankLines", "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n", "A", " n ", "v",
     "[A]\r\na=1\r\nn=v\r\n\r\n[B]\r\nb=1\r\n"},
    {"NewKeyAfterLastLineWithoutEnd", "[A]\nk=1", "A", "j", "2", "[A]\nk=1\nj=2\n"},
    {"NewKeyInEmptyLastSection", "[A]", "A", "k", "v", "[A]\r\nk=v\r\n"},
    {"NewSectionAtEndWithoutFinalNewline", "[A]\na=1", " N ", "k", "v", "[A]\na=1\n[N]\nk=v\n"},
    {"CrOnlyFile", "[M]\rk=v\r", "M", "k2", "x", "[M]\rk=v\rk2=x\r"},
    {"CrSeparatedTailStaysSeparated", "[A]\nx=1\r[S]\rk=2\r", "S", "n", "v", "[A]\nx=1\r[S]\rk=2\rn=v\r"},
    {"NamelessSectionGoesOnTop", "\xEF\xBB\xBF[A]\nk=1\n", "", "top", "1", "\xEF\xBB\xBFtop=1\n[A]\nk=1\n"},
    {"NewFile", std::nullopt, "Net", "ip", "1", "[Net]\r\nip=1\r\n"},
    {"LeadingBlanksOfValueDropped", "[A]\nk=1\n", "A", "k", " \t padded  ", "[A]\nk=padded  \n"},
    {"DeleteKey", "[A]\r\nk=1\r\nj=2\r\n", "A", "K", nullptr, "[A]\r\nj=2\r\n"},
    {"DeleteSection", "[A]\na=1\n\n[B]\nb=1\n\n[C]\nc=1\n", "b", nullptr, "x", "[A]\na=1\n\n[C]\nc=1\n"},
    {"SpacedSectionReplaceInPlace", "[ Spaced ]\nk=1\n[B]\n", "Spaced", "k", "2", "[ Spaced ]\nk=2\n[B]\n"},
    {"SpacedSectionGetsTheNewKey", "[ Spaced ]\r\nk=1\r\n\r\n[B]\r\n", "spaced", "j", "2",
     "[ Spaced ]\r\nk=1\r\nj=2\r\n\r\n[B]\r\n"},
    {"SpacedSectionDeleted", "[A]\na=1\n[\tSpaced ]\nk=1\n[B]\nb=1\n", "Spaced", nullptr, "x", "[A]\na=1\n[B]\nb=1\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, InPlaceWrite, ::testing::ValuesIn(kWriteCases),
                         [](const ::testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

TEST(IniWrite, SameValueLeavesTheFileUntouched) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  write_file(path, "[A]\nk =  v \n");
  // Setting the time a day back makes any rewrite move it visibly.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(24));
  // The time is read back after setting, because the file system may round the value set.
  const auto old_time = fs::last_write_time(path);  // as the file system keeps it
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // "v" equals the stored value once the blanks around "  v " are dropped, so nothing is written.
  EXPECT_TRUE(ini_write_string(path, "a", "K", "v"));
  // Deleting a key that is not there is also a success that writes nothing.
  EXPECT_TRUE(ini_write_string(path, "A", "missing", nullptr));
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(read_file(path), "[A]\nk =  v \n");
  EXPECT_EQ(fs::last_write_time(path), old_time);
#ifndef _WIN32  // Windows gives no inode numbers: the time above tells alone there
  // An unchanged inode shows the file was not replaced by a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
#endif
}

TEST(IniWrite, RefusesNamesThatCannotBeRead) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  // A null section is refused, and so is a key made only of blanks; neither creates the file.
  EXPECT_FALSE(ini_write_string(path, nullptr, "k", "v"));
  EXPECT_FALSE(ini_write_string(path, "A", "  ", "v"));
  EXPECT_FALSE(durori::testing::file_exists(path));
}

TEST(IniWrite, SymlinkStaysALinkAndKeepsMode) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX symbolic links and permission bits; Windows keeps rights in access lists";
#endif
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  const std::string target = dir.file("real/t.ini");
  write_file(target, "[A]\nk=1\n");
  // Mode 0640, checked after the write to show the permission bits survive.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/t.ini", dir.path() / "link.ini");
  EXPECT_TRUE(ini_write_string(dir.file("link.ini"), "A", "k", "2"));
  // Writing through the link keeps the link and changes the target it points to.
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.ini"));
  EXPECT_EQ(read_file(target), "[A]\nk=2\n");
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the target remains in its folder, so no temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), fs::directory_iterator()), 1);
}

#ifdef _WIN32
// Windows: a file with the read-only attribute is refused and keeps its text.
// (A read-only folder is a matter of access lists there, which the test
// account under Wine cannot be bound by.)
TEST(IniWrite, ReadOnlyFileStaysUntouched) {
  TempDir dir;
  const fs::path locked = dir.path() / "locked.ini";
  write_file(locked, "[A]\r\nk=1\r\n");
  // Taking every write bit away sets the read-only attribute on Windows.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(ini_write_string(locked.string(), "A", "k", "2"));
  EXPECT_EQ(read_file(locked), "[A]\r\nk=1\r\n");
  fs::permissions(locked, fs::perms::owner_all);
}
#else
// The checks of a read-only folder, run by a process that permission bits
// bind. Returns the first failure, or an empty text.
std::string check_read_only_folder(const fs::path& folder) {
  const std::string existing = (folder / "t.ini").string();
  const std::string locked = (folder / "locked.ini").string();
  // No temporary file can be made: the writable file is rewritten in place.
  if (!ini_write_string(existing, "A", "k", "22")) return "in-place write failed";
  if (read_file(existing) != "[A]\r\nk=22\r\n") return "in-place write gave " + read_file(existing);
  if (!ini_write_string(existing, "A", "k", "3")) return "second in-place write failed";
  if (read_file(existing) != "[A]\r\nk=3\r\n") return "second in-place write gave " + read_file(existing);
  // A read-only file and a new file fail and leave everything as it was.
  if (ini_write_string(locked, "A", "k", "2")) return "a read-only file reported written";
  if (read_file(locked) != "[A]\r\nk=1\r\n") return "a read-only file changed";
  // A new file needs a new folder entry, which the r-x folder does not allow.
  if (ini_write_string((folder / "new.ini").string(), "A", "k", "2")) return "a new file reported written";
  if (durori::testing::file_exists(folder / "new.ini")) return "a new file appeared";
  return {};
}

TEST(IniWrite, ReadOnlyFolderAndFile) {
  TempDir dir;
  const fs::path folder = dir.path() / "ro";
  fs::create_directory(folder);
  write_file(folder / "t.ini", "[A]\r\nk=1\r\n");
  write_file(folder / "locked.ini", "[A]\r\nk=1\r\n");
  // A process other than root is bound by permission bits, so the checks run here directly.
  if (::geteuid() != 0) {
    fs::permissions(folder / "locked.ini", fs::perms::owner_read);
    // r-x on the folder: its entries can be read and written, but none can be added.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(check_read_only_folder(folder), "");
    fs::permissions(folder, fs::perms::owner_all);
    return;
  }
  // Root is not bound by permission bits: the checks run in a child process
  // that gives up root for an ordinary user, who owns the files.
  const uid_t nobody = 65534;
  // The child, no longer root, needs others' execute bit to reach "ro" inside the test folder.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  for (const char* name : {"ro", "ro/t.ini", "ro/locked.ini"}) {
    // The files belong to the ordinary user, so the owner bits are the ones that bind the child.
    ASSERT_EQ(::chown((dir.path() / name).c_str(), nobody, nobody), 0) << name;
  }
  fs::permissions(folder / "locked.ini", fs::perms::owner_read);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  int pipe_fds[2];
  // The pipe carries the child's failure text back to the parent.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group is dropped before the user: once root is given up, setgid would no longer be
    // allowed.
    std::string failure = ::setgid(nobody) == 0 && ::setuid(nobody) == 0 ? check_read_only_folder(folder)
                                                                          : "cannot become an ordinary user";
    // The write's result is not used; the exit code below also reports a failure.
    if (::write(pipe_fds[1], failure.data(), failure.size()) < 0) {
    }
    ::_exit(failure.empty() ? 0 : 1);
  }
  ::close(pipe_fds[1]);
  std::string failure;
  char buf[256];
  // Reading ends at end of file, which comes only because the parent closed its own write end
  // first.
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) failure.append(buf, static_cast<size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(failure, "");
  // The child must have exited normally with 0, so a crash or a failed user switch fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fs::permissions(folder, fs::perms::owner_all);
}
#endif

// Writes from several threads are serialised: no update is lost.
TEST(IniWrite, ConcurrentWritersLoseNothing) {
  TempDir dir;
  const std::string path = dir.file("t.ini");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads write ten distinct keys each, 40 in all, into the same section of one file.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        ini_write_string(path, "S", key.c_str(), "v");
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto sections = ini_parse(read_file(path));
  // Two sections: the empty part before the first header, and [S] holding all 40 keys.
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1].keys.size(), 40u);
}

// ---------------------------------------------------------------------------
// Random files: reads never overrun, and a write changes exactly the meaning
// it should (checked against the parsed model).

std::string random_ini(std::mt19937& rng) {
  // The pieces include zero bytes, 0x1A, the BOM, lone CR and LF, and quotes, so the files mix
  // every line end and odd byte.
  static const std::vector<std::string> pieces = {
      "[", "]", "=", "\r", "\n", "\r\n", " ", "\t", ";", "\"", "'", std::string(1, '\0'), "\x1A",
      "S", "s", "K", "k", "x", "val", "[S]", "[s]\n", "K=", "k=1\n", "\xEF\xBB\xBF", "0x1f", "-"};
  std::string text;
  // From 0 to 40 pieces, so an empty file occurs too.
  int n = std::uniform_int_distribution<int>(0, 40)(rng);
  for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<size_t>(0, pieces.size() - 1)(rng)];
  return text;
}

// Mirrors the expected write on the parsed model: only the first section whose name matches
// case-insensitively is touched, its first matching key gets the value, otherwise the key is
// appended to that section, and with no such section a new one is appended.
std::vector<IniSection> with_key_set(std::vector<IniSection> model, const std::string& section,
                                     const std::string& key, const std::string& value) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (IniSection& s : model) {
    if (lower(s.name) != lower(section)) continue;
    for (IniKey& k : s.keys) {
      if (lower(k.name) == lower(key)) {
        k.value = value;
        return model;
      }
    }
    s.keys.push_back({key, value});
    return model;
  }
  model.push_back({section, {{key, value}}});
  return model;
}

TEST(IniRandomFiles, ReadsStayInBoundsAndWritesMatchTheModel) {
  // The fixed seed makes each run test the same 200 files.
  std::mt19937 rng(1234);
  TempDir dir;
  const std::string path = dir.file("r.ini");
  for (int round = 0; round < 200; ++round) {
    const std::string text = random_ini(rng);
    write_file(path, text);
    for (int size : {0, 1, 2, 3, 8, 64}) {
      // Each result leaves room for a terminating zero: at most size - 1 bytes, and none for size
      // 0.
      EXPECT_LE(ini_get_string(path, "S", "K", "dflt", size).size(), size > 0 ? size_t(size - 1) : 0u);
      EXPECT_LE(ini_get_string(path, "S", nullptr, "dflt", size).size(), size > 0 ? size_t(size - 1) : 0u);
      EXPECT_LE(ini_get_string(path, nullptr, nullptr, "dflt", size).size(), size > 0 ? size_t(size - 1) : 0u);
    }
    // The integer read only has to return without running out of bounds; its value is not checked.
    ini_get_int(path, "s", "k", 0);

    // Every third round writes into the nameless section "".
    const std::string section = round % 3 == 0 ? "" : "S";
    const auto expected = with_key_set(ini_parse(text), section, "K", "new");
    ASSERT_TRUE(ini_write_string(path, section.c_str(), "K", "new"));
    // On a mismatch the random file is printed as escaped bytes, so the case can be replayed.
    ASSERT_EQ(render(ini_parse(read_file(path))), render(expected)) << "file: " << escaped(text);
    // The value reads back through the lower-case key name as well.
    EXPECT_EQ(ini_get_string(path, section.c_str(), "k", "d", 64), "new");
  }
}

}  // namespace
}  // namespace durori
