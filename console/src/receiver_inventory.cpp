// SPDX-License-Identifier: Apache-2.0
#include "kt3console/receiver_inventory.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"

namespace kt3console {
namespace {

// A site's worth; the file is read at start and on every SIGHUP.
constexpr std::size_t kMostListed = 65536;
// ReadInventory rejects larger files before parsing.
constexpr std::size_t kLargestFile = 8 * 1024 * 1024;

// Empty when a receiver can have the address: reports come from a unicast
// address, never from the whole-network, multicast or broadcast ones.
std::string AddressProblem(const std::string& word, kt3::Ipv4& ip) {
  if (!kt3::ParseIpv4(word, ip)) return "expected an address a.b.c.d, got \"" + Printable(word) + "\"";
  if (ip[0] == 0 || ip[0] >= 224 || ip[3] == 255)
    return word + " is no receiver's address (a network, multicast or broadcast address)";
  return {};
}

}  // namespace

// Printable ASCII passes through. Control bytes, bytes 0x7F and up, and the backslash itself
// become \xNN, so a tab shows as \x09 and a backslash as \x5C, and the output cannot be misread.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// All or nothing: the first bad line clears every receiver read so far and returns an error
// prefixed with the escaped name and line number. Text after # is dropped and the rest is split on
// whitespace.
InventoryResult ParseInventory(std::string_view text, const std::string& shownName) {
  InventoryResult result;
  std::istringstream lines{std::string(text)};
  std::string line;
  // Blank and comment lines still count, so error numbers match the line numbers in the file.
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string where = Printable(shownName) + ":" + std::to_string(number) + ": ";
    auto fail = [&](const std::string& why) {
      result.receivers.clear();
      result.error = where + why;
      return result;
    };
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    if (words.empty()) continue;
    if (words.size() > 3)
      return fail("expected ADDRESS [MAC [STATUS-PORT]], got " + std::to_string(words.size()) + " fields");
    ExpectedReceiver expected;
    if (const std::string problem = AddressProblem(words[0], expected.ip); !problem.empty()) return fail(problem);
    if (words.size() > 1) {
      kt3::MacAddress mac{};
      if (!kt3::ParseMac(words[1], mac))
        return fail("expected a MAC address XX:XX:XX:XX:XX:XX, got \"" + Printable(words[1]) + "\"");
      if (!kt3::IsReceiverMac(mac))
        return fail(words[1] + " is not a receiver's MAC address (they begin 02:A7:3C)");
      expected.mac = mac;
    }
    if (words.size() > 2) {
      const std::string& word = words[2];
      unsigned long value = 0;
      // At most five digits keeps stoul from throwing or overflowing. "+80" and "" fail here,
      // while "70000" passes and is refused by the range check.
      bool digits = !word.empty() && word.size() <= 5;
      for (const char c : word) digits = digits && c >= '0' && c <= '9';
      if (digits) value = std::stoul(word);
      if (!digits || value > 65535 || !kt3::IsStatusPort(static_cast<std::uint16_t>(value)))
        return fail("\"" + Printable(word) + "\" is not one of the status ports " + kt3::StatusPortsText());
      expected.statusPort = static_cast<std::uint16_t>(value);
    }
    result.receivers.push_back(expected);
    // Checked after the push, so the 65537th receiver is the one that fails.
    if (result.receivers.size() > kMostListed) return fail("more than 65536 receivers");
  }
  return result;
}

InventoryResult ReadInventory(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {{}, "cannot read " + Printable(path)};
  std::string text;
  text.resize(kLargestFile + 1);
  // Asking for one byte past the limit shows an oversized file through gcount without reading all
  // of it. A short file sets eof and fail, not bad.
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (file.bad()) return {{}, "cannot read " + Printable(path)};
  text.resize(static_cast<std::size_t>(file.gcount()));
  if (text.size() > kLargestFile) return {{}, Printable(path) + ": larger than 8 MiB"};
  return ParseInventory(text, path);
}

}  // namespace kt3console
