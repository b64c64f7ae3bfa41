// SPDX-License-Identifier: Apache-2.0
// Operator text through the key entry and destination rules: three fields
// split at '\n' (PID, odd key, even key; the odd field doubles as a port).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "kt3editors/IpDataModel.h"
#include "kt3editors/key_dialogs.h"

using namespace kt3editors;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string fields[3];
  for (std::string& field : fields) {
    const std::size_t end = input.find('\n');
    field = std::string(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  kt3::FixedKeyTable keys = EmptyKeyTable();
  keys.keyPids[3] = 100;
  std::array<std::uint16_t, 32> pids{};
  pids.fill(kt3::kEmptyPid);
  pids[0] = 100;
  KeyEntryState state;
  LoadKeyEntryForPid(state, fields[0], keys, PidTextRule::HexWhenPrefixed);
  if (state.currentKeyPid > 0 && state.currentKeyPid < kt3::kEmptyPid)
    pids[1] = static_cast<std::uint16_t>(state.currentKeyPid);
  FixedKeyDialogModel dialog(state);
  dialog.pidText();
  dialog.ok({fields[1], fields[2]});
  FixedKeyDialogModel::ConvertToDvb({fields[1], fields[2]});
  for (TestWords words : {TestWords::Check, TestWords::Ignore}) {
    kt3::FixedKeyTable copy = keys;
    CommitPendingKeys(state, pids, copy, words);
  }
  CheckDestination(kt3::Ipv4{127, 0, 0, 9}, fields[1]);
  return 0;
}
