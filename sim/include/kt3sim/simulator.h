// SPDX-License-Identifier: Apache-2.0
// Receiver simulator: any number of simulated KT3 receivers of kinds 3 to 15 on
// loopback addresses, in one process with one event thread.
//
// Each receiver
//  - binds the command ports its kind supports, the status request port 8209
//    and the bootloader ports on its own address (127.0.0.2, 127.0.0.3, ...);
//  - sends its status report (its kind's exact layout and size) from its own
//    address to its status destination at its interval, and answers "GGHHII"
//    on port 8209 with the same report;
//  - echoes every accepted write byte for byte and applies it to its state,
//    answers reads in its kind's reply layout;
//  - checks the keyed digest of the authenticated kinds (7, 9 to 15) against
//    its MAC address and current password; a wrong digest is ignored silently
//    and counted, as a receiver does;
//  - follows a network change to its new address and status destination,
//    decrypts a password change with the configured cipher key, and after a
//    reboot stays silent for a moment, then runs its bootloader (announcements
//    from port 6483 to port 6482 of its status destination address; select on
//    6490; data blocks on 6486; finish on 6488) before its application runs
//    again.
//
// Usage in a test:
//
//   kt3sim::SimulatorConfig config;
//   config.cipher = kt3sim::CipherConfig{key, increment};
//   config.rebootSilenceMs = 50;                       // shorten the waits
//   kt3sim::Simulator sim(config);
//   kt3sim::ReceiverConfig rx;
//   rx.kind = 12;
//   rx.ip = {127, 0, 0, 2};
//   rx.mac = {0x02, 0xA7, 0x3C, 0, 0, 1};
//   rx.password = "secret";
//   rx.statusDestinationIp = {127, 0, 0, 1};
//   rx.statusDestinationPort = 6516;
//   rx.statusIntervalMs = 200;
//   auto id = sim.AddReceiver(rx);                     // binds now; throws on failure
//   sim.Start();
//   ... talk to 127.0.0.2 ...
//   EXPECT_TRUE(sim.WaitForReceived(id, 6519, 1, std::chrono::seconds(2)));
//   EXPECT_EQ(sim.State(id).pat.programNumbers[0], 5);
//   sim.Stop();                                        // also done by the destructor
//
// Everything here is thread-safe: state, faults and counters are guarded by
// one lock that the event thread also takes while it handles a datagram.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kt3sim {

using Ipv4 = std::array<std::uint8_t, 4>;
using Mac = std::array<std::uint8_t, 6>;
using Password8 = std::array<std::uint8_t, 8>;
using ReceiverId = std::size_t;

inline constexpr std::uint16_t kEmptyPid = 0x1FFF;

// Receiver-side ports. Written out here on purpose rather than taken from the
// communication library's constants, as every layout is decoded here on its
// own: the simulator stands in for the receiver in the tests of the library,
// the console and kt3ctl. Were the two to share a number, a wrong one would be
// agreed with on both sides and every test would still pass; kept apart, each
// side checks the other.
inline constexpr std::uint16_t kPortPat = 6482;          // also the console's bootloader port
inline constexpr std::uint16_t kPortAnnounce = 6483;     // bootloader announcements come from here
inline constexpr std::uint16_t kPortBootData = 6486;     // bootloader data blocks
inline constexpr std::uint16_t kPortCamPrograms = 6488;  // also the bootloader finish message
inline constexpr std::uint16_t kPortBootSelect = 6490;   // bootloader select (broadcast)
inline constexpr std::uint16_t kPortNetwork = 6517;
inline constexpr std::uint16_t kPortPidTable = 6519;
inline constexpr std::uint16_t kPortTuning = 6531;
inline constexpr std::uint16_t kPortTraps = 8197;
inline constexpr std::uint16_t kPortPassword = 8208;
inline constexpr std::uint16_t kPortStatusRequest = 8209;
inline constexpr std::uint16_t kPortFixedKeys = 8226;
inline constexpr std::uint16_t kPortIpRemap = 39318;
inline constexpr std::uint16_t kPortCamWatchdog = 39319;
inline constexpr std::uint16_t kPortCamReset = 39320;
inline constexpr std::uint16_t kPortReboot = 39321;
// Where the bootloader sends its announcements (at the status destination address).
inline constexpr std::uint16_t kConsoleBootPort = 6482;

// Bootloader block reply codes.
inline constexpr std::uint16_t kBootBlockAccepted = 8000;
inline constexpr std::uint16_t kBootDownloadComplete = 8001;
inline constexpr std::uint16_t kBootWrongTransfer = 8002;  // block of another transfer number mid-image
inline constexpr std::uint16_t kBootWrongSequence = 8003;  // sequence number out of order
inline constexpr std::uint16_t kBootWrongLength = 8004;    // length field does not match the block
inline constexpr std::uint16_t kBootImageTooLarge = 8005;  // image would exceed 65536 bytes
inline constexpr std::uint16_t kBootFlashFailure = 8006;   // only by injection

// The TEA key of the password change and of the fixed key encryption, and the
// increment of the fixed key schedule. Configuration, never code.
struct CipherConfig {
  std::array<std::uint8_t, 16> key{};
  std::uint32_t increment = 0;
};

// Reads KT3_CIPHER_KEY (32 hex digits) and KT3_CIPHER_INCREMENT (8 hex digits)
// from the environment, or, when KT3_KEY_FILE is set, the same two names as
// "NAME=value" lines from that file. Nothing when unset; sets `error` when
// set but malformed.
std::optional<CipherConfig> CipherConfigFromEnvironment(std::string* error = nullptr);

// The text of a file that holds a secret (key file, password file): refused
// when it is not a regular file, is larger than 4 KiB, or other users may read
// or write it.
std::optional<std::string> ReadPrivateTextFile(const std::string& path, std::string* error = nullptr);

// ------------------------------------------------------------------ state

struct Destination {
  Ipv4 ip{};
  std::uint16_t port = 0;
  friend bool operator==(const Destination&, const Destination&) = default;
};

struct NetworkState {
  Ipv4 ip{};  // where the receiver is bound (and reports as its own address)
  Ipv4 subnetMask{255, 255, 255, 0};
  Ipv4 defaultGateway{};
  Ipv4 statusDestinationIp{127, 0, 0, 1};
  std::uint16_t statusDestinationPort = 6516;
  std::uint16_t listenPort = 6516;
  std::uint8_t networkFlags = 0;  // bit 2: IGMP filtering on
};

struct TuningState {
  std::uint16_t symbolRateKsps = 27500;
  std::uint16_t lbandFrequency = 12000;  // 100 kHz units
  std::uint8_t lnbFlags = 0x01;          // bit order of the tuning flags byte; bit 7 LNB fault
  std::uint16_t loFrequencyMhz = 9750;
  std::uint16_t tuningWord = 0;   // kinds 5 and 8 only
  std::uint8_t codeRateCode = 2;  // 0 = 1/2, 1 = 2/3, 2 = 3/4, 4 = 5/6, 6 = 7/8
  bool signalLock = true;
  bool dataLock = true;
  std::uint8_t agcLevel = 120;
  std::uint32_t vberMantissa = 291;  // 24 bits
  std::uint8_t vberExponent = 9;
  std::uint8_t uncorrectables = 0;
  std::int16_t frequencyOffset = 0;
  std::array<std::uint8_t, 7> tunerBytes{};  // report bytes 73, 74, 75, 78, 79, 80, 81
  std::uint8_t camState = 0;
};

// Per-report packet counts (the receiver reports counts since its last report).
struct PacketCounts {
  std::uint16_t ethSent = 0, ethDropped = 0, ethReceived = 0, ethReceiveErrors = 0;
  std::uint16_t dvbNotDescrambled = 0, dvbAccepted = 0, dvbDescrambled = 0, dvbBadSync = 0;
};

// One table for every layout: the masks layout uses pidWords, destinationMasks
// and destinations; the per-PID layout pidWords and pidDestinations; the list
// layouts pidWords only (16 of them for kinds 4, 5 and 9).
struct PidTableState {
  std::array<std::uint16_t, 32> pidWords{};  // (type << 13) | PID; 0x1FFF empty
  std::array<std::uint16_t, 32> destinationMasks{};
  std::array<Destination, 16> destinations{};
  std::array<Destination, 32> pidDestinations{};
  PidTableState() { pidWords.fill(kEmptyPid); }
};

struct PatState {
  std::array<std::uint16_t, 16> programNumbers{};
  std::array<std::uint16_t, 16> pmtPids{};
};

struct CamState {
  std::array<std::uint16_t, 16> programs{};
  std::array<std::uint16_t, 16> programInfo{};
  std::uint16_t newProgramInfo = 1;  // info word given to a program when it is written
  std::uint16_t watchdog = 0;
  std::uint32_t resets = 0;
};

// Stored decrypted, as the receiver keeps them.
struct FixedKeyEntry {
  std::uint16_t pidWord = kEmptyPid;  // PID, bit 13 set for the odd key
  std::array<std::uint8_t, 8> key{};
};

struct IpRemapRuleState {
  std::uint16_t action = 0;
  std::uint16_t ttl = 0;
  Ipv4 originalIp{};
  Ipv4 newIp{};
  Ipv4 mask{};
};

struct IpRemapState {
  std::uint16_t enabled = 0;
  std::array<IpRemapRuleState, 16> rules{};
};

// Kept as the words of the command, so a read returns exactly what was written
// whatever meaning the console gives the flag bits.
struct TrapState {
  std::uint16_t monitoringInterval = 0;
  Ipv4 trapIp{};
  std::uint16_t trapPort = 0;
  std::uint16_t dataLockWord = 0;  // bytes 10-11 of the command
  std::uint16_t vberThreshold = 0;
  std::uint32_t tsUncorrectablesThreshold = 0;
  std::uint16_t ethTxErrorThreshold = 0;
  std::uint16_t flags = 0;
};

enum class Mode {
  Application,  // reports status, obeys commands
  Silent,       // just rebooted: says nothing, ignores everything
  Bootloader,   // announces itself, takes a firmware image
};

struct ReceiverState {
  std::uint16_t kind = 12;
  Mac mac{0x02, 0xA7, 0x3C, 0, 0, 1};
  Password8 password{};
  std::uint8_t statusIdentifier = 0;  // 0: the kind's letter ('v' may be set for kinds 7 and 12)
  std::uint8_t versionByte = 0x23;    // high nibble major, low nibble minor
  std::uint16_t microVersion = 0x0100;
  std::array<std::uint8_t, 32> leadingBytes{};
  std::string bootloaderVersion = "BL 1.04";  // at most 9 characters are announced
  std::string applicationVersion = "2.3";     // at most 63; empty: not installed
  std::uint16_t downloadStatus = 0;

  NetworkState network;
  TuningState tuning;
  PacketCounts packets;
  bool drift = false;  // figures and counters wander plausibly from report to report

  PidTableState pidTable;
  PatState pat;
  CamState cam;
  std::array<FixedKeyEntry, 64> fixedKeys{};
  IpRemapState ipRemap;
  TrapState traps;

  Mode mode = Mode::Application;
  std::uint32_t reboots = 0;
  std::vector<std::uint8_t> lastImage;  // the last complete firmware image taken
};

// ------------------------------------------------------------------ faults

// Per receiver; set at AddReceiver or any time with SetFaults. Counts of -1
// mean "every one from now on"; a positive count is used up one at a time.
struct ReceiverFaults {
  double dropReplyFraction = 0;  // share of replies (echoes, reads, status requests, bootloader) never sent
  std::uint32_t seed = 1;        // for the drop decision; the same seed drops the same replies
  int duplicateReplies = 0;      // extra copies of every reply
  int replyDelayMs = 0;          // every reply waits this long
  int corruptEchoes = 0;         // echoes sent with one byte changed
  int corruptOffset = -1;        // which byte; -1: the last one
  int wrongLengthReplies = 0;    // replies (any kind) sent with a changed length
  int wrongLengthDelta = -1;     // bytes added (positive) or cut (negative)
  bool replyFromOtherPort = false;    // replies leave from the status request port instead
  bool statusStopped = false;         // no periodic status reports
  bool refuseAuthenticated = false;   // every authenticated command is ignored
  bool ignoreStatusRequests = false;  // port 8209 says nothing, as the older kinds' firmware
  int lostStatusAnswers = 0;          // the next N status requests go unanswered, as if the answers were lost
  std::uint16_t bootFailureCode = 0;  // 8002-8006: answer a data block with it
  int bootFailureSequence = -1;       // that block's sequence; -1: the next block
};

// ------------------------------------------------------------------ counters

// Replies held back by the delay fault, over all receivers: enough for every
// receiver of a large test to have many in flight, yet a flood of commands
// under a long delay and many duplicates cannot grow the process without end.
inline constexpr std::size_t kMaxDelayedReplies = 4096;

struct ReceiverCounters {
  std::map<std::uint16_t, std::uint64_t> received;  // datagrams received, by local port
  std::uint64_t badDatagrams = 0;                   // wrong size, unknown operation, garbage
  std::uint64_t digestFailures = 0;                 // authenticated commands with a wrong digest
  std::uint64_t refusedAuthenticated = 0;           // ignored because of refuseAuthenticated
  std::uint64_t ignoredWhileSilent = 0;             // not in a mode that takes that port
  std::uint64_t commandsObeyed = 0;                 // writes and reads answered
  std::uint64_t repliesSent = 0;
  std::uint64_t repliesDropped = 0;
  std::uint64_t delayedRepliesDropped = 0;  // the delay queue was full (kMaxDelayedReplies)
  std::uint64_t statusReportsSent = 0;
  std::uint64_t statusRequestsAnswered = 0;
  std::uint64_t announcementsSent = 0;
  std::uint64_t blocksReceived = 0;
  std::uint64_t Received(std::uint16_t port) const {
    auto it = received.find(port);
    return it == received.end() ? 0 : it->second;
  }
};

// ------------------------------------------------------------------ configuration

struct ReceiverConfig {
  std::uint16_t kind = 12;  // 3 to 15
  Ipv4 ip{127, 0, 0, 2};
  Mac mac{0x02, 0xA7, 0x3C, 0, 0, 1};
  std::string password;  // up to 8 characters, zero padded
  std::uint8_t versionByte = 0x23;
  std::uint16_t microVersion = 0x0100;
  Ipv4 statusDestinationIp{127, 0, 0, 1};
  std::uint16_t statusDestinationPort = 6516;
  int statusIntervalMs = 1000;  // 0: no periodic reports
  bool drift = false;
  bool startInBootloader = false;     // as after a power-up through the bootloader
  std::uint8_t statusIdentifier = 0;  // 0: the kind's letter; e.g. 'v' for kinds 7 and 12
  ReceiverFaults faults;
  // Applied to the initial state last (tables, tuning figures, ...).
  std::function<void(ReceiverState&)> customize;
};

enum class Direction { Received, Sent };

// One line of the datagram trace; never carries payload bytes.
struct TraceLine {
  Direction direction = Direction::Received;
  ReceiverId receiver = 0;
  Ipv4 localIp{};
  std::uint16_t localPort = 0;
  Ipv4 peerIp{};
  std::uint16_t peerPort = 0;
  std::size_t length = 0;
  const char* what = "";  // "pid table write", "status report", "bad datagram", ...
};

std::string FormatTraceLine(const TraceLine& line);

struct SimulatorConfig {
  std::optional<CipherConfig> cipher;  // without it, password changes and fixed keys are ignored
  int rebootSilenceMs = 1000;          // silence after a reboot before the bootloader speaks
  int bootloaderWindowMs = 5000;       // without a select the application starts after this
  int announceIntervalMs = 500;        // between bootloader announcements
  bool allowLan = false;               // addresses outside 127.0.0.0/8 are refused unless set
  // Also listen for select messages here (port 6490), e.g. 127.255.255.255 or
  // 0.0.0.0, so that a broadcast select reaches every receiver in its bootloader.
  std::optional<Ipv4> selectListenAddress;
  bool raiseFileLimit = true;  // raise RLIMIT_NOFILE to its hard limit at construction
  // Both callbacks run under the simulator's lock: they must not call back
  // into the Simulator.
  // Called from the event thread for every datagram received and sent, when set.
  std::function<void(const TraceLine&)> trace;
  // Called for notable events (moves, reboots, refusals), when set.
  std::function<void(const std::string&)> log;
};

// ------------------------------------------------------------------ simulator

class Simulator {
 public:
  explicit Simulator(SimulatorConfig config = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Adds a receiver and binds its ports at once (before or after Start).
  // Throws std::invalid_argument for a bad configuration (kind outside 3 to
  // 15, a password longer than 8 bytes, an address outside 127.0.0.0/8
  // without allowLan) and std::runtime_error when a port cannot be bound.
  // The MAC address is taken as given, so tests can play a foreign receiver.
  ReceiverId AddReceiver(const ReceiverConfig& config);
  std::size_t ReceiverCount() const;

  void Start();  // starts the event thread
  void Stop();   // stops and joins it; receivers keep their state

  // State: a copy, or a change applied under the lock. A change of the
  // address or the kind rebinds the ports; a change of the MAC address or the
  // password takes effect for the next command.
  ReceiverState State(ReceiverId id) const;
  void Modify(ReceiverId id, const std::function<void(ReceiverState&)>& change);

  ReceiverFaults Faults(ReceiverId id) const;
  void SetFaults(ReceiverId id, const ReceiverFaults& faults);
  void ClearFaults(ReceiverId id) { SetFaults(id, ReceiverFaults{}); }

  ReceiverCounters Counters(ReceiverId id) const;
  // Waits until the receiver has received at least `count` datagrams on `port`
  // (counted as they arrive, before they are judged). False on time-out.
  bool WaitForReceived(ReceiverId id, std::uint16_t port, std::uint64_t count,
                       std::chrono::milliseconds timeout) const;
  // Waits until `done` holds for the receiver's counters. False on time-out.
  bool WaitForCounters(ReceiverId id, const std::function<bool(const ReceiverCounters&)>& done,
                       std::chrono::milliseconds timeout) const;
  // Waits until the receiver is in `mode`. False on time-out.
  bool WaitForMode(ReceiverId id, Mode mode, std::chrono::milliseconds timeout) const;

  // The status report the receiver would send now (its kind's layout).
  std::vector<std::uint8_t> StatusReport(ReceiverId id) const;
  // As if a reboot command had arrived.
  void Reboot(ReceiverId id);
  // Sends one status report now, outside the interval.
  void SendStatusNow(ReceiverId id);
  // Changes the status interval (0 stops periodic reports).
  void SetStatusInterval(ReceiverId id, int intervalMs);

  // Finds a receiver by its current address (for the control socket).
  std::optional<ReceiverId> FindByIp(const Ipv4& ip) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// ------------------------------------------------------------------ helpers

bool KindSupported(unsigned kind);      // 3 to 15
bool KindAuthenticated(unsigned kind);  // 7 and 9 to 15
std::size_t StatusReportSize(unsigned kind);
std::uint8_t StatusIdentifierOfKind(unsigned kind);
// Receiver ports the kind answers on in its application (8209 and 39321 included).
std::vector<std::uint16_t> CommandPortsOfKind(unsigned kind);

// The kind's status report for a state, exactly as it goes on the wire.
std::vector<std::uint8_t> EncodeStatusReport(const ReceiverState& state);

// "02:A7:3C:00:00:01" (hex digits, ':' or '-' between) and "127.0.0.2"; a MAC
// address is printed with colons.
std::optional<Mac> ParseMac(const std::string& text);
std::optional<Ipv4> ParseIpv4(const std::string& text);
std::string FormatMac(const Mac& mac);
std::string FormatIpv4(const Ipv4& ip);
Password8 PasswordFromText(const std::string& text);  // first 8 bytes, zero padded

}  // namespace kt3sim
