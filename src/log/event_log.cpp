/*
 * Keeps the process-wide event log. Each write adds a row to the log list, passes the text to an
 * optional echo, and appends a stamped line to the SIP file when that file is open. Files are
 * switched on in the INI file's LogFile section and created private under a name stamped with the
 * local time. The files and their paths sit behind one mutex, and the echo behind another.
 * event_log returns the single static instance that log_event and clear_log_list use.
 */
#include "log/event_log.h"

#include "base/ini_settings.h"
#include "base/win_format.h"
#include "platform/local_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace durori {
namespace {

std::string log_file_path(const std::string& log_dir, const char* prefix) {
  LocalTime t = local_time_now();
  char name[64];
  // The name is the prefix, then the two-digit year, month and day, then hour, minute and second.
  // It is appended to log_dir as it is, with no separator added.
  std::snprintf(name, sizeof name, "%s_%02i%02i%02i_%02i%02i%02i.log", prefix, t.year - 2000,
                t.month, t.day, t.hour, t.minute, t.second);
  return log_dir + name;
}

void close_file(File& file) {
  if (!file.is_open()) return;
  // Data is synced before the close, so the entries already written reach storage.
  file.sync_data();
  file.close();
}

}  // namespace

void format_list_stamp(char (&out)[kLogStampSize]) {
  LocalTime t = local_time_now();
  // The list stamp has a two-digit year; the file stamp below has a four-digit year and
  // milliseconds.
  win_format(out, sizeof out, "%0.2u/%0.2u/%0.2u %0.2u:%0.2u:%0.2u", t.year - 2000, t.month,
             t.day, t.hour, t.minute, t.second);
}

void format_file_stamp(char (&out)[kLogStampSize]) {
  LocalTime t = local_time_now();
  win_format(out, sizeof out, "%0.4u/%0.2u/%0.2u %0.2u:%0.2u:%0.2u.%0.3u", t.year, t.month,
             t.day, t.hour, t.minute, t.second, t.millisecond);
}

ColumnTable log_list_columns() {
  // Four columns, in the order of the cells that write appends: marker, date and time, event text,
  // remark.
  return {{18, kAlignLeft, "*"}, {114, kAlignCentre, "DateTime"}, {460, kAlignLeft, "Event"}, {60, kAlignLeft, "Remark"}};
}

EventLog::EventLog() : list_(kLogColumnCount) {}

EventLog::~EventLog() { close_files(); }

void EventLog::write(const char* text) {
  char list_stamp[kLogStampSize];
  format_list_stamp(list_stamp);
  // The marker and remark cells stay empty.
  list_.append_row({"", list_stamp, text, ""});
  {
    // Under its own mutex, so a set_echo from another thread cannot swap the echo in the middle of
    // a call.
    std::lock_guard<std::mutex> lock(echo_mutex_);
    if (echo_) echo_(text);
  }

  char file_stamp[kLogStampSize];
  format_file_stamp(file_stamp);
  std::lock_guard<std::mutex> lock(file_mutex_);
  if (!sip_file_.is_open()) return;
  // A failed write loses that piece; the entry goes on.
  size_t stamp_length = std::strlen(file_stamp);
  size_t text_length = std::strlen(text);
  // Stamp, text and line end go out as three pieces, with no separator between stamp and text.
  if (stamp_length > 0) sip_file_.write_all(file_stamp, stamp_length);
  if (text_length > 0) sip_file_.write_all(text, text_length);
  sip_file_.write_all("\r\n", 2);
}

void EventLog::set_echo(std::function<void(const char* text)> echo) {
  std::lock_guard<std::mutex> lock(echo_mutex_);
  echo_ = std::move(echo);
}

void EventLog::open_files(const std::string& ini_path, const std::string& log_dir) {
  open_switched_file(ini_path, log_dir, "event", "log", event_file_, event_path_);
  open_switched_file(ini_path, log_dir, "sip", "sip", sip_file_, sip_path_);
}

void EventLog::open_switched_file(const std::string& ini_path, const std::string& log_dir, const char* key,
                                  const char* prefix, File& file, std::string& path) {
  // Only the value 1 switches a file on; a missing key is written back with the default 0.
  if (ini_read_int_written_back(ini_path, "LogFile", key, 0) != 1) return;
  make_private_folders(log_dir);  // an installed run's state folder may not exist yet
  std::string name = log_file_path(log_dir, prefix);
  // Readable by the user only (the files hold SIP user names), and never
  // through a link planted at the predictable name.
  File created = File::create_private(name.c_str());
  // Reported through write, which takes file_mutex_ itself, so this must happen before the lock
  // below.
  if (created.status() == File::Status::Refused) {
    write(("log file " + name + " not created: the name is a link or not a plain file\n").c_str());
  }
  std::lock_guard<std::mutex> lock(file_mutex_);
  close_file(file);
  // A file already open is synced and closed before the new one replaces it. When creation fails,
  // the path is emptied, so the path getters report no file.
  path = created.is_open() ? name : std::string();
  file = std::move(created);
}

void EventLog::close_files() {
  std::lock_guard<std::mutex> lock(file_mutex_);
  close_file(sip_file_);
  close_file(event_file_);
}

void EventLog::clear_list() { list_.clear(); }

std::string EventLog::sip_file_path() const {
  std::lock_guard<std::mutex> lock(file_mutex_);
  return sip_path_;
}

std::string EventLog::event_file_path() const {
  std::lock_guard<std::mutex> lock(file_mutex_);
  return event_path_;
}

EventLog& event_log() {
  static EventLog log;
  return log;
}

void log_event(const char* format, ...) {
  char text[kEventTextMax + 1];
  va_list args;
  va_start(args, format);
  // The text is formatted with win_vformat into kEventTextMax characters plus the terminator
  // before it is written.
  win_vformat(text, sizeof text, format, args);
  va_end(args);
  event_log().write(text);
}

void clear_log_list() { event_log().clear_list(); }

}  // namespace durori
