// SPDX-License-Identifier: Apache-2.0
#include "kt3console/file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>

namespace kt3console {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

FileContent Refused(FileRefusal refusal, int error = 0) {
  FileContent content;
  content.refusal = refusal;
  content.error = error;
  return content;
}

// Holds back the signals that end a process in this thread while a temporary
// file has a name, so that it is renamed or removed first; they are delivered
// when the scope ends.
class TerminationHeld {
 public:
  TerminationHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~TerminationHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TerminationHeld(const TerminationHeld&) = delete;
  TerminationHeld& operator=(const TerminationHeld&) = delete;

 private:
  sigset_t previous_{};
};

mode_t CurrentUmask() {
  // Read, not set and restored: another thread may create files meanwhile.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// The mode of the file written at `path`: a replaced file keeps its
// permissions but never a set-id or sticky bit, a new one gets what the
// user's umask allows an ordinary file.
mode_t ModeFor(const std::string& path) {
  struct stat existing {};
  if (stat(path.c_str(), &existing) == 0) return existing.st_mode & 0777;
  return 0666 & ~CurrentUmask();
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::string& content) {
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n, left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Ends with errno of the first failure.
bool Finish(int fd, mode_t mode, bool ok) {
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  errno = error;
  return ok;
}

std::string RandomSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[8] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    const auto seed = static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid());
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(seed >> (i % 4 * 8));
  }
  std::string suffix;
  for (unsigned char b : bytes) suffix += kLetters[b % (sizeof kLetters - 1)];
  return suffix;
}

// The content goes into a file without a name, which a signal or a full disk
// at any moment takes away with the process; it gets a name only for the
// instant between linking and renaming. Nothing when the file system cannot
// make such files.
std::optional<bool> WriteUnnamed(const std::string& path, const std::string& content, mode_t mode) {
  const int fd = open(Folder(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return std::nullopt;
    return false;
  }
  const bool written = WriteAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  if (!written) {
    const int error = errno;
    close(fd);
    errno = error;
    return false;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const TerminationHeld held;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = path + "." + RandomSuffix();
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      const int error = errno;
      close(fd);
      // Without /proc the older way still works.
      if (error == ENOENT) return std::nullopt;
      errno = error;
      return false;
    }
    const bool renamed = std::rename(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    if (!renamed) std::remove(temporary.c_str());
    close(fd);
    errno = error;
    return renamed;
  }
  close(fd);
  errno = EEXIST;
  return false;
}

}  // namespace

FileContent ReadRegularFile(const std::string& path, const FileLimits& limits) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return Refused(FileRefusal::CannotOpen, errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Refused(FileRefusal::CannotRead, errno);
  if (S_ISDIR(info.st_mode)) return Refused(FileRefusal::Directory);
  if (!S_ISREG(info.st_mode)) return Refused(FileRefusal::NotRegular);
  if (limits.ownerOnly && (info.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH)) != 0)
    return Refused(FileRefusal::NotPrivate);
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limits.maxBytes)
    return Refused(FileRefusal::TooLarge);

  // One byte more than the file holds tells a file that grew meanwhile.
  FileContent content;
  content.bytes.assign(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t length = 0;
  while (length < content.bytes.size()) {
    const ssize_t n = ::read(file.get(), content.bytes.data() + length, content.bytes.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) break;
      content.refusal = FileRefusal::CannotRead;
      content.error = errno;
      break;
    }
    length += static_cast<std::size_t>(n);
  }
  if (content.ok() && length == content.bytes.size()) content.refusal = FileRefusal::Changed;
  if (!content.ok()) {
    std::memset(content.bytes.data(), 0, content.bytes.size());
    content.bytes.clear();
    return content;
  }
  // Shrinking in place keeps the one allocation.
  content.bytes.resize(length);
  return content;
}

void IgnoreFileSizeLimitSignal() { std::signal(SIGXFSZ, SIG_IGN); }

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  const mode_t mode = ModeFor(path);
  if (const std::optional<bool> unnamed = WriteUnnamed(path, content, mode)) return *unnamed;

  const TerminationHeld held;
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = Finish(fd, mode, WriteAll(fd, content));
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (ok) return true;
  const int error = errno;
  std::remove(temporary.c_str());
  errno = error;
  return false;
}

std::string FormatIsoTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(time.time_since_epoch());
  auto seconds = duration_cast<std::chrono::seconds>(sinceEpoch);
  auto millis = sinceEpoch - seconds;
  if (millis.count() < 0) millis += std::chrono::seconds(1), seconds -= std::chrono::seconds(1);
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm parts{};
  if (gmtime_r(&whole, &parts) == nullptr) return {};
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis.count()));
  return text;
}

}  // namespace kt3console
