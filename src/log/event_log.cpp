#include "log/event_log.h"

#include "app/config.h"
#include "app/paths.h"
#include "log/win_format.h"
#include "platform/local_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace durori {
namespace {

void write_all(int fd, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w <= 0) return;  // a failed write loses that piece; the entry goes on
    bytes += w;
    n -= static_cast<size_t>(w);
  }
}

// Creates (or truncates) one log file; -1 when it cannot be created.
int create_log_file(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

std::string log_file_path(const std::string& program_dir, const char* prefix) {
  LocalTime t = local_time_now();
  char name[64];
  std::snprintf(name, sizeof name, "%s_%02i%02i%02i_%02i%02i%02i.log", prefix, t.year - 2000,
                t.month, t.day, t.hour, t.minute, t.second);
  return program_dir + name;
}

void close_file(int& fd) {
  if (fd < 0) return;
  ::fdatasync(fd);
  ::close(fd);
  fd = -1;
}

}  // namespace

void format_list_stamp(char (&out)[kLogStampSize]) {
  LocalTime t = local_time_now();
  win_format(out, sizeof out, "%0.2u/%0.2u/%0.2u %0.2u:%0.2u:%0.2u", t.year - 2000, t.month,
             t.day, t.hour, t.minute, t.second);
}

void format_file_stamp(char (&out)[kLogStampSize]) {
  LocalTime t = local_time_now();
  win_format(out, sizeof out, "%0.4u/%0.2u/%0.2u %0.2u:%0.2u:%0.2u.%0.3u", t.year, t.month,
             t.day, t.hour, t.minute, t.second, t.millisecond);
}

EventLog::EventLog() : list_(kLogColumnCount) {}

EventLog::~EventLog() { close_files(); }

void EventLog::write(const char* text) {
  char list_stamp[kLogStampSize];
  format_list_stamp(list_stamp);
  lv_log_append(list_, "", list_stamp, text, "");

  char file_stamp[kLogStampSize];
  format_file_stamp(file_stamp);
  std::lock_guard<std::mutex> lock(file_mutex_);
  if (sip_fd_ < 0) return;
  size_t stamp_length = std::strlen(file_stamp);
  size_t text_length = std::strlen(text);
  if (stamp_length > 0) write_all(sip_fd_, file_stamp, stamp_length);
  if (text_length > 0) write_all(sip_fd_, text, text_length);
  write_all(sip_fd_, "\r\n", 2);
}

void EventLog::open_files(const std::string& ini_path, const std::string& program_dir) {
  open_switched_file(ini_path, program_dir, "event", "log", event_fd_, event_path_);
  open_switched_file(ini_path, program_dir, "sip", "sip", sip_fd_, sip_path_);
}

void EventLog::open_switched_file(const std::string& ini_path, const std::string& program_dir, const char* key,
                                  const char* prefix, int& fd, std::string& path) {
  if (ini_read_int_written_back(ini_path, "LogFile", key, 0) != 1) return;
  std::string name = log_file_path(program_dir, prefix);
  int created = create_log_file(name);
  std::lock_guard<std::mutex> lock(file_mutex_);
  close_file(fd);
  fd = created;
  path = created >= 0 ? name : std::string();
}

void EventLog::close_files() {
  std::lock_guard<std::mutex> lock(file_mutex_);
  close_file(sip_fd_);
  close_file(event_fd_);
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
  win_vformat(text, sizeof text, format, args);
  va_end(args);
  event_log().write(text);
}

void open_log_files() {
  const ProgramPaths& paths = program_paths();
  event_log().open_files(paths.ini_path, paths.program_dir);
}

void close_log_files() { event_log().close_files(); }

void clear_log_list() { event_log().clear_list(); }

}  // namespace durori
