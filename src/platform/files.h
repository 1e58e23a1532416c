// Files and folders as the tool uses them: a file opened for reading at any
// offset or for writing piece by piece, whole-file reads and replacements,
// folder listings, copies, removal and the questions the placement of the
// INI file and the logs depends on. Paths are UTF-8 text.
//
// A File owns its handle and closes it when it goes; it is movable, not
// copyable, and one File is used by one thread at a time. The free functions
// keep no state and may be called from any thread. Reading a File at an
// offset allocates nothing, so the chunk service may use it per datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace durori {

class File {
 public:
  enum class Status { Open, Missing, Failed, Refused };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens an existing file read-only without waiting: a FIFO or a device
  // planted under the name never blocks the caller (reading it fails).
  static File open_for_reading(const char* path);
  // The same for a file that must be a plain (disk) file whose real path,
  // links followed, lies inside the real path of `folder` (which may itself
  // be reached through a link). Judged on the opened file, so a name swapped
  // between a check and the open cannot slip through: anything else (a link
  // out of the folder, a FIFO, a device, a folder) is closed again and
  // comes back not open with Status::Refused.
  static File open_inside_folder(const char* path, const char* folder);
  // Creates the file, or empties an existing one, for writing.
  static File create_for_writing(const char* path);
  // The same for a file only its user may read (a log file: it holds user
  // names), never through a link: when the name is a link or anything but
  // a plain file, nothing is created or emptied and Status::Refused comes
  // back.
  static File create_private(const char* path);

  bool is_open() const { return handle_ != kNoHandle; }
  // Missing when the path names nothing (or a folder on the way is
  // missing), Refused by open_inside_folder(), Failed for any other reason
  // a file could not be opened.
  Status status() const { return status_; }

  // The size of a plain file; -1 for anything else (a folder, a FIFO, a
  // device) or when the system cannot tell.
  int64_t plain_file_size() const;
  // Reads up to `length` bytes at `offset`, going on after short reads;
  // stops at the end of the file or at an error. Returns the bytes read.
  size_t read_at(void* buffer, size_t length, int64_t offset) const;
  // Reads the next bytes from the current position: their count, 0 at the
  // end of the file, -1 on an error.
  long read_next(void* buffer, size_t length);
  // Writes all bytes at the current position; false when a piece failed.
  bool write_all(const void* bytes, size_t length);
  // Puts the written data on the disk (used once, when a log file closes).
  void sync_data();
  void close();

 private:
  static constexpr intptr_t kNoHandle = -1;
  intptr_t handle_ = kNoHandle;
  Status status_ = Status::Failed;
};

// Reads a whole file into `out`, at most max_bytes (more sets *too_big when
// given). Status::Missing when there is no such file; Failed when it cannot
// be read or is not a plain file.
File::Status read_whole_file(const std::string& path, size_t max_bytes, std::string& out, bool* too_big);

// Gives an existing file (existed) or a new one the contents `bytes`. The
// new text is written to a temporary file beside the target and renamed over
// it, so a reader never sees half of it; a symbolic link stays a link (its
// target is replaced) and the file keeps its permissions. A file its owner
// made read-only stays untouched. Where no temporary file can be made (a
// read-only folder) an existing file is rewritten in place, and its old
// bytes (old_bytes) go back when that fails. True when the file now holds
// `bytes`.
bool replace_file_contents(const std::string& path, std::string_view bytes, std::string_view old_bytes,
                           bool existed);

// Copies the plain file `source` over `target` through a temporary file in
// target's folder whose name starts with `temp_prefix` (the copy keeps the
// source's permissions), then renames it into place: a reader of target sees
// the old file or the whole new one. Nothing happens, and false comes back,
// when source is not a plain file, cannot be read, or already is target.
bool copy_file_over(const std::string& source, const std::string& target, const std::string& temp_prefix);

// Calls visit(name) for every entry of the folder (not "." and ".."), in
// the order the system lists them. False when the folder cannot be listed.
bool list_folder(const std::string& folder, const std::function<void(const char* name)>& visit);

// Deletes a file; false when it could not be deleted.
bool remove_file(const char* path);

// Creates the folder and any missing parents; true when it exists after.
bool make_folders(const std::string& path);
// The same, the folders it creates readable by their user only (the state
// folders that hold log files).
bool make_private_folders(const std::string& path);

// True when path is a folder in which this process may create files.
bool is_writable_folder(const std::string& path);

}  // namespace durori
