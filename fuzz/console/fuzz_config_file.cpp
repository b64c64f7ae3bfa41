// SPDX-License-Identifier: Apache-2.0
// The configuration file parser on arbitrary text, for every kind that has a
// file, with and without network settings. The first byte picks the kind and
// the form: the text alone, or the text placed inside the CONTENT element of
// a whole document, so that the fuzzer reaches the tables at once. A plan
// that comes out must hold nothing the library would refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kt3comm/validators.h"
#include "kt3console/config_file.h"

namespace {

constexpr unsigned kKinds[] = {4, 6, 7, 11, 12, 14, 15};

constexpr const char* kHead =
    R"(<KT3_CONFIG><NETWORK ReceiverIP="10.0.0.2" SubnetMask="255.0.0.0" DefaultGateway="10.0.0.1" )"
    R"(StatusDestinationIP="10.0.0.1" StatusDestinationPort="6516" IGMPFilter="ON"/><SATELLITE>)"
    R"(<SIGNAL RF="1200.5" SymbolRate="27.5"/><LNB><LNBSpec LOFrequency="9750" )"
    R"(PolaritySwitchingVoltages="13 &amp; 18" HiLowBandTone="22"/><LNBControl Power="ON" )"
    R"(Polarization="Vertical/Right" Band="Low" LongLineCompensation="OFF" HiVoltageMode="OFF"/></LNB>)"
    R"(</SATELLITE><CONTENT>)";
constexpr const char* kTail = "</CONTENT></KT3_CONFIG>";

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned kind = kKinds[(data[0] & 0x0F) % std::size(kKinds)];
  const bool withNetwork = (data[0] & 0x10) != 0;
  const bool wrapped = (data[0] & 0x20) != 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = wrapped ? kHead + body + kTail : body;

  const kt3console::LoadParse parsed = kt3console::ParseConfigDocument(text, kind, withNetwork);
  Require(parsed.plan.has_value() != !parsed.error.empty());
  if (!parsed.plan) return 0;
  const kt3console::LoadPlan& plan = *parsed.plan;
  Require(kt3::ValidatePidTable(kind, plan.pidTable) == kt3::kSuccess);
  Require(kt3::ValidatePat(plan.pat) == kt3::kSuccess);
  Require(kt3::ValidateCamPrograms(plan.camPrograms) == kt3::kSuccess);
  Require(kt3::ValidateIpRemapTable(plan.ipRemap) == kt3::kSuccess);
  if (withNetwork) Require(kt3::ValidateNetworkSettings(plan.network) == kt3::kSuccess);
  Require(!plan.calls.empty() && plan.calls.front() == kt3console::LoadCall::Tuning);
  return 0;
}
