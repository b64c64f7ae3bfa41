// SPDX-License-Identifier: Apache-2.0
#include "kt3console/ui.h"

namespace kt3console {

void Ui::runBusy(const std::function<void()>& work, const std::string& /*banner*/) {
  BusyScope busy(*this);
  work();
}

}  // namespace kt3console
