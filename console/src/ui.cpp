// SPDX-License-Identifier: Apache-2.0
#include "kt3console/ui.h"

namespace kt3console {

void Ui::runBusy(const std::function<void()>& work, const std::string& /*banner*/) {
  BusyScope busy(*this);
  work();
}

// Runs the search's work under the busy state and never reports a picked line.
std::optional<int> Ui::search(const LiveSearch& search) {
  runBusy(search.work, search.banner);
  return std::nullopt;
}

}  // namespace kt3console
