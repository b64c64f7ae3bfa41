// SPDX-License-Identifier: Apache-2.0
#include "kt3console/single_instance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kt3console {
namespace {

constexpr mode_t kOthersMayChange = S_IWGRP | S_IWOTH;

std::string LockFileName() { return std::string(kInstanceGuardName) + ".lock"; }

std::string ForeignText(const std::string& path) {
  return "The lock file " + path +
         " (or its folder) belongs to another user or may be changed by others, so the console cannot tell "
         "whether it already runs. Set XDG_RUNTIME_DIR to a folder only you may use (mkdir -m 700), or, if "
         "the file is yours, remove it.";
}

// A folder of this user's that nobody else may change, created private when
// missing; false when something else is in its place.
bool OwnPrivateFolder(const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

// The user's own cache folder: nobody else can create a name there first.
std::string HomeCacheFolder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/kt3-console";
  const char* home = std::getenv("HOME");
  std::string base = home != nullptr && home[0] == '/' ? home : "";
  if (base.empty()) {
    if (const passwd* user = getpwuid(geteuid()); user != nullptr && user->pw_dir != nullptr)
      base = user->pw_dir;
  }
  if (base.empty()) return {};
  ::mkdir((base + "/.cache").c_str(), 0700);
  return base + "/.cache/kt3-console";
}

// A shared temporary folder is open to every local user: the lock lives in
// a folder of our own there, created private and checked to be ours, so
// nobody else can plant a file and hold its lock. Another user can take the
// folder's name first, though: then the lock moves to the user's cache folder.
std::string DefaultLockFolder(std::string& problem) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0') return runtime;
  const char* base = std::getenv("TMPDIR");
  const std::string temporary = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                                "/kt3-console-" + std::to_string(geteuid());
  if (OwnPrivateFolder(temporary)) return temporary;
  const std::string cache = HomeCacheFolder();
  if (!cache.empty() && OwnPrivateFolder(cache)) return cache;
  problem = ForeignText((cache.empty() ? temporary : cache) + "/" + LockFileName());
  return cache.empty() ? temporary : cache;
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& directory) {
  path_ = (directory.empty() ? DefaultLockFolder(problem_) : directory) + "/" + LockFileName();
  if (!problem_.empty()) return;
  // O_NOFOLLOW: a link planted in a shared directory must not make us create
  // or lock some other file.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd_ < 0) return;
  // Judged on the opened file: only a file of ours that nobody else may
  // change can say whether another console of ours runs.
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & kOthersMayChange) != 0) {
    problem_ = ForeignText(path_);
    ::close(fd_);
    fd_ = -1;
    return;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    alreadyExists_ = errno == EWOULDBLOCK;
    ::close(fd_);
    fd_ = -1;
  }
}

SingleInstanceGuard::~SingleInstanceGuard() {
  if (fd_ >= 0) {
    // Unlock before closing: the file stays for the next start, which is
    // harmless because only the lock counts.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

bool CheckSingleInstance(const SingleInstanceGuard& guard, Ui& ui) {
  if (!guard.problem().empty()) {
    ui.message(guard.problem(), kAlreadyRunningTitle, MessageIcon::Warning);
    return false;
  }
  if (!guard.alreadyExists()) return true;
  ui.message(kAlreadyRunningMessage, kAlreadyRunningTitle, MessageIcon::Warning);
  return false;
}

}  // namespace kt3console
