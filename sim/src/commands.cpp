// SPDX-License-Identifier: Apache-2.0
// Command decoding of a simulated receiver, one function per command port.
// Every layout is read from the receiver's side with named offsets; nothing of
// the communication library's packet code is used, so the two check each other.
#include "kt3sim/commands.h"

#include <algorithm>
#include <cstring>

#include "be.h"
#include "kt3comm/crypto.h"

namespace kt3sim {
namespace {

using Span = std::span<const std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

// Every digest is 20 bytes; each authenticated layout ends with one.
constexpr std::size_t kDigestSize = 20;
// Table commands carry one of these two operation codes in their first two bytes.
constexpr std::uint16_t kOpRead = 1;
constexpr std::uint16_t kOpWrite = 2;

// Kinds 7 and 10..15 use the 248-byte table of PID masks and destinations.
bool IsMasksKind(unsigned kind) { return kind == 7 || (kind >= 10 && kind <= 15); }

// With a cache, the key is derived again only when the MAC or the password differs from the one it
// was derived for, as after a password change or a control "mac" command. Without a cache, the key
// goes into the caller's `scratch`, so the returned reference is valid only as long as `scratch`.
const std::array<std::uint8_t, 20>& CommandKey(const ReceiverState& s, const CommandContext& c,
                                               std::array<std::uint8_t, 20>& scratch) {
  if (c.keyCache != nullptr) {
    KeyCache& cache = *c.keyCache;
    if (!cache.valid || cache.mac != s.mac || cache.password != s.password) {
      cache.key = kt3::DeriveCommandKey(s.mac, s.password);
      cache.mac = s.mac;
      cache.password = s.password;
      cache.valid = true;
    }
    return cache.key;
  }
  scratch = kt3::DeriveCommandKey(s.mac, s.password);
  return scratch;
}

// Judges the digest at `digestAt` (which ends the datagram); the verdict is
// Echo when the command may be obeyed.
Verdict Authenticate(const ReceiverState& s, Span d, std::size_t digestAt, const CommandContext& c) {
  // A refusal is decided before any digest is computed.
  if (c.refuseAuthenticated) return Verdict::Refused;
  std::array<std::uint8_t, 20> scratch{};
  const auto& key = CommandKey(s, c, scratch);
  // The digest covers every byte before `digestAt` and is compared with the 20 bytes from there.
  // Callers check sizes first so that these end the datagram; for example, 228 + 20 = 248 for the
  // PID masks.
  const auto digest = kt3::KeyedDigest(key, d.first(digestAt));
  return std::equal(digest.begin(), digest.end(), d.begin() + static_cast<std::ptrdiff_t>(digestAt))
             ? Verdict::Echo
             : Verdict::DigestFailure;
}

// Replies to reads carry the nonce of the request and the receiver's own
// digest, as the receivers do; the library does not look at either.
void Sign(const ReceiverState& s, Bytes& reply, std::size_t nonceAt, Span request, std::size_t requestNonceAt,
          const CommandContext& c) {
  // The nonce is copied only when it fits in both buffers; otherwise the reply keeps zeros there.
  if (requestNonceAt + 2 <= request.size() && nonceAt + 2 <= reply.size()) {
    reply[nonceAt] = request[requestNonceAt];
    reply[nonceAt + 1] = request[requestNonceAt + 1];
  }
  // The digest goes right after the nonce and covers everything before it, nonce included. For a
  // traps reply of 44 bytes, the nonce is at 22..23 and the digest at 24..43. A reply too short
  // for it is left unsigned.
  const std::size_t digestAt = nonceAt + 2;
  if (digestAt + kDigestSize > reply.size()) return;
  std::array<std::uint8_t, 20> scratch{};
  const auto digest = kt3::KeyedDigest(CommandKey(s, c, scratch), std::span(reply).first(digestAt));
  std::copy(digest.begin(), digest.end(), reply.begin() + static_cast<std::ptrdiff_t>(digestAt));
}

CommandOutcome Echo(Span d, const char* what) {
  CommandOutcome out;
  out.verdict = Verdict::Echo;
  // An echo is a byte-for-byte copy of the request.
  out.reply.assign(d.begin(), d.end());
  out.what = what;
  return out;
}

CommandOutcome Answer(Bytes reply, const char* what) {
  CommandOutcome out;
  out.verdict = Verdict::Answer;
  out.reply = std::move(reply);
  out.what = what;
  return out;
}

// Carries a verdict and a label but no reply bytes.
CommandOutcome Ignore(Verdict verdict, const char* what) {
  CommandOutcome out;
  out.verdict = verdict;
  out.what = what;
  return out;
}

// ------------------------------------------------------------------ network

CommandOutcome Network(ReceiverState& s, Span d, const CommandContext& c) {
  // Fields are written into a copy that is committed only after the size and digest checks pass,
  // so a rejected command leaves the settings as they were.
  NetworkState n = s.network;
  // Unauthenticated kinds put the status destination first. Byte 20 is not read.
  if (!KindAuthenticated(s.kind)) {
    // statusDestinationIp, mask, gateway, status port, receiver IP, listen port, 5, flags
    if (d.size() != 22) return Ignore(Verdict::Bad, "network: wrong size");
    n.statusDestinationIp = be::Bytes<4>(d, 0);
    n.subnetMask = be::Bytes<4>(d, 4);
    n.defaultGateway = be::Bytes<4>(d, 8);
    n.statusDestinationPort = be::U16(d, 12);
    n.ip = be::Bytes<4>(d, 14);
    n.listenPort = be::U16(d, 18);
    n.networkFlags = d[21];
  } else if (s.kind == 9) {
    // Kind 9: 28 bytes of settings, then a 20-byte digest. The status port comes before the status
    // IP.
    if (d.size() != 48) return Ignore(Verdict::Bad, "network: wrong size");
    if (auto v = Authenticate(s, d, 28, c); v != Verdict::Echo) return Ignore(v, "network");
    n.ip = be::Bytes<4>(d, 0);
    n.subnetMask = be::Bytes<4>(d, 4);
    n.defaultGateway = be::Bytes<4>(d, 8);
    n.statusDestinationPort = be::U16(d, 12);
    n.statusDestinationIp = be::Bytes<4>(d, 14);
    n.listenPort = be::U16(d, 18);
    n.networkFlags = d[21];
  } else {
    // The other authenticated kinds: 26 + 20 bytes, with the status IP before the port. Bytes
    // 22..25 are covered by the digest but not read.
    if (d.size() != 46) return Ignore(Verdict::Bad, "network: wrong size");
    if (auto v = Authenticate(s, d, 26, c); v != Verdict::Echo) return Ignore(v, "network");
    n.ip = be::Bytes<4>(d, 0);
    n.subnetMask = be::Bytes<4>(d, 4);
    n.defaultGateway = be::Bytes<4>(d, 8);
    n.statusDestinationIp = be::Bytes<4>(d, 12);
    n.statusDestinationPort = be::U16(d, 16);
    n.listenPort = be::U16(d, 18);
    n.networkFlags = d[21];
  }
  s.network = n;
  auto out = Echo(d, "network settings write");
  // Tells the caller that the receiver's own address or port may have changed.
  out.networkChanged = true;
  return out;
}

// ------------------------------------------------------------------ tuning

CommandOutcome Tuning(ReceiverState& s, Span d, const CommandContext& c) {
  auto& t = s.tuning;
  // Bit 7 of the LNB flags always comes from the state, never from the command. For example, state
  // 0x80 and command byte 0x05 give 0x85.
  const auto keepFault = static_cast<std::uint8_t>(t.lnbFlags & 0x80);
  // Kinds 5 and 8 take only the tuning word from the first two bytes. This is checked before the
  // authenticated test, so these kinds never authenticate here.
  if (s.kind == 5 || s.kind == 8) {
    if (d.size() != 6) return Ignore(Verdict::Bad, "tuning: wrong size");
    t.tuningWord = be::U16(d, 0);
    return Echo(d, "tuning word write");
  }
  if (KindAuthenticated(s.kind)) {
    // Ten bytes of settings plus a 20-byte digest; only this form carries the LO frequency, at
    // bytes 6..7.
    if (d.size() != 30) return Ignore(Verdict::Bad, "tuning: wrong size");
    if (auto v = Authenticate(s, d, 10, c); v != Verdict::Echo) return Ignore(v, "tuning");
    t.loFrequencyMhz = be::U16(d, 6);
  } else if (d.size() != 6) {
    return Ignore(Verdict::Bad, "tuning: wrong size");
  }
  // These three fields share their offsets in the 6-byte and 30-byte forms.
  t.symbolRateKsps = be::U16(d, 0);
  t.lbandFrequency = be::U16(d, 2);
  t.lnbFlags = static_cast<std::uint8_t>((d[4] & 0x7F) | keepFault);
  return Echo(d, "tuning write");
}

// ------------------------------------------------------------------ PID table

Bytes MasksTable(const ReceiverState& s) {
  // 248 bytes: operation, 32 word/mask pairs at 2..129, and 16 destinations of IP and port at
  // 130..225. That leaves 226..227 for the nonce and 228..247 for the digest added by Sign.
  Bytes r(248, 0);
  be::PutU16(r, 0, kOpRead);
  for (std::size_t i = 0; i < 32; ++i) {
    be::PutU16(r, 2 + 4 * i, s.pidTable.pidWords[i]);
    be::PutU16(r, 4 + 4 * i, s.pidTable.destinationMasks[i]);
  }
  for (std::size_t j = 0; j < 16; ++j) {
    be::PutBytes(r, 130 + 6 * j, s.pidTable.destinations[j].ip);
    be::PutU16(r, 134 + 6 * j, s.pidTable.destinations[j].port);
  }
  return r;
}

CommandOutcome PidMasks(ReceiverState& s, Span d, const CommandContext& c) {
  if (d.size() != 248) return Ignore(Verdict::Bad, "pid table: wrong size");
  const auto op = be::U16(d, 0);
  // Size and operation are checked before the digest, so a malformed request is reported as Bad,
  // not as a digest failure.
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "pid table: unknown operation");
  if (auto v = Authenticate(s, d, 228, c); v != Verdict::Echo) return Ignore(v, "pid table");
  if (op == kOpRead) {
    auto reply = MasksTable(s);
    Sign(s, reply, 226, d, 226, c);
    return Answer(std::move(reply), "pid table read");
  }
  // A write replaces all 32 pairs and all 16 destinations; no partial update exists.
  for (std::size_t i = 0; i < 32; ++i) {
    s.pidTable.pidWords[i] = be::U16(d, 2 + 4 * i);
    s.pidTable.destinationMasks[i] = be::U16(d, 4 + 4 * i);
  }
  for (std::size_t j = 0; j < 16; ++j) {
    s.pidTable.destinations[j] = {be::Bytes<4>(d, 130 + 6 * j), be::U16(d, 134 + 6 * j)};
  }
  return Echo(d, "pid table write");
}

// Kinds 3, 4, 5 (list) and 6, 8 (per-PID destination): 8 bytes per entry,
// unsigned read request of two bytes.
CommandOutcome PidEntries(ReceiverState& s, Span d) {
  // Kinds 4 and 5 hold 16 entries (130 bytes), the others 32 (258 bytes). Each entry is 8 bytes,
  // with its PID word at the entry's offset +6.
  const std::size_t entries = (s.kind == 4 || s.kind == 5) ? 16 : 32;
  const std::size_t size = 2 + 8 * entries;
  const bool perPid = s.kind == 6 || s.kind == 8;
  // A read is the bare 2-byte operation code and these kinds never authenticate. Bytes 2..7 of
  // each entry stay zero unless the kind has per-PID destinations.
  if (d.size() == 2 && be::U16(d, 0) == kOpRead) {
    Bytes r(size, 0);
    be::PutU16(r, 0, kOpRead);
    for (std::size_t i = 0; i < entries; ++i) {
      if (perPid) {
        be::PutBytes(r, 2 + 8 * i, s.pidTable.pidDestinations[i].ip);
        be::PutU16(r, 6 + 8 * i, s.pidTable.pidDestinations[i].port);
      }
      be::PutU16(r, 8 + 8 * i, s.pidTable.pidWords[i]);
    }
    return Answer(std::move(r), "pid table read");
  }
  // A write must be the full table with the write code; any other length, including a 2-byte write
  // code, is Bad.
  if (d.size() != size) return Ignore(Verdict::Bad, "pid table: wrong size");
  if (be::U16(d, 0) != kOpWrite) return Ignore(Verdict::Bad, "pid table: unknown operation");
  for (std::size_t i = 0; i < entries; ++i) {
    if (perPid) s.pidTable.pidDestinations[i] = {be::Bytes<4>(d, 2 + 8 * i), be::U16(d, 6 + 8 * i)};
    s.pidTable.pidWords[i] = be::U16(d, 8 + 8 * i);
  }
  return Echo(d, "pid table write");
}

CommandOutcome PidKind9(ReceiverState& s, Span d, const CommandContext& c) {
  // A kind 9 read is 24 bytes: the operation, a nonce at 2..3 and a digest at 4..23. The 56-byte
  // reply holds 16 PID words at 2..33, the echoed nonce at 34..35 and the digest at 36..55.
  if (d.size() == 24 && be::U16(d, 0) == kOpRead) {
    if (auto v = Authenticate(s, d, 4, c); v != Verdict::Echo) return Ignore(v, "pid table");
    Bytes r(56, 0);
    be::PutU16(r, 0, kOpRead);
    for (std::size_t i = 0; i < 16; ++i) be::PutU16(r, 2 + 2 * i, s.pidTable.pidWords[i]);
    Sign(s, r, 34, d, 2, c);
    return Answer(std::move(r), "pid table read");
  }
  // A kind 9 write uses the reply layout, with its digest at 36 covering bytes 0..35.
  if (d.size() != 56) return Ignore(Verdict::Bad, "pid table: wrong size");
  if (be::U16(d, 0) != kOpWrite) return Ignore(Verdict::Bad, "pid table: unknown operation");
  if (auto v = Authenticate(s, d, 36, c); v != Verdict::Echo) return Ignore(v, "pid table");
  for (std::size_t i = 0; i < 16; ++i) s.pidTable.pidWords[i] = be::U16(d, 2 + 2 * i);
  return Echo(d, "pid table write");
}

CommandOutcome PidTable(ReceiverState& s, Span d, const CommandContext& c) {
  // The masks kinds are tested first, then kind 9; every other kind uses the entry list.
  if (IsMasksKind(s.kind)) return PidMasks(s, d, c);
  if (s.kind == 9) return PidKind9(s, d, c);
  return PidEntries(s, d);
}

// ------------------------------------------------------------------ PAT and CAM

CommandOutcome Pat(ReceiverState& s, Span d, const CommandContext& c) {
  // 88 bytes: the operation, 16 program/PMT pairs at 2..65, a nonce at 66..67 and a digest at
  // 68..87.
  if (d.size() != 88) return Ignore(Verdict::Bad, "pat: wrong size");
  const auto op = be::U16(d, 0);
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "pat: unknown operation");
  if (auto v = Authenticate(s, d, 68, c); v != Verdict::Echo) return Ignore(v, "pat");
  if (op == kOpRead) {
    Bytes r(88, 0);
    be::PutU16(r, 0, kOpRead);
    for (std::size_t i = 0; i < 16; ++i) {
      be::PutU16(r, 2 + 4 * i, s.pat.programNumbers[i]);
      be::PutU16(r, 4 + 4 * i, s.pat.pmtPids[i]);
    }
    Sign(s, r, 66, d, 66, c);
    return Answer(std::move(r), "pat read");
  }
  for (std::size_t i = 0; i < 16; ++i) {
    s.pat.programNumbers[i] = be::U16(d, 2 + 4 * i);
    s.pat.pmtPids[i] = be::U16(d, 4 + 4 * i);
  }
  return Echo(d, "pat write");
}

CommandOutcome CamPrograms(ReceiverState& s, Span d, const CommandContext& c) {
  // 56 bytes: the operation, 16 programs at 2..33, then two bytes, and a digest at 36..55.
  if (d.size() != 56) return Ignore(Verdict::Bad, "cam programs: wrong size");
  const auto op = be::U16(d, 0);
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "cam programs: unknown operation");
  if (auto v = Authenticate(s, d, 36, c); v != Verdict::Echo) return Ignore(v, "cam programs");
  if (op == kOpRead) {
    // The reply is longer than the request: programs and their state words.
    Bytes r(66, 0);
    // Bytes 0..1 of this reply stay zero and it is not signed.
    for (std::size_t i = 0; i < 16; ++i) {
      be::PutU16(r, 2 + 2 * i, s.cam.programs[i]);
      be::PutU16(r, 34 + 2 * i, s.cam.programInfo[i]);
    }
    return Answer(std::move(r), "cam programs read");
  }
  // A slot set to 0 clears its state word, and a slot given a different program takes
  // `newProgramInfo`. Example: a slot holding 100 keeps its word if 100 is written again, and gets
  // `newProgramInfo` if 200 is written.
  for (std::size_t i = 0; i < 16; ++i) {
    const auto program = be::U16(d, 2 + 2 * i);
    if (program == 0) {
      s.cam.programInfo[i] = 0;
    } else if (program != s.cam.programs[i]) {
      s.cam.programInfo[i] = s.cam.newProgramInfo;
    }
    s.cam.programs[i] = program;
  }
  return Echo(d, "cam programs write");
}

CommandOutcome CamWatchdog(ReceiverState& s, Span d, const CommandContext& c) {
  // 26 bytes: the operation, the watchdog at 2..3, a nonce at 4..5 and a digest at 6..25.
  if (d.size() != 26) return Ignore(Verdict::Bad, "cam watchdog: wrong size");
  const auto op = be::U16(d, 0);
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "cam watchdog: unknown operation");
  if (auto v = Authenticate(s, d, 6, c); v != Verdict::Echo) return Ignore(v, "cam watchdog");
  if (op == kOpRead) {
    Bytes r(26, 0);
    be::PutU16(r, 0, kOpRead);
    be::PutU16(r, 2, s.cam.watchdog);
    Sign(s, r, 4, d, 4, c);
    return Answer(std::move(r), "cam watchdog read");
  }
  s.cam.watchdog = be::U16(d, 2);
  return Echo(d, "cam watchdog write");
}

CommandOutcome CamReset(ReceiverState& s, Span d) {
  // A reset must be exactly these four bytes and needs no digest; each one only raises the reset
  // count.
  static constexpr std::uint8_t kReset[4] = {0x19, 0x65, 0x04, 0x05};
  if (d.size() != 4 || std::memcmp(d.data(), kReset, 4) != 0)
    return Ignore(Verdict::Bad, "cam reset: garbage");
  ++s.cam.resets;
  return Echo(d, "cam reset");
}

// ------------------------------------------------------------------ fixed keys

// The entry area is TEA-encrypted block by block with a key that grows by the
// increment in each of its four words after every block.
void DecryptEntryArea(std::span<std::uint8_t> area, const CipherConfig& cipher) {
  // The key is a local copy, so every call starts from the configured key. After each 8-byte
  // block, each big-endian word of the key grows by the increment, wrapping modulo 2^32. A tail
  // shorter than 8 bytes is left as it is, but the 640-byte area is 80 whole blocks.
  std::array<std::uint8_t, 16> key = cipher.key;
  for (std::size_t at = 0; at + 8 <= area.size(); at += 8) {
    kt3::TeaDecryptBlock(std::span<std::uint8_t, 8>(area.data() + at, 8), key);
    for (std::size_t w = 0; w < 4; ++w) be::PutU32(key, 4 * w, be::U32(key, 4 * w) + cipher.increment);
  }
}

CommandOutcome FixedKeys(ReceiverState& s, Span d, const CommandContext& c) {
  // 664 bytes: the operation, 64 entries of 10 bytes at 2..641 (PID word, then 8 key bytes), a
  // nonce at 642..643 and a digest at 644..663.
  if (d.size() != 664) return Ignore(Verdict::Bad, "fixed keys: wrong size");
  const auto op = be::U16(d, 0);
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "fixed keys: unknown operation");
  if (auto v = Authenticate(s, d, 644, c); v != Verdict::Echo) return Ignore(v, "fixed keys");
  // A read returns the keys unencrypted.
  if (op == kOpRead) {
    Bytes r(664, 0);
    be::PutU16(r, 0, kOpRead);
    for (std::size_t i = 0; i < 64; ++i) {
      be::PutU16(r, 2 + 10 * i, s.fixedKeys[i].pidWord);
      be::PutBytes(r, 4 + 10 * i, s.fixedKeys[i].key);
    }
    Sign(s, r, 642, d, 642, c);
    return Answer(std::move(r), "fixed keys read");
  }
  // The cipher is required only after the digest is accepted, so a bad digest is reported before a
  // missing cipher.
  if (c.cipher == nullptr) return Ignore(Verdict::NoCipher, "fixed keys: no cipher key configured");
  // The entry area is copied out before it is decrypted, so offsets in `plain` are two less than
  // in the datagram.
  Bytes plain(d.begin() + 2, d.begin() + 642);
  DecryptEntryArea(plain, *c.cipher);
  for (std::size_t i = 0; i < 64; ++i) {
    s.fixedKeys[i].pidWord = be::U16(plain, 10 * i);
    s.fixedKeys[i].key = be::Bytes<8>(plain, 2 + 10 * i);
  }
  return Echo(d, "fixed keys write");
}

// ------------------------------------------------------------------ IP remap

CommandOutcome IpRemap(ReceiverState& s, Span d, const CommandContext& c) {
  // 282 bytes: the operation, the enable word at 2..3, 16 rules of 16 bytes at 4..259 (action,
  // TTL, original IP, new IP, mask), a nonce at 260..261 and a digest at 262..281.
  if (d.size() != 282) return Ignore(Verdict::Bad, "ip remap: wrong size");
  const auto op = be::U16(d, 0);
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "ip remap: unknown operation");
  if (auto v = Authenticate(s, d, 262, c); v != Verdict::Echo) return Ignore(v, "ip remap");
  if (op == kOpRead) {
    Bytes r(282, 0);
    be::PutU16(r, 0, kOpRead);
    be::PutU16(r, 2, s.ipRemap.enabled);
    for (std::size_t i = 0; i < 16; ++i) {
      const auto& rule = s.ipRemap.rules[i];
      be::PutU16(r, 4 + 16 * i, rule.action);
      be::PutU16(r, 6 + 16 * i, rule.ttl);
      be::PutBytes(r, 8 + 16 * i, rule.originalIp);
      be::PutBytes(r, 12 + 16 * i, rule.newIp);
      be::PutBytes(r, 16 + 16 * i, rule.mask);
    }
    Sign(s, r, 260, d, 260, c);
    return Answer(std::move(r), "ip remap read");
  }
  s.ipRemap.enabled = be::U16(d, 2);
  for (std::size_t i = 0; i < 16; ++i) {
    auto& rule = s.ipRemap.rules[i];
    rule.action = be::U16(d, 4 + 16 * i);
    rule.ttl = be::U16(d, 6 + 16 * i);
    rule.originalIp = be::Bytes<4>(d, 8 + 16 * i);
    rule.newIp = be::Bytes<4>(d, 12 + 16 * i);
    rule.mask = be::Bytes<4>(d, 16 + 16 * i);
  }
  return Echo(d, "ip remap write");
}

// ------------------------------------------------------------------ traps

CommandOutcome Traps(ReceiverState& s, Span d, const CommandContext& c) {
  // 44 bytes: the trap fields at 2..21, a nonce at 22..23 and a digest at 24..43.
  if (d.size() != 44) return Ignore(Verdict::Bad, "traps: wrong size");
  const auto op = be::U16(d, 0);
  if (op != kOpRead && op != kOpWrite) return Ignore(Verdict::Bad, "traps: unknown operation");
  if (auto v = Authenticate(s, d, 24, c); v != Verdict::Echo) return Ignore(v, "traps");
  auto& t = s.traps;
  if (op == kOpRead) {
    Bytes r(44, 0);
    be::PutU16(r, 0, kOpRead);
    be::PutU16(r, 2, t.monitoringInterval);
    be::PutBytes(r, 4, t.trapIp);
    be::PutU16(r, 8, t.trapPort);
    be::PutU16(r, 10, t.dataLockWord);
    be::PutU16(r, 12, t.vberThreshold);
    be::PutU32(r, 14, t.tsUncorrectablesThreshold);
    be::PutU16(r, 18, t.ethTxErrorThreshold);
    be::PutU16(r, 20, t.flags);
    Sign(s, r, 22, d, 22, c);
    return Answer(std::move(r), "traps read");
  }
  t.monitoringInterval = be::U16(d, 2);
  t.trapIp = be::Bytes<4>(d, 4);
  t.trapPort = be::U16(d, 8);
  t.dataLockWord = be::U16(d, 10);
  t.vberThreshold = be::U16(d, 12);
  t.tsUncorrectablesThreshold = be::U32(d, 14);
  t.ethTxErrorThreshold = be::U16(d, 18);
  t.flags = be::U16(d, 20);
  return Echo(d, "traps write");
}

// ------------------------------------------------------------------ password

// The command names the receiver by its MAC address and is signed with the new
// password, so only someone holding the cipher key can produce it.
CommandOutcome Password(ReceiverState& s, Span d, const CommandContext& c) {
  // Kind 9 sends two 8-byte blocks and a digest (36 bytes). Other kinds add two bytes at 16..17,
  // which are digested but not decrypted (38 bytes).
  const std::size_t size = s.kind == 9 ? 36 : 38;
  const std::size_t digestAt = s.kind == 9 ? 16 : 18;
  if (d.size() != size) return Ignore(Verdict::Bad, "password change: wrong size");
  // A refusal is checked before the cipher, so it applies even when no cipher is configured.
  if (c.refuseAuthenticated) return Ignore(Verdict::Refused, "password change");
  if (c.cipher == nullptr) return Ignore(Verdict::NoCipher, "password change: no cipher key configured");
  Bytes plain(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(digestAt));
  // Both blocks are decrypted with the configured key unchanged; unlike the fixed keys, the key
  // does not grow between them.
  kt3::TeaDecryptBlock(std::span<std::uint8_t, 8>(plain.data(), 8), c.cipher->key);
  kt3::TeaDecryptBlock(std::span<std::uint8_t, 8>(plain.data() + 8, 8), c.cipher->key);
  // Only the first six decrypted bytes are compared; bytes 6..7 are not checked.
  if (!std::equal(s.mac.begin(), s.mac.end(), plain.begin())) {
    return Ignore(Verdict::DigestFailure, "password change: another receiver's MAC");
  }
  const auto newPassword = be::Bytes<8>(plain, 8);
  const auto key = kt3::DeriveCommandKey(s.mac, newPassword);
  // The digest is computed over the decrypted bytes, with a key derived from the MAC and the
  // proposed password, so it shows that the sender knew that password.
  const auto digest = kt3::KeyedDigest(key, plain);
  if (!std::equal(digest.begin(), digest.end(), d.begin() + static_cast<std::ptrdiff_t>(digestAt))) {
    return Ignore(Verdict::DigestFailure, "password change");
  }
  // From here on, commands authenticate with the new password; a key cache sees the change through
  // its password comparison.
  s.password = newPassword;
  return Echo(d, "password change");
}

// ------------------------------------------------------------------ reboot, status

CommandOutcome Reboot(ReceiverState& s, Span d, const CommandContext& c) {
  static constexpr std::uint8_t kMagic[4] = {0x19, 0x75, 0x14, 0x03};
  // Authenticated kinds send 26 bytes (four fixed bytes, a nonce at 4..5 and a digest at 6..25);
  // the others send only the four fixed bytes.
  const std::size_t size = KindAuthenticated(s.kind) ? 26 : 4;
  if (d.size() != size || std::memcmp(d.data(), kMagic, 4) != 0)
    return Ignore(Verdict::Bad, "reboot: garbage");
  if (size == 26) {
    if (auto v = Authenticate(s, d, 6, c); v != Verdict::Echo) return Ignore(v, "reboot");
  }
  auto out = Echo(d, "reboot");
  // The flag tells the caller to restart the receiver; this function changes no state.
  out.reboot = true;
  return out;
}

CommandOutcome StatusRequest(const ReceiverState& s, Span d) {
  static constexpr std::uint8_t kRequest[6] = {'G', 'G', 'H', 'H', 'I', 'I'};
  // Only these exact six bytes are answered, with a full status report.
  if (d.size() != 6 || std::memcmp(d.data(), kRequest, 6) != 0)
    return Ignore(Verdict::Bad, "status request: garbage");
  return Answer(EncodeStatusReport(s), "status report (request)");
}

bool Supports(unsigned kind, std::uint16_t port) {
  // Only ports listed for the receiver's kind are served, so a port that has a handler below is
  // still refused on other kinds.
  const auto ports = CommandPortsOfKind(kind);
  return std::find(ports.begin(), ports.end(), port) != ports.end();
}

}  // namespace

// Uses the same derivation and digest as the command checks, without a cache, so its result can be
// compared with the digests those checks expect.
std::array<std::uint8_t, 20> ExpectedDigest(const Mac& mac, const Password8& password,
                                            std::span<const std::uint8_t> signedBytes) {
  return kt3::KeyedDigest(kt3::DeriveCommandKey(mac, password), signedBytes);
}

CommandOutcome HandleCommand(ReceiverState& state, std::uint16_t port, std::span<const std::uint8_t> datagram,
                             const CommandContext& context) {
  // Each unsupported port is rejected before the switch; the `default` case is reached only for a
  // port that the kind lists but no handler serves.
  if (!Supports(state.kind, port)) return Ignore(Verdict::Bad, "port not served by this kind");
  switch (port) {
    case kPortNetwork:
      return Network(state, datagram, context);
    case kPortTuning:
      return Tuning(state, datagram, context);
    case kPortPidTable:
      return PidTable(state, datagram, context);
    case kPortPat:
      return Pat(state, datagram, context);
    case kPortCamPrograms:
      return CamPrograms(state, datagram, context);
    case kPortCamWatchdog:
      return CamWatchdog(state, datagram, context);
    case kPortCamReset:
      return CamReset(state, datagram);
    case kPortFixedKeys:
      return FixedKeys(state, datagram, context);
    case kPortIpRemap:
      return IpRemap(state, datagram, context);
    case kPortTraps:
      return Traps(state, datagram, context);
    case kPortPassword:
      return Password(state, datagram, context);
    case kPortReboot:
      return Reboot(state, datagram, context);
    case kPortStatusRequest:
      return StatusRequest(state, datagram);
    default:
      return Ignore(Verdict::Bad, "unknown port");
  }
}

}  // namespace kt3sim
