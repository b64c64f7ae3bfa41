// SPDX-License-Identifier: Apache-2.0
// Runs a blocking library call off the window thread while the windows keep
// painting: the caller waits in a local event loop that takes no user input,
// under the wait cursor. A table exchange can block for several seconds and
// the console must never look hung.
#pragma once

#include <functional>

namespace kt3gui {

// With UserInput::Kept the operator can still press buttons of the window
// in front (a Cancel that ends the work early); the cursor then shows that
// the window is working but not deaf.
enum class UserInput { Excluded, Kept };
void RunBusy(const std::function<void()>& work, UserInput input = UserInput::Excluded);

// True while a RunBusy wait is in progress on the window thread.
bool BusyNow();

template <class F>
auto RunBusyFor(F&& work) -> decltype(work()) {
  using R = decltype(work());
  if constexpr (std::is_void_v<R>) {
    RunBusy(std::function<void()>(std::forward<F>(work)));
  } else {
    R result{};
    RunBusy([&] { result = work(); });
    return result;
  }
}

}  // namespace kt3gui
