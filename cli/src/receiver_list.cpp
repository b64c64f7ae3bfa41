// SPDX-License-Identifier: Apache-2.0
#include "receiver_list.h"

#include <sstream>

#include "errors.h"
#include "input_file.h"
#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"
#include "session.h"
#include "json/json_fields.h"

namespace kt3::cli {

namespace {

// A list the size of a large site, far below what would strain a run.
constexpr std::size_t kMaxReceivers = 65536;

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Empty when the address can be a receiver's; otherwise why not. Commands
// go to the address as a unicast destination: the whole-network, broadcast
// and multicast addresses would reach other hosts or none.
std::string AddressProblem(const std::string& text) {
  Ipv4 ip{};
  // The form is checked here so that every entry shows the same message. The remaining checks are
  // passed the label --ip, even for entries read from a file.
  if (!ParseIpv4(text, ip)) return "expected an address a.b.c.d, got \"" + Printable(text) + "\"";
  return ReceiverAddressProblem(text, "--ip");
}

std::string MacProblem(const std::string& text) {
  MacAddress mac{};
  if (!ParseMac(text, mac)) return "expected a MAC address XX:XX:XX:XX:XX:XX, got \"" + Printable(text) + "\"";
  if (!IsReceiverMac(mac)) return Printable(text) + " is not a receiver's MAC address (they begin 02:A7:3C)";
  return {};
}

// At most five digits are accepted, so stoul can neither throw nor overflow; "+6516", " 6516" and
// "" all fail. "70000" has five digits but exceeds 65535, so port stays 0. Port 0 is the failure
// mark for both the form and the status-port check.
std::optional<std::uint16_t> StatusPortOf(const std::string& text, std::string& problem) {
  std::uint16_t port = 0;
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    const unsigned long value = std::stoul(text);
    if (value <= 65535 && IsStatusPort(static_cast<std::uint16_t>(value)))
      port = static_cast<std::uint16_t>(value);
  }
  if (port == 0) {
    problem = "\"" + Printable(text) + "\" is not one of the status ports " + StatusPortsText();
    return std::nullopt;
  }
  return port;
}

}  // namespace

std::vector<ReceiverTarget> ParseReceiverAddressList(const std::string& list) {
  std::vector<ReceiverTarget> targets;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    const std::string item =
        Trimmed(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (item.empty()) ThrowUsage("--ip: an empty entry in the list \"" + Printable(list) + "\"");
    if (const std::string problem = AddressProblem(item); !problem.empty()) ThrowUsage("--ip: " + problem);
    targets.push_back({item, {}, std::nullopt});
    // The count is checked after adding, so 65536 entries pass and the 65537th is refused.
    if (targets.size() > kMaxReceivers) ThrowUsage("--ip: more than 65536 receivers");
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return targets;
}

namespace {

// "kind 12 KT3 Iota", the comment discover writes: 12; 0 for any other comment.
unsigned KindOfComment(const std::string& comment) {
  std::istringstream words(comment);
  std::string word;
  unsigned kind = 0;
  // The first word must be "kind" and the second a number no larger than kKindSigma. "kind x" or a
  // number above it yields 0, which leaves the kind to be found on opening.
  if (!(words >> word) || word != "kind" || !(words >> kind) || kind > kKindSigma) return 0;
  return kind;
}

// What discover --json printed: [{"ip":..., "mac":..., "statusPort":..., "kind":...}, ...].
std::vector<ReceiverTarget> ParseDiscoveryJson(const std::string& text, const std::string& shownName) {
  const Json list = ParseJsonText(text, shownName);
  // Only the top-level array is accepted, and each entry needs a string ip; mac and statusPort are
  // optional but refused when malformed.
  if (!list.is_array()) ThrowUsage(shownName + ": expected the array discover --json prints");
  std::vector<ReceiverTarget> targets;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& entry = list[i];
    const std::string where = shownName + ": entry " + std::to_string(i) + ": ";
    if (!entry.is_object() || !entry.contains("ip") || !entry["ip"].is_string())
      ThrowUsage(where + "expected an object with ip");
    ReceiverTarget target;
    target.ip = entry["ip"].get<std::string>();
    if (const std::string problem = AddressProblem(target.ip); !problem.empty()) ThrowUsage(where + problem);
    if (entry.contains("mac")) {
      if (!entry["mac"].is_string()) ThrowUsage(where + "mac: expected a text XX:XX:XX:XX:XX:XX");
      target.mac = entry["mac"].get<std::string>();
      if (const std::string problem = MacProblem(target.mac); !problem.empty()) ThrowUsage(where + problem);
    }
    if (entry.contains("statusPort")) {
      std::string problem;
      // A statusPort that is not an unsigned number is turned into "?", so StatusPortOf refuses it
      // with its usual message.
      target.statusPort = StatusPortOf(entry["statusPort"].is_number_unsigned() ? entry["statusPort"].dump()
                                                                                : std::string("?"),
                                       problem);
      if (!target.statusPort) ThrowUsage(where + "statusPort: " + problem);
    }
    // A kind that is absent, not unsigned or above kKindSigma is ignored rather than refused.
    if (entry.contains("kind") && entry["kind"].is_number_unsigned() && entry["kind"].get<unsigned>() <= kKindSigma)
      target.kind = entry["kind"].get<unsigned>();
    targets.push_back(std::move(target));
    if (targets.size() > kMaxReceivers) ThrowUsage(shownName + ": more than 65536 receivers");
  }
  // An empty array is refused, just as a text list without any receiver is.
  if (targets.empty()) ThrowUsage(shownName + ": no receiver in it");
  return targets;
}

}  // namespace

std::vector<ReceiverTarget> ParseReceiverList(const std::string& text, const std::string& shownName) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // A first non-blank character of '[' selects the JSON that discover --json prints; any other
  // text is read line by line.
  if (first != std::string::npos && text[first] == '[') return ParseDiscoveryJson(text, shownName);
  std::vector<ReceiverTarget> targets;
  std::istringstream lines(text);
  std::string line;
  // Numbering counts blank and comment lines too, so each message points at the file's own line.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = shownName + ":" + std::to_string(number) + ": ";
    unsigned kind = 0;
    // Everything from the first '#' is a comment, and its kind applies to the address on the same
    // line. A line holding only a comment is skipped.
    if (const auto hash = line.find('#'); hash != std::string::npos) {
      kind = KindOfComment(line.substr(hash + 1));
      line.erase(hash);
    }
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (words.size() > 3)
      ThrowUsage(where + "expected ADDRESS [MAC [STATUS-PORT]], got " + std::to_string(words.size()) +
                 " fields");
    ReceiverTarget target;
    target.kind = kind;
    if (const std::string problem = AddressProblem(words[0]); !problem.empty()) ThrowUsage(where + problem);
    target.ip = words[0];
    if (words.size() > 1) {
      if (const std::string problem = MacProblem(words[1]); !problem.empty()) ThrowUsage(where + problem);
      target.mac = words[1];
    }
    if (words.size() > 2) {
      std::string problem;
      target.statusPort = StatusPortOf(words[2], problem);
      if (!target.statusPort) ThrowUsage(where + problem);
    }
    targets.push_back(std::move(target));
    if (targets.size() > kMaxReceivers) ThrowUsage(shownName + ": more than 65536 receivers");
  }
  if (targets.empty()) ThrowUsage(shownName + ": no receiver in it");
  return targets;
}

std::vector<ReceiverTarget> ReadReceiverFile(const std::string& path) {
  // "-" reads stdin and is shown as "stdin" in messages; default FileRules apply, unlike the
  // stricter password file.
  const std::string shown = path == "-" ? std::string("stdin") : Printable(path);
  return ParseReceiverList(ReadInputText(path, FileRules{}, shown), shown);
}

}  // namespace kt3::cli
