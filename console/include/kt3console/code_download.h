// SPDX-License-Identifier: Apache-2.0
// The firmware download ("Firmware Load") without widgets: the texts, the
// checks of the chosen file, the preparation (reboot into the bootloader, its
// announcement, the select), the download with its status line and progress,
// and the finish message that lets the receiver start its application again.
//
// The steps prepare(), download() and finish() block on the network and are
// meant for a worker thread; the window reads snapshot() whenever `changed`
// fires and shows the outcome messages through the Ui afterwards. cancel()
// may be called from any thread and ends a wait in progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kt3comm/bootloader.h"
#include "kt3comm/settings.h"
#include "kt3console/receiver_link.h"
#include "kt3console/ui.h"

namespace kt3console {

inline constexpr const char* kCodeDownloadTitle = "Firmware Load";
inline constexpr const char* kCodeFileButton = "CODE FILE";
inline constexpr const char* kCommitButton = "Commit";
inline constexpr const char* kCancelButton = "Cancel";
// The open-file filter as the receivers' tools have always written it, and the
// same filter in the form file dialogs take.
inline constexpr const char* kFirmwareFileFilter = "KT3 Firmware Files (*.bin)|*.bin|All Files (*.*)|*.*||";
inline constexpr const char* kFirmwareFileDialogFilter = "KT3 Firmware Files (*.bin);;All Files (*.*)";

inline constexpr const char* kStatusReady = "Device is ready for code download.";
inline constexpr const char* kStatusNoFile = "You must select a file (use the 'CODE FILE' button).";
inline constexpr const char* kStatusCantOpen = "Can't open: %s";
inline constexpr const char* kStatusInvalidFileType = "Invalid file type: %s";
inline constexpr const char* kStatusErrorReading = "Error reading file: %s";
inline constexpr const char* kStatusLoading = "Loading ";
inline constexpr const char* kStatusBlockAccepted = ".";
inline constexpr const char* kStatusComplete = "Download complete.";
inline constexpr const char* kStatusFailed = "Download failed: %d";
inline constexpr const char* kStatusUnknownReply = "Unknown message reply: %d";
inline constexpr const char* kStatusTimeout = "KT3 timeout error.";
// Our own texts for what the receivers' tools never reported: the reboot
// refused, and a bootloader that never announced itself (they waited forever).
inline constexpr const char* kStatusRebootFailed = "The receiver did not accept the restart.";
inline constexpr const char* kStatusNoAnnouncement = "The receiver's bootloader did not announce itself.";
inline constexpr const char* kStatusPortBusy = "UDP port 6482 is in use; close the program that holds it.";
// What else can keep the download's socket from opening (the receiver is not
// restarted then), and what can fail on the way once it runs: each says what
// happened, where the receivers' tools said "KT3 timeout error." for all.
inline constexpr const char* kStatusAddressNotLocal =
    "UDP port 6482 cannot be opened on %s: that address is not one of this computer's.";
inline constexpr const char* kStatusPortRefused = "UDP port 6482 cannot be opened on %s: %s.";
inline constexpr const char* kStatusNoBroadcast = "The download socket may not send broadcasts: %s.";
inline constexpr const char* kStatusNoSocket = "No UDP socket could be opened for the download: %s.";
inline constexpr const char* kStatusSelectNotSent =
    "The select message could not be sent to the receiver's bootloader.";
inline constexpr const char* kStatusBlockNotSent =
    "A data block could not be sent to the receiver's bootloader.";
inline constexpr const char* kStatusSocketFailed =
    "The download socket failed while it waited for the receiver's bootloader.";
// A block reply that may have been a late copy of an earlier one: the receivers'
// tools took it as the answer and could report success for a failed image.
inline constexpr const char* kStatusAmbiguousReply =
    "The receiver answered a block more than once; whether it took the image cannot be told.";
// The receiver's MAC address announced from elsewhere than the receiver's
// address: the image goes nowhere without the operator's word.
inline constexpr const char* kOtherAddressQuestion =
    "A bootloader at %s announced this receiver's MAC address, but the receiver's address is %s.\n\n"
    "Send the firmware to %s?";
inline constexpr const char* kStatusOtherAddress = "The bootloader at %s was not used.";
inline constexpr const char* kStatusSeveralBootloaders =
    "Several bootloaders announce this receiver's MAC address (%s); none was used.";

inline constexpr const char* kDownloadFailedMessage = "Code download failed!";
inline constexpr const char* kDownloadFailedTitle = "ERROR";
inline constexpr const char* kDownloadDoneMessage = "Receiver firmware has been re-written.";
inline constexpr const char* kDownloadDoneTitle = "SUCCESS";
inline constexpr const char* kApplicationNotInstalled = "Not installed.";

// The info text from an announcement; its texts printable only.
std::string FormatBootloaderInfo(const kt3::BootloaderAnnouncement& announcement);
// Printable ASCII as it is; every other byte, and the backslash, as "\xNN".
std::string PrintableText(const std::string& text);

// The file of a download, checked in the receivers' order: opened (a regular
// file only, opened without waiting), named ".bin" somewhere in its path (case
// matters), at most 64 KiB. An empty file is refused as well, since there
// would be nothing to write.
struct FirmwareImage {
  std::vector<std::uint8_t> bytes;
  std::string error;  // the status text of the refusal; empty when the image is good
  // Why the file could not be taken, for those who read more than the
  // status line: empty, or larger than an image can be.
  std::string reason;
};
FirmwareImage LoadFirmwareImage(const std::string& path);

// The status line after a block reply (8000 adds a dot, 8001 says the
// download is complete; the codes that end a download have their own text).
std::string StatusAfterReply(const std::string& line, std::uint16_t code);
// The status line that ends a download that did not succeed.
std::string StatusAfterDownload(const kt3::DownloadResult& result);
// The status line when the download's socket could not be opened on
// `bindAddress`.
std::string StatusAfterSocketFailure(const kt3::SocketFailure& failure, const kt3::Ipv4& bindAddress);

// Where the download's socket binds and its select goes: the defaults, or
// KT3_BIND_ADDRESS and KT3_BROADCAST_ADDRESS when set (for trying the console
// against simulated receivers on loopback). A malformed value is ignored.
void ApplyBootloaderAddressesFromEnvironment(kt3::LibrarySettings& settings);

class CodeDownloadModel {
 public:
  struct Snapshot {
    std::string info;
    std::string status;
    std::string path;
    int blocksDone = 0;
    int blockCount = 0;
    bool prepared = false;  // the bootloader announced itself and was selected
  };

  // `changed` runs on the thread of the step that changed something.
  CodeDownloadModel(ReceiverLink& link, const kt3::LibrarySettings& settings,
                    std::function<void()> changed = {});

  // Opening the dialog: socket, reboot, announcement, select. False when the
  // preparation failed (the info text stays empty; the dialog still opens).
  bool prepare();
  // Commit: the file checks, then the download. True on success.
  bool download();
  // Cancel, the close box, and after a successful download: the finish
  // message, when a bootloader was announced, and one wait for its reply.
  void finish();

  // After prepare() on the window thread: when the only announcement came from
  // another address than the receiver's, asks whether to send the firmware
  // there, and takes that bootloader on Yes. True when it was taken.
  bool confirmOtherAddress(Ui& ui);

  // After download() on the window thread: the outcome message. True when the
  // dialog should now finish and close.
  bool reportDownload(Ui& ui, bool succeeded);

  void setPath(const std::string& path);
  void cancel() { cancel_ = true; }
  Snapshot snapshot() const;
  kt3::BootloaderState state() const { return boot_.state(); }

 private:
  void update(const std::function<void(Snapshot&)>& change);

  ReceiverLink& link_;
  kt3::Bootloader boot_;
  std::function<void()> changed_;
  kt3::Ipv4 bindAddress_;
  std::atomic<bool> cancel_{false};
  kt3::Ipv4 receiverIp_{};
  mutable std::mutex mutex_;
  Snapshot snapshot_;
};

}  // namespace kt3console
