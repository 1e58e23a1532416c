// Files and folders on Windows: UTF-8 paths become UTF-16 at this edge and
// every call is a wide-character Win32 call, so any file name works.
#include "platform/files.h"

#include "platform/wide_text_win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace durori {
namespace {

HANDLE handle_of(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Other openers may read, write, rename or delete the file while this process holds it open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool write_all_handle(HANDLE h, const char* bytes, size_t n) {
  while (n > 0) {
    // Each call writes at most 1 GiB so the count fits a DWORD; a 3 GiB buffer goes out in at
    // least three calls.
    DWORD piece = static_cast<DWORD>(std::min<size_t>(n, 1u << 30));
    DWORD written = 0;
    // A call that writes nothing counts as failure, so the loop cannot spin forever.
    if (!::WriteFile(h, bytes, piece, &written, nullptr) || written == 0) return false;
    bytes += written;
    n -= written;
  }
  return true;
}

// Only disk files that are not folders count; pipes, consoles and other devices report another
// file type and are refused.
bool is_plain_file(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return ::GetFileInformationByHandle(h, &info) && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool copy_contents(HANDLE in, HANDLE out) {
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(in, buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) return false;
    // A successful read of zero bytes marks the end of the source.
    if (n == 0) return true;
    if (!write_all_handle(out, buffer.data(), n)) return false;
  }
}

// Keeps the trailing separator so folder plus name is a path again: "C:\a\b.txt" gives "C:\a\",
// and a bare "b.txt" gives an empty folder, the current one.
std::wstring folder_of(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring name_of(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symbolic links are followed, so that the
// link itself survives a replace.
std::wstring resolve_links(const std::wstring& path) {
  std::filesystem::path p = path;
  // At most 40 hops, so a cycle of links ends and the path reached is used as it is; a relative
  // target is taken from the link's folder, so link "C:\d\x" to "..\y" becomes "C:\d\..\y".
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    // With an error code, a missing path or failed query just ends the walk.
    if (!std::filesystem::is_symlink(p, ec)) break;
    std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) break;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p.wstring();
}

// A temporary file beside `target`, created new: its handle and name.
HANDLE create_temporary(const std::wstring& folder, const std::wstring& stem, std::wstring* name) {
  // Shared by every thread and call, so writers in one process never pick the same name; the
  // process id keeps processes apart.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 8; ++attempt) {
    *name = folder + stem + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
            std::to_wstring(counter.fetch_add(1)) + L".tmp";
    // CREATE_NEW never opens a file already there, and no sharing keeps others out while it is
    // written.
    HANDLE h = ::CreateFileW(name->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    // Only a name clash retries, up to 8 names; any other error, such as a denied folder, gives up
    // at once.
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool move_over(const std::wstring& from, const std::wstring& to) {
  // Both callers make the temporary in the target's own folder, so this is a rename on one volume
  // that replaces any file already there.
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Writes the new text beside the file and renames it over the file.
bool replace_by_rename(const std::wstring& target, std::string_view bytes) {
  std::wstring temp;
  // For "notes.txt" the temporary is ".notes.txt.<pid>.<n>.tmp" beside it.
  HANDLE h = create_temporary(folder_of(target), L"." + name_of(target), &temp);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = write_all_handle(h, bytes.data(), bytes.size());
  // Closed before the rename, as the temporary was opened with no sharing; a failed close fails
  // the replace too.
  ok = ::CloseHandle(h) && ok;
  ok = ok && move_over(temp, target);
  // Any failure removes the temporary and leaves the target as it was.
  if (!ok) ::DeleteFileW(temp.c_str());
  return ok;
}

// Rewrites an existing file in place; on a failed write the old bytes go back.
bool rewrite_in_place(const std::wstring& target, std::string_view bytes, std::string_view old_bytes) {
  // OPEN_EXISTING never creates the target; only readers may share it while it is rewritten.
  HANDLE h = ::CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // A fresh handle starts at offset 0, and SetEndOfFile cuts off the old tail when the new text is
  // shorter.
  bool ok = write_all_handle(h, bytes.data(), bytes.size()) && ::SetEndOfFile(h);
  if (!ok) {
    // Back to the start to put the old bytes back; the restore's own result is not checked and the
    // call still returns false.
    LARGE_INTEGER start{};
    ::SetFilePointerEx(h, start, nullptr, FILE_BEGIN);
    write_all_handle(h, old_bytes.data(), old_bytes.size());
    ::SetEndOfFile(h);
  }
  ok = ::CloseHandle(h) && ok;
  return ok;
}

// True when both handles name the same file (volume and file index).
bool is_same_file(HANDLE source, const std::wstring& target) {
  // No access rights and backup semantics, so a folder opens too; a target that cannot be opened
  // counts as a different file.
  HANDLE t = ::CreateFileW(target.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (t == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION a, b;
  bool same = ::GetFileInformationByHandle(source, &a) && ::GetFileInformationByHandle(t, &b) &&
              a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
              a.nFileIndexLow == b.nFileIndexLow;
  ::CloseHandle(t);
  return same;
}

}  // namespace

File File::open_for_reading(const char* path) {
  File file;
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A missing file or missing folder on the way gives Missing, so callers can tell absence from
    // other errors such as denied access.
    file.status_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Status::Missing : Status::Failed;
    return file;
  }
  file.handle_ = reinterpret_cast<intptr_t>(h);
  file.status_ = Status::Open;
  return file;
}

namespace {

// The final path of an open handle ("\\?\C:\..."), links resolved; empty
// when the system cannot tell.
std::wstring final_path_of(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  // Starts with MAX_PATH; when that is too small the call returns the size needed, terminator
  // included, and the one retry gets that room: a 300-character path returns 301, then 300.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    // On success n is the length without the terminator.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
  return {};
}

bool same_text_ignoring_case(const std::wstring& a, const std::wstring& b) {
  // Ordinal and case-insensitive; unequal lengths fail before the call.
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_EQUAL;
}

}  // namespace

File File::open_inside_folder(const char* path, const char* folder) {
  File file = open_for_reading(path);
  if (!file.is_open()) return file;
  bool inside = is_plain_file(handle_of(file.handle_));
  if (inside) {
    HANDLE dir = ::CreateFileW(WidePath(folder).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A folder that cannot be opened or resolved leaves folder_final empty, which refuses the
    // file.
    std::wstring folder_final = dir == INVALID_HANDLE_VALUE ? std::wstring() : final_path_of(dir);
    if (dir != INVALID_HANDLE_VALUE) ::CloseHandle(dir);
    const std::wstring file_final = final_path_of(handle_of(file.handle_));
    // The trailing backslash keeps "C:\data" from accepting "C:\database\x".
    if (!folder_final.empty() && folder_final.back() != L'\\') folder_final += L'\\';
    // Both are final paths with links resolved, so a link inside the folder to a file outside is
    // refused; the file path must be longer, so the folder itself never counts.
    inside = !folder_final.empty() && file_final.size() > folder_final.size() &&
             same_text_ignoring_case(file_final.substr(0, folder_final.size()), folder_final);
  }
  // A failed open keeps its Missing or Failed status; only a refused file is closed and marked
  // Refused.
  if (!inside) {
    file.close();
    file.status_ = Status::Refused;
  }
  return file;
}

File File::create_private(const char* path) {
  // Opened without following a link (a reparse point), checked, then
  // emptied. A user's own folders under the profile are private already;
  // beside a portable program the folder's permissions hold.
  File file;
  // OPEN_ALWAYS creates a missing file; FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which
  // the attribute check below then refuses.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return file;
  BY_HANDLE_FILE_INFORMATION info;
  const bool plain = ::GetFileType(h) == FILE_TYPE_DISK && ::GetFileInformationByHandle(h, &info) &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  if (!plain) {
    ::CloseHandle(h);
    file.status_ = Status::Refused;
    return file;
  }
  // Emptied only after the checks, so a refused file keeps its bytes; the handle is at offset 0,
  // so this truncates to zero.
  if (!::SetEndOfFile(h)) {
    ::CloseHandle(h);
    return file;
  }
  file.handle_ = reinterpret_cast<intptr_t>(h);
  file.status_ = Status::Open;
  return file;
}

File File::create_for_writing(const char* path) {
  File file;
  // CREATE_ALWAYS empties an existing file or makes a new one.
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return file;
  file.handle_ = reinterpret_cast<intptr_t>(h);
  file.status_ = Status::Open;
  return file;
}

int64_t File::plain_file_size() const {
  LARGE_INTEGER size;
  // -1 for a closed file, a non-disk handle, a folder or a failed query.
  if (!is_open() || !is_plain_file(handle_of(handle_)) || !::GetFileSizeEx(handle_of(handle_), &size)) return -1;
  return static_cast<int64_t>(size.QuadPart);
}

size_t File::read_at(void* buffer, size_t length, int64_t offset) const {
  if (!is_open() || offset < 0) return 0;
  char* out = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < length) {
    const uint64_t at = static_cast<uint64_t>(offset) + total;
    // The offset travels in the OVERLAPPED structure on each call: 0x100000010 gives OffsetHigh 1
    // and Offset 0x10.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD n = 0;
    DWORD piece = static_cast<DWORD>(std::min<size_t>(length - total, 1u << 30));
    // End of file or an error ends the loop and the count so far is returned, so a short result
    // means the end or a failure.
    if (!::ReadFile(handle_of(handle_), out + total, piece, &n, &where) || n == 0) break;
    total += n;
  }
  return total;
}

long File::read_next(void* buffer, size_t length) {
  if (!is_open()) return -1;
  DWORD n = 0;
  // One read of at most 1 GiB; the result may be shorter than length.
  DWORD piece = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
  if (!::ReadFile(handle_of(handle_), buffer, piece, &n, nullptr)) {
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return static_cast<long>(n);
}

bool File::write_all(const void* bytes, size_t length) {
  return is_open() && write_all_handle(handle_of(handle_), static_cast<const char*>(bytes), length);
}

void File::sync_data() {
  if (is_open()) ::FlushFileBuffers(handle_of(handle_));
}

void File::close() {
  if (is_open()) ::CloseHandle(handle_of(handle_));
  // Reset even when already closed, so a second close does nothing more.
  handle_ = kNoHandle;
}

bool replace_file_contents(const std::string& path, std::string_view bytes, std::string_view old_bytes,
                           bool existed) {
  // Links are resolved first, so the rename replaces the file a link names and the link itself
  // survives.
  const std::wstring target = resolve_links(to_wide(path));
  if (existed) {
    // A file the user made read-only stays as it is.
    DWORD attributes = ::GetFileAttributesW(target.c_str());
    // Attributes that cannot be read do not block the write.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  }
  // When this fails, only a file that existed is rewritten in place; a new file simply fails.
  if (replace_by_rename(target, bytes)) return true;
  // No temporary file can be made beside it (read-only folder): edit in place.
  return existed && rewrite_in_place(target, bytes, old_bytes);
}

bool copy_file_over(const std::string& source, const std::string& target, const std::string& temp_prefix) {
  const std::wstring wide_target = to_wide(target);
  HANDLE in = ::CreateFileW(to_wide(source).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return false;
  // Refuses a source that is not a plain file and a target that is the source itself (same volume
  // and file index).
  if (!is_plain_file(in) || is_same_file(in, wide_target)) {
    ::CloseHandle(in);
    return false;
  }
  std::wstring temp;
  HANDLE out = create_temporary(folder_of(wide_target), to_wide(temp_prefix), &temp);
  if (out == INVALID_HANDLE_VALUE) {
    ::CloseHandle(in);
    return false;
  }
  bool ok = copy_contents(in, out);
  ::CloseHandle(in);
  // Both handles are closed before the rename; a failed close of the copy fails the whole call.
  ok = ::CloseHandle(out) && ok;
  // On any failure the temporary is deleted and the target is left untouched.
  if (!ok || !move_over(temp, wide_target)) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

bool list_folder(const std::string& folder, const std::function<void(const char* name)>& visit) {
  std::wstring pattern = to_wide(folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry;
  // FindExInfoBasic skips the short 8.3 names.
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // An empty folder still lists (with nothing in it); a missing one fails.
    return ::GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    const std::wstring name = entry.cFileName;
    // continue in a do-while still runs the condition, so "." and ".." are skipped without ending
    // the loop.
    if (name == L"." || name == L"..") continue;
    // The UTF-8 name is a temporary; its pointer is valid only during the visit call.
    visit(to_utf8(name).c_str());
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return true;
}

bool remove_file(const char* path) { return ::DeleteFileW(WidePath(path).c_str()) != 0; }

bool make_folders(const std::string& path) {
  std::error_code ignored;
  const std::filesystem::path folder = to_wide(path);
  // Errors are ignored; success is whether a folder stands there afterwards, so an existing folder
  // succeeds and a file at the path fails.
  std::filesystem::create_directories(folder, ignored);
  return std::filesystem::is_directory(folder, ignored);
}

bool make_private_folders(const std::string& path) {
  // Folders under the user's profile inherit its private permissions.
  return make_folders(path);
}

bool is_writable_folder(const std::string& path) {
  if (path.empty()) return false;
  std::wstring folder = to_wide(path);
  DWORD attributes = ::GetFileAttributesW(folder.c_str());
  // A path that is missing or not a folder fails before any probe.
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Rights on Windows come from access lists; creating a file tells.
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  std::wstring probe;
  // create_temporary appends the stem straight to the folder, hence the separator added above; the
  // probe is deleted right after it is made.
  HANDLE h = create_temporary(folder, L".durori-write-probe", &probe);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  ::DeleteFileW(probe.c_str());
  return true;
}

}  // namespace durori
