// SPDX-License-Identifier: Apache-2.0
#include "kt3comm/kinds.h"

#include <algorithm>

namespace kt3 {
namespace {

// Maps device kinds to display names, report sizes, MAC offsets and the authenticated family, and
// decodes the identifier byte of a status report into a kind. The name table is indexed by kind,
// and any value of 16 or more is shown as the kKindUnknown entry.
constexpr const char* kKindNames[16] = {"KT3 ANY",   "UNKNOWN KT3", "KT3 Alpha",   "KT3 Beta",
                                        "KT3 Gamma", "KT3 Omega",   "KT3 Delta",   "KT3 Theta",
                                        "KT3 Upsilon", "KT3 Tau",   "KT3 Kappa",   "KT3 Epsilon",
                                        "KT3 Iota",  "KT3 Lambda",  "KT3 Zeta",    "KT3 Sigma"};

}  // namespace

const char* KindName(unsigned kind) { return kind < 16 ? kKindNames[kind] : kKindNames[kKindUnknown]; }

// Two identifiers map to kKindIota; any byte not listed gives kKindUnknown.
DeviceKind KindFromStatusIdentifier(std::uint8_t identifier) {
  switch (identifier) {
    case '2': return kKindBeta;
    case '3': return kKindGamma;
    case 'C': return kKindOmega;
    case '4': return kKindDelta;
    case 'g': return kKindTheta;
    case 'D': return kKindUpsilon;
    case 'U': return kKindTau;
    case 'k': return kKindKappa;
    case 'i': return kKindEpsilon;
    case 'f':
    case 'v': return kKindIota;
    case 'j': return kKindLambda;
    case 'h': return kKindZeta;
    case 'l': return kKindSigma;
    default: return kKindUnknown;
  }
}

// Returns 0 for any kind without a known report size, kKindUnknown included, so callers comparing
// a reply length against it reject such kinds.
int StatusSizeOfKind(unsigned kind) {
  switch (kind) {
    case kKindBeta:
    case kKindGamma: return 164;
    case kKindOmega: return 138;
    case kKindDelta:
    case kKindUpsilon: return 170;
    case kKindTau: return 180;
    case kKindTheta:
    case kKindKappa:
    case kKindEpsilon:
    case kKindIota:
    case kKindLambda:
    case kKindZeta:
    case kKindSigma: return 426;
    default: return 0;
  }
}

// Five kinds keep the MAC at offset 48; every other value, unknown included, gets 34.
int MacOffsetOfKind(unsigned kind) {
  switch (kind) {
    case kKindBeta:
    case kKindGamma:
    case kKindOmega:
    case kKindDelta:
    case kKindUpsilon: return 48;
    default: return 34;
  }
}

// Only the first three bytes are checked, each against a fixed value.
bool IsReceiverMac(const std::array<std::uint8_t, 6>& mac) {
  return mac[0] == 0x02 && mac[1] == 0xA7 && mac[2] == 0x3C;
}

// Accepts Theta plus every kind numbered from kKindTau to kKindSigma inclusive, so the result
// depends on the enumerator order.
bool IsAuthenticatedKind(unsigned kind) { return kind == kKindTheta || (kind >= kKindTau && kind <= kKindSigma); }

bool IsStatusPort(std::uint16_t port) {
  return std::find(kStatusPorts.begin(), kStatusPorts.end(), port) != kStatusPorts.end();
}

}  // namespace kt3
