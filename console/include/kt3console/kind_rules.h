// SPDX-License-Identifier: Apache-2.0
// How the console treats each receiver kind. Where the library declares the
// rule (which kinds have a table), these read its declaration.
#pragma once

#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"

namespace kt3console {

// Kinds the console manages.
inline constexpr kt3::KindSet kAcceptedKinds{kt3::kKindGamma,  kt3::kKindDelta,   kt3::kKindTheta,
                                             kt3::kKindKappa,  kt3::kKindEpsilon, kt3::kKindIota,
                                             kt3::kKindLambda, kt3::kKindZeta,    kt3::kKindSigma};
// No password, probed with a PID table read, older status layout.
inline constexpr kt3::KindSet kOlderKinds{kt3::kKindGamma, kt3::kKindDelta};

constexpr bool IsAcceptedKind(unsigned kind) { return kAcceptedKinds.has(kind); }
constexpr bool IsOlderKind(unsigned kind) { return kOlderKinds.has(kind); }
// Kinds whose reports carry a CA module state (the CA Module LED): those with
// a conditional-access module.
constexpr bool HasCaModule(unsigned kind) { return kt3::HasCam(kind); }

}  // namespace kt3console
