// What a console program needs of its terminal and of the system's stop
// requests: Ctrl+C, SIGTERM and SIGHUP turned into a flag the program polls
// (so a job can end at its next wait and still report), and whether
// standard error is a terminal (and how many rows it has) for live
// progress lines.
//
// watch_stop_requests() is called once, early, from the main thread; the
// other functions are callable from any thread.
#pragma once

namespace durori {

void watch_stop_requests();
// True once a stop was requested (and stays true).
bool stop_requested();

// Whether standard error is a terminal that understands the usual cursor
// control sequences.
bool standard_error_is_terminal();
// The terminal's rows; 24 when it cannot be told.
int terminal_rows();

}  // namespace durori
