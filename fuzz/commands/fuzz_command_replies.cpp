// SPDX-License-Identifier: Apache-2.0
// Every reply and command decoder of the command set on arbitrary datagrams: a decoder
// refuses a datagram of another length and never reads past the one given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fixed_keys.h"
#include "ip_remap.h"
#include "network_tuning.h"
#include "pid_table.h"
#include "program_tables.h"
#include "traps_password_reboot.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that the sanitizer sees any read past its end.
  const std::vector<std::uint8_t> copy(data, data + size);
  const std::span<const std::uint8_t> d(copy);

  for (kt3::PidForm form : {kt3::PidForm::Masks, kt3::PidForm::PerPid, kt3::PidForm::ListMpe32,
                            kt3::PidForm::ListMpe16, kt3::PidForm::ListTyped16, kt3::PidForm::Tau}) {
    kt3::PidTable table;
    if (kt3::ParsePidTable(form, d, table)) {
      // A table decoded from any reply must be writable as it stands.
      (void)kt3::BuildPidWrite(form, table);
    }
  }
  kt3::PatTable pat;
  (void)kt3::ParsePat(d, pat);
  kt3::CamProgramList cam;
  (void)kt3::ParseCamProgramsReply(d, cam);
  std::uint16_t watchdog = 0;
  (void)kt3::ParseCamWatchdog(d, watchdog);
  kt3::FixedKeyTable keys;
  (void)kt3::ParseFixedKeys(d, keys);
  kt3::IpRemapTable remap;
  (void)kt3::ParseIpRemap(d, remap);
  kt3::TrapSettings traps;
  (void)kt3::ParseTraps(d, traps);
  for (kt3::NetworkForm form :
       {kt3::NetworkForm::Plain22, kt3::NetworkForm::Signed46, kt3::NetworkForm::Tau48}) {
    kt3::NetworkSettings settings;
    std::uint8_t flags = 0;
    (void)kt3::ParseNetworkCommand(form, d, settings, flags);
  }
  for (kt3::TuningForm form : {kt3::TuningForm::Plain6, kt3::TuningForm::Signed30, kt3::TuningForm::Word6}) {
    kt3::TuningValues values;
    (void)kt3::ParseTuningCommand(form, d, values);
  }
  kt3::MacAddress mac{};
  kt3::Password8 password{};
  (void)kt3::ParsePasswordCommand(d, mac, password);
  (void)kt3::ParseRebootCommand(d);
  return 0;
}
