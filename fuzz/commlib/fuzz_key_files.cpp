// The key file readers of the library and of the simulator on any content:
// settings or a refusal, never a crash; and what the library takes, the
// simulator takes the same way, so one file serves both sides.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kt3comm/settings.h"
#include "kt3sim/simulator.h"

namespace {

// The content as a private regular file in memory, named through /proc.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("kt3-key", MFD_CLOEXEC)) {
    if (fd_ < 0) return;
    fchmod(fd_, 0600);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd_, data + done, size - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const MemoryFile file(data, size);
  if (!file.ok()) return 0;
  setenv("KT3_KEY_FILE", file.path().c_str(), 1);
  std::string libraryError, simulatorError;
  const auto library = kt3::LoadCipherSettings(&libraryError);
  const auto simulator = kt3sim::CipherConfigFromEnvironment(&simulatorError);
  if (library &&
      (!simulator || simulator->key != library->key || simulator->increment != library->increment)) {
    __builtin_trap();
  }
  return 0;
}
