// SPDX-License-Identifier: Apache-2.0
#include "kt3console/cancel_signal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kt3console {

// If pipe2 fails, read_ and write_ keep their initial values. The negative-descriptor checks below
// then make raise and lower do nothing, and raised always returns false.
CancelSignal::CancelSignal() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    read_ = ends[0];
    write_ = ends[1];
  }
}

CancelSignal::~CancelSignal() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void CancelSignal::raise() {
  // Writing only while not raised keeps at most one byte in the pipe.
  if (write_ < 0 || raised()) return;
  const char byte = 1;
  // Non-blocking: a full pipe is raised already.
  [[maybe_unused]] const ssize_t written = ::write(write_, &byte, 1);
}

void CancelSignal::lower() {
  if (read_ < 0) return;
  char bytes[16];
  // Drains every pending byte. On the non-blocking end, read returns -1 once the pipe is empty,
  // which ends the loop.
  while (::read(read_, bytes, sizeof bytes) > 0) {
  }
}

bool CancelSignal::raised() const {
  if (read_ < 0) return false;
  pollfd pfd{read_, POLLIN, 0};
  // A zero timeout checks without waiting. A readable pipe means raise ran since the last lower.
  return ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) != 0;
}

}  // namespace kt3console
