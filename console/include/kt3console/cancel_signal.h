// SPDX-License-Identifier: Apache-2.0
// A flag that a blocking wait can poll: the read end of a pipe that becomes
// readable once raised. The library's status waits take such a descriptor,
// so a search or a listener can be ended from another thread at once.
#pragma once

namespace kt3console {

class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // -1 when no pipe could be made (the waits then run their full length).
  int fd() const { return read_; }
  void raise();
  // Readable no more, for the next wait.
  void lower();
  bool raised() const;

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace kt3console
