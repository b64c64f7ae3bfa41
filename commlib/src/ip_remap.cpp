// SPDX-License-Identifier: Apache-2.0
#include "ip_remap.h"

#include "bytes.h"
#include "kt3comm/kinds.h"
#include "kt3comm/tables.h"
#include "kt3comm/validators.h"

namespace kt3 {

// Encodes and decodes the IP remap table command, checks a table before it is written, and runs
// the read and write exchanges. Both exchanges sign a command from BuildIpRemapCommand and send it
// through the device's transport on the tables::kIpRemap port and family. A read parses the reply
// into a table that is reset first. Action and TTL travel as 16-bit big-endian words and are cut
// back to their low byte when parsed.
std::vector<std::uint8_t> BuildIpRemapCommand(std::uint16_t operation, const IpRemapTable& t) {
  std::vector<std::uint8_t> p(ipremap::kSize, 0);
  putU16be(p, ipremap::kOperation, operation);
  if (operation != ipremap::kWrite) return p;
  putU16be(p, ipremap::kEnabled, t.remapEnabled);
  for (std::size_t r = 0; r < t.rules.size(); ++r) {
    const IpRemapRule& rule = t.rules[r];
    // Rule r starts at 4 + 16 * r; with 16 rules, the last one ends at 260, where the nonce
    // begins.
    const std::size_t at = ipremap::kRules + r * ipremap::kRuleStride;
    putU16be(p, at + ipremap::kRuleAction, rule.action);
    putU16be(p, at + ipremap::kRuleTtl, rule.ttl);
    putBytes(p, at + ipremap::kRuleOriginalIp, rule.originalIp);
    putBytes(p, at + ipremap::kRuleNewIp, rule.newIp);
    putBytes(p, at + ipremap::kRuleMask, rule.mask);
  }
  return p;
}

bool ParseIpRemap(std::span<const std::uint8_t> d, IpRemapTable& t) {
  if (d.size() != ipremap::kSize) return false;
  t = IpRemapTable{};
  // Any nonzero enabled word reads as 1.
  t.remapEnabled = getU16be(d, ipremap::kEnabled) != 0 ? 1 : 0;
  for (std::size_t r = 0; r < t.rules.size(); ++r) {
    IpRemapRule& rule = t.rules[r];
    const std::size_t at = ipremap::kRules + r * ipremap::kRuleStride;
    rule.action = static_cast<std::uint8_t>(getU16be(d, at + ipremap::kRuleAction));
    rule.ttl = static_cast<std::uint8_t>(getU16be(d, at + ipremap::kRuleTtl));
    getBytes(d, at + ipremap::kRuleOriginalIp, rule.originalIp);
    getBytes(d, at + ipremap::kRuleNewIp, rule.newIp);
    getBytes(d, at + ipremap::kRuleMask, rule.mask);
  }
  return true;
}

namespace {

// A first octet of 0 stands for "no address", and then all of it must be 0.
bool AddressValid(const Ipv4& ip) { return ip[0] != 0 || ip == Ipv4{}; }

// Once a one bit is seen going up from bit 0, no zero bit may follow.
bool MaskContiguous(const Ipv4& mask) {
  const std::uint32_t m = getU32be(mask, 0);
  bool seenOne = false;
  for (int bit = 0; bit < 32; ++bit) {
    const bool one = ((m >> bit) & 1U) != 0;
    if (one)
      seenOne = true;
    else if (seenOne)
      return false;
  }
  return true;
}

}  // namespace

ResultCode ValidateIpRemapTable(const IpRemapTable& t) {
  // Rules whose original address starts with 0 are not checked for duplicates. A later rule equal
  // to an earlier one in original address, new address and mask fails the table.
  for (std::size_t p = 0; p + 1 < t.rules.size(); ++p) {
    const IpRemapRule& a = t.rules[p];
    if (a.originalIp[0] == 0) continue;
    for (std::size_t q = p + 1; q < t.rules.size(); ++q) {
      const IpRemapRule& b = t.rules[q];
      if (a.originalIp == b.originalIp && a.newIp == b.newIp && a.mask == b.mask) return kFailure;
    }
  }
  // Every rule is checked, empty ones too; a rule of all zeros passes the address, mask and action
  // checks.
  for (const IpRemapRule& rule : t.rules) {
    if (!AddressValid(rule.originalIp) || !AddressValid(rule.newIp)) return kFailure;
    if (!MaskContiguous(rule.mask)) return kFailure;
    if (rule.action > ipremap::kMaxAction) return kFailure;
  }
  // remapEnabled must be 0 or 1.
  return t.remapEnabled <= 1 ? kSuccess : kFailure;
}

ResultCode IpRemapWrite(ReceiverDevice& device, const IpRemapTable& table) {
  std::vector<std::uint8_t> command = BuildIpRemapCommand(ipremap::kWrite, table);
  device.SignCommand(command);
  return device.transport().TableWrite(tables::kIpRemap.port, command, tables::kIpRemap.family);
}

ResultCode IpRemapRead(ReceiverDevice& device, IpRemapTable& table) {
  // The table is cleared before the exchange, so a failed read leaves it empty.
  table = IpRemapTable{};
  std::vector<std::uint8_t> request = BuildIpRemapCommand(ipremap::kRead, IpRemapTable{});
  device.SignCommand(request);
  std::vector<std::uint8_t> reply(ipremap::kSize);
  const ResultCode r =
      device.transport().TableRead(tables::kIpRemap.port, request, reply, tables::kIpRemap.family);
  if (r != kSuccess) return r;
  ParseIpRemap(reply, table);
  return kSuccess;
}

}  // namespace kt3
