// SPDX-License-Identifier: Apache-2.0
#include "json/program_tables_json.h"

namespace kt3::cli {

Json PatToJson(const PatTable& table) {
  Json json = Json::object();
  // Both arrays are written whole, as plain numbers in the table's order.
  json["programNumbers"] = table.programNumbers;
  json["pmtPids"] = table.pmtPids;
  return json;
}

PatTable PatFromJson(const Json& json) {
  RequireOnlyFields(json, "", {"programNumbers", "pmtPids"});
  PatTable table;
  // Each array must have the table's full length; program numbers take their element type's full
  // range, while PMT PIDs are capped at kEmptyPid.
  ReadUnsignedArray(json, "programNumbers", "", table.programNumbers);
  ReadUnsignedArray(json, "pmtPids", "", table.pmtPids, kEmptyPid);
  return table;
}

Json CamProgramsToJson(const CamProgramList& list) {
  Json json = Json::object();
  json["camPrograms"] = list.camPrograms;
  json["camProgramInfo"] = list.camProgramInfo;
  return json;
}

CamProgramList CamProgramsFromJson(const Json& json) {
  // camProgramInfo is what the receiver reports; get prints it, set ignores it.
  RequireOnlyFields(json, "", {"camPrograms", "camProgramInfo"});
  // list.camProgramInfo keeps its default value whatever the file holds.
  CamProgramList list;
  ReadUnsignedArray(json, "camPrograms", "", list.camPrograms);
  return list;
}

}  // namespace kt3::cli
