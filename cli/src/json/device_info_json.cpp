// SPDX-License-Identifier: Apache-2.0
#include "json/device_info_json.h"

#include "kt3comm/kinds.h"

namespace kt3::cli {

// ip and mac become the text that FormatIpv4 and FormatMac give, and kind appears twice: as its
// number and as its KindName.
Json DeviceInfoToJson(const DeviceInfo& info) {
  Json json = Json::object();
  json["ip"] = FormatIpv4(info.ip);
  json["mac"] = FormatMac(info.mac);
  json["statusPort"] = info.statusPort;
  json["kind"] = info.kind;
  json["kindName"] = KindName(info.kind);
  return json;
}

}  // namespace kt3::cli
