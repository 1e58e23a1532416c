#include "base/ini.h"

#include "platform/files.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace durori {
namespace {

constexpr size_t kMaxFileBytes = size_t{16} << 20;
constexpr size_t kNoLine = SIZE_MAX;
constexpr int kIntBufferSize = 30;  // the buffer GetPrivateProfileIntA reads into

// The one lock of the module: every file access of the process goes through it.
std::mutex& ini_lock() {
  static std::mutex lock;
  return lock;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1A';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The text as a C caller sees it: up to the first zero byte.
std::string_view until_nul(std::string_view s) {
  size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Line model of a file: every line with its byte range, so that a write can
// change one line and keep all other bytes.

enum class LineKind { kBlank, kSection, kKey };

struct Line {
  size_t begin = 0;  // first byte of the line
  size_t end = 0;    // one past its terminator (LF or CR), or the end of the text
  LineKind kind = LineKind::kBlank;
  std::string_view name;   // section or key name
  bool has_value = false;  // key line with '='
  std::string_view value;  // trimmed value text
};

struct Section {
  std::string_view name;
  size_t header = kNoLine;  // header line; kNoLine for the leading nameless section
  size_t first = 0;         // first line after the header
  size_t end = 0;           // one past its last line
};

struct Layout {
  std::string_view text;
  size_t body = 0;  // first byte after a UTF-8 byte order mark
  std::vector<Line> lines;
  std::vector<Section> sections;  // sections[0] is the leading nameless one
};

void classify(Line& line, std::string_view content) {
  if (content.empty()) return;
  if (content.front() == '[') {
    size_t close = content.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      line.kind = LineKind::kSection;
      line.name = trim(content.substr(1, close - 1));  // "[ Spaced ]" is the section "Spaced"
      return;
    }
  }
  line.kind = LineKind::kKey;
  size_t eq = content.find('=');
  if (eq == std::string_view::npos) {
    line.name = content;
    return;
  }
  line.name = trim(content.substr(0, eq));
  line.has_value = true;
  line.value = trim(content.substr(eq + 1));
}

Layout parse_layout(std::string_view text) {
  Layout layout;
  layout.text = text;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") layout.body = 3;
  layout.sections.push_back(Section{{}, kNoLine, 0, 0});

  // Lines end at LF; once no LF is left, they end at CR (old Mac files).
  bool lf_left = true;
  size_t pos = layout.body;
  while (pos < text.size()) {
    size_t stop = std::string_view::npos;
    if (lf_left) {
      stop = text.find('\n', pos);
      if (stop == std::string_view::npos) lf_left = false;
    }
    if (!lf_left) stop = text.find('\r', pos);
    size_t next = stop == std::string_view::npos ? text.size() : stop + 1;

    Line line;
    line.begin = pos;
    line.end = next;
    classify(line, trim(text.substr(pos, next - pos)));
    if (line.kind == LineKind::kSection) {
      layout.sections.back().end = layout.lines.size();
      layout.sections.push_back(
          Section{line.name, layout.lines.size(), layout.lines.size() + 1, 0});
    }
    layout.lines.push_back(line);
    pos = next;
  }
  layout.sections.back().end = layout.lines.size();
  return layout;
}

const Section* find_section(const Layout& layout, std::string_view name) {
  name = trim(name);
  for (const Section& s : layout.sections) {
    if (same_name(s.name, name)) return &s;
  }
  return nullptr;
}

// Index of the first key line named `key` in the section, or kNoLine.
size_t find_key_line(const Layout& layout, const Section& section, std::string_view key) {
  key = trim(key);
  if (key.empty()) return kNoLine;
  for (size_t i = section.first; i < section.end; ++i) {
    const Line& line = layout.lines[i];
    if (line.kind == LineKind::kKey && same_name(line.name, key)) return i;
  }
  return kNoLine;
}

const Line* find_key(const Layout& layout, const char* section, const char* key) {
  if (!section || !key) return nullptr;
  const Section* s = find_section(layout, section);
  if (!s) return nullptr;
  size_t i = find_key_line(layout, *s, key);
  return i == kNoLine ? nullptr : &layout.lines[i];
}

// The line end a line carries: "\r\n", "\n", "\r", or "" for a last line without one.
std::string_view line_end_of(const Layout& layout, const Line& line) {
  if (line.end == line.begin) return {};
  char last = layout.text[line.end - 1];
  if (last == '\n') {
    bool crlf = line.end - line.begin >= 2 && layout.text[line.end - 2] == '\r';
    return crlf ? "\r\n" : "\n";
  }
  return last == '\r' ? "\r" : "";
}

// The line end for a line inserted at byte `at`: that of the file's first
// line (CR LF when it has none), except in the CR-separated tail of a file
// whose last LF lies before `at`: an LF there would join the lines before it
// into one, so CR is used.
std::string line_end_at(const Layout& layout, size_t at) {
  std::string_view text = layout.text;
  if (text.find('\n', at) == std::string_view::npos) {
    size_t last_lf = text.rfind('\n', at == 0 ? 0 : at - 1);
    size_t tail = last_lf == std::string_view::npos ? layout.body : last_lf + 1;
    if (tail < at && text.substr(tail, at - tail).find('\r') != std::string_view::npos) return "\r";
  }
  if (!layout.lines.empty()) {
    std::string_view eol = line_end_of(layout, layout.lines.front());
    if (!eol.empty()) return std::string(eol);
  }
  return "\r\n";
}

// ---------------------------------------------------------------------------
// Reading values the way the profile functions hand them out.

// PROFILE_CopyEntry: a value quoted with the same quote at both ends loses
// its quotes; at most size-1 characters. When the buffer cuts a quoted value
// that still reaches the closing quote's position, the last character kept
// is dropped instead of the quote (the Win32 quirk, kept on purpose).
std::string copy_entry(std::string_view value, int size) {
  if (size <= 0) return {};
  value = until_nul(value);
  bool quoted = false;
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    quoted = true;
    value.remove_prefix(1);
  }
  std::string out(value.substr(0, static_cast<size_t>(size - 1)));
  if (quoted && static_cast<size_t>(size) >= value.size() && !out.empty()) out.pop_back();
  return out;
}

// The default loses its trailing spaces (not tabs), but never its first character.
std::string_view strip_default(const char* default_value) {
  std::string_view d = default_value ? default_value : "";
  while (d.size() > 1 && d.back() == ' ') d.remove_suffix(1);
  return d;
}

std::string list_section_names(const Layout& layout, int size) {
  if (size <= 1) return {};
  std::string out;
  size_t room = static_cast<size_t>(size - 1);
  for (size_t i = 1; i < layout.sections.size(); ++i) {
    std::string_view name = until_nul(layout.sections[i].name);
    if (name.empty()) continue;
    if (name.size() + 1 >= room) {
      out.append(name.substr(0, room - 1));
      return out;  // cut: size-2 characters
    }
    out.append(name);
    out.push_back('\0');
    room -= name.size() + 1;
  }
  return out;
}

std::string list_key_names(const Layout& layout, const Section& section, int size) {
  if (size <= 1) return {};
  std::string out;
  int left = size;
  for (size_t i = section.first; i < section.end; ++i) {
    if (left <= 2) break;
    const Line& line = layout.lines[i];
    if (line.kind != LineKind::kKey || !line.has_value) continue;
    std::string_view name = until_nul(line.name);
    if (name.empty() || name.front() == ';') continue;
    name = name.substr(0, static_cast<size_t>(left - 2));
    out.append(name);
    out.push_back('\0');
    left -= static_cast<int>(name.size()) + 1;
    if (left < 2) break;
  }
  if (left <= 1) out.resize(static_cast<size_t>(size - 2));
  return out;
}

// RtlUnicodeStringToInteger with base 0.
int text_to_int(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  uint32_t base = 10;
  if (s.size() - i >= 2 && s[i] == '0') {
    if (s[i + 1] == 'b') base = 2;
    if (s[i + 1] == 'o') base = 8;
    if (s[i + 1] == 'x') base = 16;
    if (base != 10) i += 2;
  }
  uint32_t total = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    uint32_t digit = 99;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'Z') digit = static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'z') digit = static_cast<uint32_t>(c - 'a' + 10);
    if (digit >= base) break;
    total = total * base + digit;
  }
  if (minus) total = 0u - total;
  return static_cast<int>(total);
}

// ---------------------------------------------------------------------------
// File access.

// The file's text for a read: a file that cannot be read reads as empty.
std::string text_for_reading(const std::string& path) {
  std::string text;
  if (read_whole_file(path, kMaxFileBytes, text, nullptr) != File::Status::Open) text.clear();
  return text;
}

// ---------------------------------------------------------------------------
// Edits of the text.

std::string key_line_text(std::string_view name, std::string_view value) {
  std::string s(name);
  s.push_back('=');
  s.append(value);
  return s;
}

// Inserts a new line after the last non-blank line of the section (after its
// header when it has none).
std::string insert_into_section(const Layout& layout, const Section& section,
                                std::string_view new_line) {
  size_t after = section.header;
  for (size_t i = section.first; i < section.end; ++i) {
    if (layout.lines[i].kind != LineKind::kBlank) after = i;
  }
  std::string text(layout.text);
  size_t at = after == kNoLine ? layout.body : layout.lines[after].end;
  const std::string eol = line_end_at(layout, at);
  std::string insert;
  if (after != kNoLine && line_end_of(layout, layout.lines[after]).empty()) insert = eol;
  insert.append(new_line);
  insert.append(eol);
  text.insert(at, insert);
  return text;
}

std::string append_section(const Layout& layout, std::string_view section,
                           std::string_view new_line) {
  const std::string eol = line_end_at(layout, layout.text.size());
  std::string text(layout.text);
  if (text.size() > layout.body && text.back() != '\n' && text.back() != '\r') text.append(eol);
  text.push_back('[');
  text.append(section);
  text.push_back(']');
  text.append(eol);
  text.append(new_line);
  text.append(eol);
  return text;
}

std::string erase_lines(const Layout& layout, size_t first, size_t end) {
  std::string text(layout.text);
  if (first >= end) return text;
  size_t from = layout.lines[first].begin;
  size_t to = layout.lines[end - 1].end;
  text.erase(from, to - from);
  return text;
}

// The file's new text after the write, or nullopt when nothing changes.
std::optional<std::string> edited_text(const Layout& layout, const char* section, const char* key,
                                       const char* value) {
  const Section* s = find_section(layout, section);
  if (!key) {  // delete the section
    if (!s) return std::nullopt;
    size_t first = s->header == kNoLine ? 0 : s->header;
    return erase_lines(layout, first, s->end);
  }
  size_t line_index = s ? find_key_line(layout, *s, key) : kNoLine;
  if (!value) {  // delete the key
    if (line_index == kNoLine) return std::nullopt;
    return erase_lines(layout, line_index, line_index + 1);
  }
  std::string_view v = value;
  while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
  if (line_index != kNoLine) {
    const Line& line = layout.lines[line_index];
    if (line.has_value && line.value == v) return std::nullopt;
    std::string text(layout.text);
    std::string replacement = key_line_text(line.name, v);
    replacement.append(line_end_of(layout, line));
    text.replace(line.begin, line.end - line.begin, replacement);
    return text;
  }
  std::string new_line = key_line_text(trim(key), v);
  if (s) return insert_into_section(layout, *s, new_line);
  return append_section(layout, trim(section), new_line);
}

}  // namespace

std::string ini_get_string(const std::string& path, const char* section, const char* key,
                           const char* default_value, int size) {
  if (size <= 0) return {};
  std::string_view def = strip_default(default_value);
  std::lock_guard<std::mutex> guard(ini_lock());
  std::string text = text_for_reading(path);
  Layout layout = parse_layout(text);
  if (!section) return list_section_names(layout, size);
  if (!key) {
    const Section* s = find_section(layout, section);
    std::string list = s ? list_key_names(layout, *s, size) : std::string();
    return list.empty() ? copy_entry(def, size) : list;
  }
  const Line* line = find_key(layout, section, key);
  return copy_entry(line && line->has_value ? line->value : def, size);
}

int ini_get_int(const std::string& path, const char* section, const char* key, int default_value) {
  std::lock_guard<std::mutex> guard(ini_lock());
  std::string text = text_for_reading(path);
  Layout layout = parse_layout(text);
  const Line* line = find_key(layout, section, key);
  if (!line || !line->has_value) return default_value;
  return text_to_int(copy_entry(line->value, kIntBufferSize));
}

bool ini_has_value(const std::string& path, const char* section, const char* key) {
  std::lock_guard<std::mutex> guard(ini_lock());
  std::string text = text_for_reading(path);
  Layout layout = parse_layout(text);
  const Line* line = find_key(layout, section, key);
  return line && line->has_value;
}

bool ini_write_string(const std::string& path, const char* section, const char* key,
                      const char* value) {
  if (!section) return false;
  if (key && trim(key).empty()) return false;  // could never be read back
  std::lock_guard<std::mutex> guard(ini_lock());
  std::string old_text;
  bool too_big = false;
  File::Status read = read_whole_file(path, kMaxFileBytes, old_text, &too_big);
  if (read == File::Status::Failed || too_big) return false;  // never cut a file we cannot hold
  bool existed = read == File::Status::Open;
  Layout layout = parse_layout(old_text);
  std::optional<std::string> new_text = edited_text(layout, section, key, value);
  if (!new_text) return true;
  if (existed && *new_text == old_text) return true;
  return replace_file_contents(path, *new_text, old_text, existed);
}

std::vector<IniSection> ini_parse(std::string_view text) {
  Layout layout = parse_layout(text);
  std::vector<IniSection> out;
  for (const Section& s : layout.sections) {
    IniSection section{std::string(s.name), {}};
    for (size_t i = s.first; i < s.end; ++i) {
      const Line& line = layout.lines[i];
      if (line.kind != LineKind::kKey) continue;
      IniKey key{std::string(line.name), std::nullopt};
      if (line.has_value) key.value = std::string(line.value);
      section.keys.push_back(std::move(key));
    }
    out.push_back(std::move(section));
  }
  return out;
}

}  // namespace durori
