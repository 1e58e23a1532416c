// Debug traces: developer-facing text that never reaches the log list or the
// log files. Formatted with the standard printf conventions into at most 1023
// characters (longer text is cut). They go to one process-wide sink: the
// system's debug outputs (platform/debug_output.h: standard error when the
// environment variable DURORI_DEBUG is set to a non-empty value, and the
// debugger output on Windows), each trace made terminal safe on the way
// (base/terminal_text.h; its own line end kept). Tests install a sink of their own to capture
// them. Callable from any thread.
#pragma once

#include <functional>
#include <string_view>

namespace durori {

constexpr int kDebugTraceMax = 1023;

void debug_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

using DebugTraceSink = std::function<void(std::string_view text)>;

// Replaces the sink; an empty function restores the default (the system's
// debug outputs). Returns the previous sink.
DebugTraceSink set_debug_trace_sink(DebugTraceSink sink);

}  // namespace durori
