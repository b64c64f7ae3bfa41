// SPDX-License-Identifier: Apache-2.0
#include "receiver_list.h"

#include <sstream>

#include "errors.h"
#include "input_file.h"
#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"
#include "session.h"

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
  if (!ParseIpv4(text, ip)) return "expected an address a.b.c.d, got \"" + text + "\"";
  return ReceiverAddressProblem(text, "--ip");
}

std::string MacProblem(const std::string& text) {
  MacAddress mac{};
  if (!ParseMac(text, mac)) return "expected a MAC address XX:XX:XX:XX:XX:XX, got \"" + text + "\"";
  if (!IsReceiverMac(mac)) return text + " is not a receiver's MAC address (they begin 02:A7:3C)";
  return {};
}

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
    problem = "\"" + text + "\" is not one of the status ports " + StatusPortsText();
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
    if (item.empty()) ThrowUsage("--ip: an empty entry in the list \"" + list + "\"");
    if (const std::string problem = AddressProblem(item); !problem.empty()) ThrowUsage("--ip: " + problem);
    targets.push_back({item, {}, std::nullopt});
    if (targets.size() > kMaxReceivers) ThrowUsage("--ip: more than 65536 receivers");
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return targets;
}

std::vector<ReceiverTarget> ParseReceiverList(const std::string& text, const std::string& shownName) {
  std::vector<ReceiverTarget> targets;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = shownName + ":" + std::to_string(number) + ": ";
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (words.size() > 3)
      ThrowUsage(where + "expected ADDRESS [MAC [STATUS-PORT]], got " + std::to_string(words.size()) +
                 " fields");
    ReceiverTarget target;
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
  const std::string shown = path == "-" ? std::string("stdin") : path;
  return ParseReceiverList(ReadInputText(path, FileRules{}, shown), shown);
}

}  // namespace kt3::cli
