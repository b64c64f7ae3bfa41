// SPDX-License-Identifier: Apache-2.0
// The receiver bootloader's own small UDP protocol, which replaces the
// application firmware: after a reboot the bootloader announces itself from
// port 6483, the console selects it by its MAC address (a broadcast to port
// 6490), sends the image in 1024-byte blocks to port 6486, each answered by a
// reply code, and lets it start the application again with the finish message
// to port 6488.
//
// The layer is synchronous and starts no threads: a window thread runs it on a
// worker, a command-line tool directly. Every wait has a deadline from Timing
// (bootloaderWaitMs per reply, bootloaderAnnounceLimitMs for the first
// announcement) and watches an optional cancel flag. The reboot that brings
// the receiver into its bootloader is not part of it (RebootReceiver).
//
//   kt3::Bootloader boot(settings);
//   boot.Prepare();                      // socket first, so no announcement is missed
//   kt3::RebootReceiver(handle);
//   boot.AwaitAnnouncement(mac, ip);     // then the select
//   auto result = boot.Download(image, transfer, onBlock);
//   boot.Finish();                       // always, once announced
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kt3comm/records.h"
#include "kt3comm/settings.h"

namespace kt3 {

inline constexpr std::uint16_t kPortBootloaderLocal = 6482;     // the console's end
inline constexpr std::uint16_t kPortBootloaderAnnounce = 6483;  // announcements come from here
inline constexpr std::uint16_t kPortBootloaderData = 6486;      // data blocks and their replies
inline constexpr std::uint16_t kPortBootloaderFinish = 6488;    // finish and its reply
inline constexpr std::uint16_t kPortBootloaderSelect = 6490;    // select, broadcast

inline constexpr std::size_t kFirmwareMaxBytes = 65536;
inline constexpr std::size_t kFirmwareBlockBytes = 1024;
inline constexpr std::size_t kDataBlockHeaderBytes = 6;
inline constexpr std::size_t kAnnouncementBytes = 106;
// A wait for one reply gives up after this many datagrams from other ports.
inline constexpr int kBootloaderWaitDatagrams = 500;

// Block reply codes.
inline constexpr std::uint16_t kBlockAccepted = 8000;
inline constexpr std::uint16_t kDownloadComplete = 8001;
// 8002 to 8006, 8012 and 8013.
bool IsDownloadFailureCode(std::uint16_t code);

// The finish message is the port number itself.
inline constexpr std::array<std::uint8_t, 2> kFinishMessage = {0x19, 0x58};

struct BootloaderAnnouncement {
  std::string bootloaderVersion;
  MacAddress mac{};
  Ipv4 receiverIp{};
  std::string applicationVersion;  // empty: no application installed
  std::uint16_t downloadStatus = 0;
};

// Nothing for a datagram shorter than an announcement. The texts stop at their
// zero byte or at the end of their field, whichever comes first.
std::optional<BootloaderAnnouncement> ParseAnnouncement(std::span<const std::uint8_t> datagram);
std::array<std::uint8_t, 6> BuildSelect(const MacAddress& mac);
// Transfer number, sequence, length in 16-bit words (rounded down), then the
// block of 1 to 1024 bytes.
std::vector<std::uint8_t> BuildDataBlock(std::uint16_t transfer, std::uint16_t sequence,
                                         std::span<const std::uint8_t> block);
// The reply code; nothing for a datagram too short to hold one.
std::optional<std::uint16_t> ParseBlockReply(std::span<const std::uint8_t> datagram);
// Blocks of 1024 bytes, the last one shorter.
int FirmwareBlockCount(std::size_t imageBytes);

enum class BootloaderState {
  Idle,         // no socket
  Preparing,    // socket bound, waiting for the announcement
  Announced,    // the bootloader is known and selected; a download may start
  Downloading,  // blocks going out
  Finishing,    // the finish message is out, its reply awaited
  Finished,     // the receiver was told to start its application; socket closed
};

enum class BootloaderOutcome {
  Success,
  SocketFailed,    // the local port could not be opened, bound or allowed to broadcast
  SendFailed,      // a datagram could not be sent
  NoAnnouncement,  // the receiver did not announce itself within the limit
  NoReply,         // a block got no reply within its wait
  DownloadFailed,  // a block reply with a failure code
  UnknownReply,    // a block reply with an unrecognised code
  Cancelled,
  BadImage,    // empty or larger than 64 KiB; nothing was sent
  WrongState,  // called in a state that does not allow it
  // A reply came that may have answered an earlier block (the bootloader
  // does not say which block it answers): success cannot be told.
  AmbiguousReply,
  // The receiver's MAC address was announced from another address than the
  // one expected; nothing was sent to it (see Accept).
  OtherAddress,
  // More than one address announced the receiver's MAC address; none was
  // selected.
  SeveralBootloaders,
};

// The step of Prepare that failed, with the system's error number, so that a
// program can say what went wrong instead of guessing.
enum class SocketStep { None, Open, Broadcast, Bind };
struct SocketFailure {
  SocketStep step = SocketStep::None;
  int error = 0;  // errno
};

// After each block reply (and so once per block).
struct BlockProgress {
  int sequence = 0;
  int blockCount = 0;
  std::size_t bytesSent = 0;
  std::size_t imageBytes = 0;
  std::uint16_t replyCode = 0;
};

struct DownloadResult {
  BootloaderOutcome outcome = BootloaderOutcome::WrongState;
  std::uint16_t replyCode = 0;  // the code that ended a DownloadFailed or UnknownReply
  int blocksSent = 0;
};

// One address that announced the awaited MAC address, with what it said last.
struct Announcer {
  Ipv4 source{};
  BootloaderAnnouncement announcement;
};

class Bootloader {
 public:
  // The settings are copied; their bootloader addresses, timings, clock and
  // trace are used.
  explicit Bootloader(const LibrarySettings& settings = {});
  ~Bootloader();
  Bootloader(const Bootloader&) = delete;
  Bootloader& operator=(const Bootloader&) = delete;

  // Safe to read from another thread.
  BootloaderState state() const { return state_.load(); }

  // Idle/Finished -> Preparing: (re)opens the socket on port 6482 of the bind
  // address with broadcast allowed. A second console, or anything else on the
  // port, makes it fail instead of sharing the announcements.
  BootloaderOutcome Prepare();
  // Why the last Prepare failed; step None after a success.
  const SocketFailure& socketFailure() const { return socketFailure_; }

  // Preparing -> Announced: waits for an announcement naming `mac` from port
  // 6483, at most bootloaderAnnounceLimitMs; announcements of other receivers,
  // short ones and datagrams from other ports are skipped, so no other
  // receiver is ever flashed. Then listens bootloaderGatherMs longer for other
  // addresses announcing the same MAC address. Only one address, and it is
  // `expectedFrom` (the receiver's own): the select goes to the broadcast
  // address. One other address: OtherAddress, nothing sent, Accept may follow.
  // Several: SeveralBootloaders, no select; when the expected address is among
  // them it still gets the finish message.
  BootloaderOutcome AwaitAnnouncement(const MacAddress& mac, const Ipv4& expectedFrom,
                                      const std::atomic<bool>* cancel = nullptr);
  // After OtherAddress, with the operator's consent: takes that bootloader and
  // sends the select. WrongState otherwise.
  BootloaderOutcome Accept();
  // The addresses heard announcing the MAC address, in the order first heard.
  const std::vector<Announcer>& announcers() const { return announcers_; }
  // Valid once announced.
  const BootloaderAnnouncement& announcement() const { return announcement_; }
  const Ipv4& bootloaderAddress() const { return bootloaderAddress_; }

  // Announced -> Downloading -> Announced: sends the image block by block to
  // the bootloader's address, each reply awaited (only from that address and
  // port 6486, at most bootloaderWaitMs); stops at the first reply that is
  // not 8000 or 8001. May be repeated after a failure.
  //
  // A reply counts only for the block it answers. One that carries the
  // transfer number and a sequence after its code names its block; copies and
  // late replies of earlier blocks are passed over. One that does not cannot
  // be told from a late copy: an extra reply at any point, even after the last
  // block (the download listens until no reply to a block sent can still
  // come), ends it as AmbiguousReply, or as DownloadFailed/UnknownReply when
  // it carries such a code. After each such reply the next block waits
  // Timing::bootloaderQuietMs, so that a copy of it cannot pass for the next
  // block's answer. A reply naming another transfer number is passed over.
  DownloadResult Download(std::span<const std::uint8_t> image, std::uint16_t transfer,
                          const std::function<void(const BlockProgress&)>& progress = {},
                          const std::atomic<bool>* cancel = nullptr);

  // Announced -> Finishing -> Finished: the finish message to port 6488 and
  // one wait for its reply, whose content does not matter. Sends nothing when
  // no bootloader was announced (its address is unknown); the socket is closed
  // either way. True when the message went out.
  bool Finish();

  // Closes the socket without a word to the receiver.
  void Close();

  // A random transfer number.
  static std::uint16_t RandomTransferNumber();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::atomic<BootloaderState> state_{BootloaderState::Idle};
  BootloaderOutcome Select();

  BootloaderAnnouncement announcement_;
  Ipv4 bootloaderAddress_{};
  bool announced_ = false;
  SocketFailure socketFailure_;
  MacAddress awaitedMac_{};
  std::vector<Announcer> announcers_;
};

}  // namespace kt3
