// SPDX-License-Identifier: Apache-2.0
// Input files of kt3ctl come from operators and scripts: any bytes must end
// in a clean refusal (a usage error from kt3ctl's JSON parser, or an
// InputError naming the field) or in a record that converts back to JSON and
// reads again to the same JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input_file.h"
#include "json/fixed_keys_json.h"
#include "json/ip_remap_json.h"
#include "json/network_tuning_json.h"
#include "json/pid_table_json.h"
#include "json/program_tables_json.h"
#include "json/traps_json.h"

namespace {

using kt3::cli::InputError;
using kt3::cli::Json;

template <typename Read, typename Write>
void Check(const Json& json, Read read, Write write) {
  try {
    const Json first = write(read(json));
    if (write(read(first)) != first) std::abort();
  } catch (const InputError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // What get --json printed for several receivers, as set reads it: each
  // record is then read like a file of one.
  try {
    if (const auto records = kt3::cli::ReadFleetRecords(text, "input")) {
      for (const auto& record : *records) {
        if (record.result) Check(*record.result, kt3::cli::PatFromJson, kt3::cli::PatToJson);
      }
    }
  } catch (const kt3::cli::CommandError&) {
  }
  Json json;
  try {
    json = kt3::cli::ParseJsonText(text, "input");
  } catch (const kt3::cli::CommandError&) {  // exit status 2: not valid JSON, too deep, a repeated key
    return 0;
  }
  using namespace kt3::cli;
  Check(json, PidTableFromJson, PidTableToJson);
  Check(json, PatFromJson, PatToJson);
  Check(json, CamProgramsFromJson, CamProgramsToJson);
  Check(json, FixedKeysFromJson, FixedKeysToJson);
  Check(json, IpRemapFromJson, IpRemapToJson);
  Check(json, TrapsFromJson, TrapsToJson);
  Check(json, NetworkFromJson, NetworkToJson);
  Check(json, TuningFromJson, TuningToJson);
  return 0;
}
