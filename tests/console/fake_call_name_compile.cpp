// SPDX-License-Identifier: Apache-2.0
// Compiled, not run: a script naming a real call builds, a misspelt one must
// not (the build check defines KT3_MISSPELT_CALL and expects the compiler to
// refuse).
#include "kt3console/testing/fake_library.h"

void Script(kt3console::testing::FakeLibrary& library) {
  library.script["SetTuning"].push_back(kt3::kFailure);
  (void)library.count("GetPat");
#ifdef KT3_MISSPELT_CALL
  library.script["SetTunning"].push_back(kt3::kFailure);
#endif
}
