// The lock's names and its ownership, the same on every system.
#include "platform/instance_lock.h"

#include <cstdint>
#include <cstdio>

namespace durori {
namespace {

constexpr size_t kLongNameLimit = 200;
constexpr size_t kLongNameKept = 160;

// 64-bit FNV-1a: each byte is XORed in, then the hash is multiplied by the FNV prime, wrapping
// modulo 2^64.
uint64_t fnv1a64(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

InstanceLock::~InstanceLock() { release(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : handle_(other.handle_), lock_file_(std::move(other.lock_file_)) {
  // The source is left holding nothing, so its destructor releases nothing.
  other.handle_ = kNoHandle;
  other.lock_file_.clear();
}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    // The lock held before is given up first; the self-assignment check keeps a lock from dropping
    // itself.
    release();
    handle_ = other.handle_;
    lock_file_ = std::move(other.lock_file_);
    other.handle_ = kNoHandle;
    other.lock_file_.clear();
  }
  return *this;
}

std::string instance_lock_name(const std::string& program_file) {
  std::string name = program_file;
  for (char& c : name) {
    if (c == '/' || c == ':' || c == '\\') c = '|';
  }
  return name;
}

std::string instance_lock_file_name(const std::string& program_file) {
  std::string name = instance_lock_name(program_file);
  if (name.size() > kLongNameLimit) {
    // 16 hex digits plus the terminator; the hash covers the whole name, not only the kept part.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(fnv1a64(name)));
    // The shortened name is 177 bytes: 160 kept, "~" and 16 digits.
    name = name.substr(0, kLongNameKept) + "~" + hash;
  }
  return "durori-instance-" + name + ".lock";
}

}  // namespace durori
