#include "kt3console/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kt3console {
namespace {

std::string DefaultLockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] != '\0')
    return std::string(runtime) + "/" + kInstanceGuardName + ".lock";
  // /tmp is shared by every user: one file per user, so that one user's
  // console does not stop another's, and nobody can pre-create ours.
  return "/tmp/" + std::string(kInstanceGuardName) + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(const std::string& directory)
    : path_(directory.empty() ? DefaultLockPath() : directory + "/" + kInstanceGuardName + ".lock") {
  // O_NOFOLLOW: a link planted in a shared directory must not make us create
  // or lock some other file.
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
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
  if (!guard.alreadyExists()) return true;
  ui.message(kAlreadyRunningMessage, kAlreadyRunningTitle, MessageIcon::Warning);
  return false;
}

}  // namespace kt3console
