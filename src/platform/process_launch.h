// Starting other programs: a program with its arguments, or a URL or folder
// handed to the desktop's handler. Programs are started directly, never
// through a shell, so every argument reaches the program as exactly one argv
// element whatever characters it holds (blanks, quotes, ';', '$', newlines).
//
// The launched program runs on by itself: it gets standard input from
// /dev/null, its own session, default signal dispositions and no descriptor
// of ours beyond standard output and error. A detached thread waits for it,
// so it never lingers as a zombie. On Windows both functions hand the request
// to ShellExecuteW with the verb "open" (the arguments quoted into one command
// line by the rules programs split it back by). Callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace durori {

// Starts `program` with `args` (argv[0] is `program` itself) and returns at
// once. A program name without '/' is looked up in PATH (on Windows: where
// the shell looks). Returns false when the program cannot be started (empty
// name, not found, not executable).
bool launch_detached(const std::string& program, const std::vector<std::string>& args);

// Opens a URL or a path with the desktop's handler: launch_detached("xdg-open",
// {target}). True when xdg-open was started (not that it found a handler);
// on Windows, when the shell found a handler.
bool open_with_desktop(const std::string& target);

}  // namespace durori
