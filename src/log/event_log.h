// The event log: the tool's one diagnostic sink for users. Each entry is a
// row appended to the log list (at most 1024 rows, the oldest goes first)
// and, while the sip file is open, one line in that file: the file stamp,
// the message text byte for byte, CR LF.
//
// Message texts follow the conventions of the Win32 formatter (win_format)
// and are kept up to 2047 characters, so that the entry for a received
// datagram (up to 1536 bytes plus its sender) is never cut; longer text is
// cut at 2047 characters, in the list cell and the file line alike.
//
// Log files are switched on by [LogFile] event and sip in the INI file and
// live in the folder the caller names (beside the program, as a rule): "log_YYMMDD_hhmmss.log" is created empty
// and held open, "sip_YYMMDD_hhmmss.log" receives one line per entry. Lines
// are written with plain unbuffered writes under one lock, so lines of
// different threads never interleave and a line written is in the file even
// if the process dies next; the lock is never held while the list row is
// added. Callable from any thread.
//
// There is one event log per process, reached through event_log().
#pragma once

#include "base/column_table.h"
#include "base/list_table.h"
#include "platform/files.h"

#include <functional>
#include <mutex>
#include <string>

namespace durori {

constexpr int kEventTextMax = 2047;
constexpr int kLogStampSize = 32;

// Log-list columns: "*", "DateTime", "Event", "Remark".
constexpr int kLogColumnStamp = 1;
constexpr int kLogColumnEvent = 2;
constexpr int kLogColumnCount = 4;

inline constexpr char kLogListSection[] = "LogListView";

// The log list's columns (titles and default widths).
ColumnTable log_list_columns();

// "20/10/26 13:28:05" (year - 2000, month, day, hour, minute, second).
void format_list_stamp(char (&out)[kLogStampSize]);
// "2020/10/26 13:28:05.123".
void format_file_stamp(char (&out)[kLogStampSize]);

class EventLog {
 public:
  EventLog();
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  ListTable& list() { return list_; }

  // Writes one entry whose text is already formatted.
  void write(const char* text);

  // Reads [LogFile] event and sip (each written back at once) and creates
  // the files switched on with value 1, readable by their user only,
  // making log_dir first (private) when it is missing. A file that cannot
  // be created stays off without a message; a name that is a link or not a
  // plain file is never written through, and one event line says so.
  void open_files(const std::string& ini_path, const std::string& log_dir);
  // Flushes and closes both files; later entries reach the list only.
  void close_files();
  // Empties the log list, from the last row to the first. Files untouched.
  void clear_list();

  std::string sip_file_path() const;
  std::string event_file_path() const;

  // Hands every later entry's text to `echo` as well (from the thread that
  // writes it, one call at a time); empty stops it. The command-line
  // program shows the log this way.
  void set_echo(std::function<void(const char* text)> echo);

 private:
  // Reads [LogFile] key (written back at once) and, when it is 1, creates
  // the file "<prefix>_YYMMDD_hhmmss.log" in log_dir as file and path.
  std::mutex echo_mutex_;
  std::function<void(const char*)> echo_;
  void open_switched_file(const std::string& ini_path, const std::string& log_dir, const char* key,
                          const char* prefix, File& file, std::string& path);

  ListTable list_;
  mutable std::mutex file_mutex_;
  File sip_file_;             // guarded by file_mutex_
  File event_file_;           // guarded by file_mutex_
  std::string sip_path_;      // guarded by file_mutex_
  std::string event_path_;    // guarded by file_mutex_
};

EventLog& event_log();

// One event-log entry, formatted with the Win32 formatter conventions.
void log_event(const char* format, ...);

// Empties the process-wide log list.
void clear_log_list();

}  // namespace durori
