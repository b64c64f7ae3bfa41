// SPDX-License-Identifier: Apache-2.0
#include "kt3console/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace kt3console {

bool DisableCoreDumps() {
  const rlimit none{0, 0};
  const bool limited = setrlimit(RLIMIT_CORE, &none) == 0;
  // A system that pipes cores to a collector ignores the size limit; a
  // process that is not dumpable is never handed to it.
  const bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return limited && undumpable;
}

}  // namespace kt3console
