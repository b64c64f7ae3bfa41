// SPDX-License-Identifier: Apache-2.0
#include "kt3console/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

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

bool WriteFileAtomically(const std::string& path, const std::string& content) {
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  const char* data = content.data();
  std::size_t left = content.size();
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) data += n, left -= static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; a file that is replaced keeps its mode,
  // a new one gets an ordinary file's.
  struct stat existing {};
  const mode_t mode = stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644;
  ok = ok && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
  std::remove(temporary.c_str());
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
