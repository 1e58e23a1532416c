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
// live in the program directory: "log_YYMMDD_hhmmss.log" is created empty
// and held open, "sip_YYMMDD_hhmmss.log" receives one line per entry. Lines
// are written with plain unbuffered writes under one lock, so lines of
// different threads never interleave and a line written is in the file even
// if the process dies next; the lock is never held while the list row is
// added. Callable from any thread.
//
// There is one event log per process, reached through event_log().
#pragma once

#include "ui/list_table.h"

#include <mutex>
#include <string>

namespace durori {

constexpr int kEventTextMax = 2047;
constexpr int kLogStampSize = 32;

// Log-list columns: "*", "DateTime", "Event", "Remark".
constexpr int kLogColumnStamp = 1;
constexpr int kLogColumnEvent = 2;
constexpr int kLogColumnCount = 4;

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
  // the files switched on with value 1. A file that cannot be created stays
  // off without a message.
  void open_files(const std::string& ini_path, const std::string& program_dir);
  // Flushes and closes both files; later entries reach the list only.
  void close_files();
  // Empties the log list, from the last row to the first. Files untouched.
  void clear_list();

  std::string sip_file_path() const;
  std::string event_file_path() const;

 private:
  // Reads [LogFile] key (written back at once) and, when it is 1, creates
  // the file "<prefix>_YYMMDD_hhmmss.log" as fd and path.
  void open_switched_file(const std::string& ini_path, const std::string& program_dir, const char* key,
                          const char* prefix, int& fd, std::string& path);

  ListTable list_;
  mutable std::mutex file_mutex_;
  int sip_fd_ = -1;           // guarded by file_mutex_
  int event_fd_ = -1;         // guarded by file_mutex_
  std::string sip_path_;      // guarded by file_mutex_
  std::string event_path_;    // guarded by file_mutex_
};

EventLog& event_log();

// One event-log entry, formatted with the Win32 formatter conventions.
void log_event(const char* format, ...);

// The event log's file operations on the process-wide program paths.
void open_log_files();
void close_log_files();
void clear_log_list();

}  // namespace durori
