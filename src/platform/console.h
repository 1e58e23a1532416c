// What a console program needs of its terminal and of the system's stop
// requests: Ctrl+C, SIGTERM and SIGHUP turned into a count the program polls
// (so a job can end at its next wait and still report, and a second request
// can cut a first one's wait short), and whether
// standard error is a terminal (and how many rows it has) for live
// progress lines.
//
// watch_stop_requests() is called once, early, from the main thread; the
// other functions are callable from any thread.
#pragma once

#include <string>
#include <vector>

namespace durori {

// The program's command-line arguments (argv[0] first) as UTF-8: main's own
// on POSIX systems; on Windows the wide command line, so that names in any
// script (card names, file names) arrive whole whatever the code page.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Starts counting the stop requests. On POSIX systems it also ignores
// SIGPIPE: a reader that goes away makes a write fail, it does not end the
// program mid-update.
void watch_stop_requests();

// Standard output and error carry the bytes the program writes, UTF-8 and
// line ends as they are: on Windows no "\n" becomes "\r\n" (a CSV's CRLF
// stays CRLF) and the console shows UTF-8. Nothing to do elsewhere. Called
// once, early, from the main thread.
void use_plain_standard_streams();
// True once a stop was requested (and stays true).
bool stop_requested();
// How many stop requests have come so far (signals or console events).
int stop_request_count();

// Whether standard error is a terminal that understands the usual cursor
// control sequences.
bool standard_error_is_terminal();
// Whether standard input, or standard error, is a terminal (a console on
// Windows) a person may be typing at; a question is asked only then.
bool standard_input_is_terminal();
bool standard_error_is_console();
// The terminal's rows; 24 when it cannot be told.
int terminal_rows();

}  // namespace durori
