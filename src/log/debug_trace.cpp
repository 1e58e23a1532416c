/*
 * Formats each trace into a stack buffer. With a sink installed, the text goes to the sink under
 * the record's mutex. Otherwise the text is escaped for the terminal and written to the system
 * debug output. The record is a function-local static, so it is built on first use, and that is
 * also when debug_output_enabled is asked, once.
 */
#include "log/debug_trace.h"

#include "base/terminal_text.h"
#include "platform/debug_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace durori {
namespace {

struct TraceSinkRecord {
  std::mutex mutex;
  DebugTraceSink sink;                // guarded by mutex
  std::atomic<bool> has_sink{false};  // a custom sink is installed
  bool to_system = debug_output_enabled();  // decided once
};

TraceSinkRecord& record() {
  static TraceSinkRecord r;
  return r;
}

}  // namespace

void debug_trace(const char* format, ...) {
  TraceSinkRecord& r = record();
  // Checked without the lock: with no sink and system output off, the arguments are never
  // formatted.
  if (!r.has_sink.load(std::memory_order_acquire) && !r.to_system) return;

  char text[kDebugTraceMax + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length it would have written, so an n of 1500 means the text was cut,
  // and length becomes 1023.
  size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : kDebugTraceMax;

  std::lock_guard<std::mutex> lock(r.mutex);
  if (r.sink) {
    r.sink(std::string_view(text, length));
  } else if (r.to_system) {
    // Traces carry network text (a datagram, a phone's name) to standard
    // error: through the terminal escaper, its own line end kept.
    std::string_view body(text, length);
    std::string_view line_end;
    if (!body.empty() && body.back() == '\n') {
      // A "\r\n" ending is kept as two characters and a bare "\n" as one, so the escaper never
      // turns the line end into visible text.
      const size_t end = body.size() >= 2 && body[body.size() - 2] == '\r' ? 2 : 1;
      line_end = body.substr(body.size() - end);
      body.remove_suffix(end);
    }
    std::string safe = terminal_safe(body);
    safe += line_end;
    debug_output_write(safe.c_str(), safe.size());
  }
}

DebugTraceSink set_debug_trace_sink(DebugTraceSink sink) {
  TraceSinkRecord& r = record();
  std::lock_guard<std::mutex> lock(r.mutex);
  DebugTraceSink previous = std::move(r.sink);
  r.sink = std::move(sink);
  // has_sink follows the stored function. Passing an empty sink makes the fast path depend on
  // to_system again.
  r.has_sink.store(static_cast<bool>(r.sink), std::memory_order_release);
  return previous;
}

}  // namespace durori
