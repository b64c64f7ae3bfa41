// SPDX-License-Identifier: Apache-2.0
#include "kt3console/code_download.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>

#include "kt3comm/address_text.h"
#include "kt3console/file_io.h"

namespace kt3console {

namespace {

// The %.1d fields print the four IP bytes as decimals. The %.2x fields print each MAC byte as two
// lowercase hex digits.
constexpr const char* kInfoFormat =
    "Bootloader Firmware:\t%s\nApplication Firmware:\t%s\nReceiver IP:  \t\t%.1d.%.1d.%.1d.%.1d\nReceiver "
    "MAC:  \t\t%.2x-%.2x-%.2x-%.2x-%.2x-%.2x\nDownload status:  \t%d\n";

// The texts are bounded by their fields (at most 64 bytes), so this is ample.
constexpr std::size_t kInfoCapacity = 512;

// Replaces only the first "%s", which the format must contain. With none, find returns npos and
// replace throws std::out_of_range.
std::string WithPath(const char* format, const std::string& path) {
  std::string text = format;
  return text.replace(text.find("%s"), 2, path);
}

// Each "%s" in turn becomes the next of `values`.
std::string WithTexts(const char* format, std::initializer_list<std::string> values) {
  std::string text = format;
  std::size_t from = 0;
  for (const std::string& value : values) {
    const auto at = text.find("%s", from);
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // Searching resumes after the inserted value, so a "%s" inside a value is never replaced. For
    // example, "a %s b %s" with {"%s", "x"} gives "a %s b x". Extra values are ignored once no
    // "%s" is left.
    from = at + value.size();
  }
  return text;
}

// Same as WithPath for the first "%d", written as a decimal number.
std::string WithCode(const char* format, int code) {
  std::string text = format;
  return text.replace(text.find("%d"), 2, std::to_string(code));
}

// An unset or unparsable variable gives nothing, so the caller keeps its setting.
std::optional<kt3::Ipv4> AddressFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  kt3::Ipv4 ip{};
  if (value == nullptr || !kt3::ParseIpv4(value, ip)) return std::nullopt;
  return ip;
}

}  // namespace

// Printable ASCII passes unchanged, except the backslash. Every other byte, and the backslash
// itself, becomes "\xNN", so the output cannot hold a real escape sequence. For example, "v1\n"
// becomes "v1\x0a" and "a\b" becomes "a\x5cb".
std::string PrintableText(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      shown += c;
    } else {
      char escaped[8];
      // "\xNN" plus its terminator is five bytes, so eight is enough.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
      shown += escaped;
    }
  }
  return shown;
}

std::string FormatBootloaderInfo(const kt3::BootloaderAnnouncement& a) {
  // The texts come from the network: an escape sequence or a line break in
  // them must not reach a terminal or forge a line of the info text.
  const std::string application =
      a.applicationVersion.empty() ? kApplicationNotInstalled : PrintableText(a.applicationVersion);
  const std::string bootloader = PrintableText(a.bootloaderVersion);
  // Each byte may grow to four characters.
  std::vector<char> text(kInfoCapacity * 4);
  std::snprintf(text.data(), text.size(), kInfoFormat, bootloader.c_str(), application.c_str(),
                a.receiverIp[0], a.receiverIp[1], a.receiverIp[2], a.receiverIp[3], a.mac[0], a.mac[1],
                a.mac[2], a.mac[3], a.mac[4], a.mac[5], static_cast<int>(a.downloadStatus));
  // Copies up to the terminator. snprintf cut anything beyond the buffer.
  return text.data();
}

FirmwareImage LoadFirmwareImage(const std::string& path) {
  FirmwareImage image;
  // The same reader as the configuration file's: a FIFO or device named as
  // the image is refused at once (the receiver may already wait in its
  // bootloader), and a file is judged by its size before it is read.
  FileContent content = ReadRegularFile(path, {kt3::kFirmwareMaxBytes});
  // Refusals that make the file unusable all report "cannot open". Directory, NotRegular and
  // CannotOpen also say why. TooLarge, CannotRead and Changed fall through and are reported after
  // the type check.
  switch (content.refusal) {
    case FileRefusal::CannotOpen:
    case FileRefusal::Directory:
    case FileRefusal::NotRegular:
    case FileRefusal::NotPrivate:
      image.error = WithPath(kStatusCantOpen, path);
      if (content.refusal == FileRefusal::Directory) image.reason = "it is a directory, not a file";
      if (content.refusal == FileRefusal::NotRegular)
        image.reason = "it is not a regular file (a device, FIFO or socket)";
      if (content.refusal == FileRefusal::CannotOpen) image.reason = std::strerror(content.error);
      return image;
    default:
      break;
  }
  // The type check only looks for ".bin" anywhere in the path, so "fw.bin.old" also passes. It
  // runs after the open checks, so a missing file is reported as unopenable first.
  if (path.find(".bin") == std::string::npos) {
    image.error = WithPath(kStatusInvalidFileType, path);
    return image;
  }
  // Too large, unreadable, changed during reading, or empty: each ends with kStatusErrorReading
  // and a reason. Only a non-empty read returns bytes with no error.
  if (content.refusal == FileRefusal::TooLarge) {
    image.reason = "the file is larger than " + std::to_string(kt3::kFirmwareMaxBytes) +
                   " bytes, the most a receiver takes";
  } else if (content.refusal == FileRefusal::CannotRead || content.refusal == FileRefusal::Changed) {
    image.reason = "the file cannot be read";
  } else if (content.bytes.empty()) {
    image.reason = "the file is empty: there is nothing to write";
  } else {
    image.bytes.assign(content.bytes.begin(), content.bytes.end());
    return image;
  }
  image.error = WithPath(kStatusErrorReading, path);
  return image;
}

// An accepted block appends its text to the running status line, so the line grows with each
// block. Completion replaces the line. Any other code gives the failure or unknown-reply text with
// the code in decimal.
std::string StatusAfterReply(const std::string& line, std::uint16_t code) {
  if (code == kt3::kBlockAccepted) return line + kStatusBlockAccepted;
  if (code == kt3::kDownloadComplete) return kStatusComplete;
  return WithCode(kt3::IsDownloadFailureCode(code) ? kStatusFailed : kStatusUnknownReply, code);
}

std::string StatusAfterDownload(const kt3::DownloadResult& result) {
  switch (result.outcome) {
    case kt3::BootloaderOutcome::DownloadFailed:
    case kt3::BootloaderOutcome::UnknownReply:
      return StatusAfterReply({}, result.replyCode);
    case kt3::BootloaderOutcome::WrongState:
      return kStatusNoAnnouncement;
    case kt3::BootloaderOutcome::SendFailed:
      return kStatusBlockNotSent;
    case kt3::BootloaderOutcome::SocketFailed:
      return kStatusSocketFailed;
    case kt3::BootloaderOutcome::AmbiguousReply:
      return kStatusAmbiguousReply;
    // Every other outcome, a timeout included, reads as a timeout.
    default:
      return kStatusTimeout;
  }
}

// Open and broadcast failures give the system's reason. A bind failure is told apart by errno:
// port in use, address not local, or otherwise refused with the address and the reason.
std::string StatusAfterSocketFailure(const kt3::SocketFailure& failure, const kt3::Ipv4& bindAddress) {
  const std::string reason = std::strerror(failure.error);
  switch (failure.step) {
    case kt3::SocketStep::Open:
      return WithPath(kStatusNoSocket, reason);
    case kt3::SocketStep::Broadcast:
      return WithPath(kStatusNoBroadcast, reason);
    case kt3::SocketStep::Bind:
    case kt3::SocketStep::None:
      break;
  }
  if (failure.error == EADDRINUSE) return kStatusPortBusy;
  // A default-constructed bind address means binding to every interface, so it is shown as "any
  // address".
  const std::string address = bindAddress == kt3::Ipv4{} ? "any address" : kt3::FormatIpv4(bindAddress);
  if (failure.error == EADDRNOTAVAIL) return WithPath(kStatusAddressNotLocal, address);
  return WithTexts(kStatusPortRefused, {address, reason});
}

// Each variable overrides its bootloader address only when it holds a parsable IPv4 address.
void ApplyBootloaderAddressesFromEnvironment(kt3::LibrarySettings& settings) {
  if (auto bind = AddressFromEnvironment("KT3_BIND_ADDRESS")) settings.bootloaderBindAddress = *bind;
  if (auto broadcast = AddressFromEnvironment("KT3_BROADCAST_ADDRESS"))
    settings.bootloaderBroadcastAddress = *broadcast;
}

// ---------------------------------------------------------------- the model

CodeDownloadModel::CodeDownloadModel(ReceiverLink& link, const kt3::LibrarySettings& settings,
                                     std::function<void()> changed)
    : link_(link),
      boot_(settings),
      changed_(std::move(changed)),
      bindAddress_(settings.bootloaderBindAddress) {}

// The change runs under the mutex, so snapshot() on another thread never sees a half-made update.
// changed_ is called after the lock is released, so the callback may call snapshot() itself.
void CodeDownloadModel::update(const std::function<void(Snapshot&)>& change) {
  {
    std::lock_guard lock(mutex_);
    change(snapshot_);
  }
  if (changed_) changed_();
}

CodeDownloadModel::Snapshot CodeDownloadModel::snapshot() const {
  std::lock_guard lock(mutex_);
  return snapshot_;
}

void CodeDownloadModel::setPath(const std::string& path) {
  update([&](Snapshot& s) { s.path = path; });
}

// The steps run in this order: clear the snapshot, open the bootloader socket, reboot the
// receiver, read its identity, then wait for its announcement. Returns true only when the
// announcement was accepted and its info stored.
bool CodeDownloadModel::prepare() {
  // Cleared first, so a cancel left from an earlier wait does not end this one.
  cancel_ = false;
  update([](Snapshot& s) {
    s.info.clear();
    s.status.clear();
    s.prepared = false;
  });
  // The socket comes first so that no announcement is missed, and so that a
  // busy port leaves the receiver running instead of stranding it.
  if (boot_.Prepare() != kt3::BootloaderOutcome::Success) {
    const std::string status = StatusAfterSocketFailure(boot_.socketFailure(), bindAddress_);
    update([&](Snapshot& s) { s.status = status; });
    return false;
  }
  if (link_.RebootReceiver() != kt3::kSuccess) {
    // Closing the socket here releases the port when the receiver refused to reboot.
    boot_.Close();
    update([](Snapshot& s) { s.status = kStatusRebootFailed; });
    return false;
  }
  update([](Snapshot& s) { s.status = kStatusReady; });
  kt3::DeviceInfo device{};
  // The announcement is matched against this MAC and address. receiverIp_ keeps the address for
  // confirmOtherAddress.
  link_.GetDeviceInfo(device);
  receiverIp_ = device.ip;
  const kt3::BootloaderOutcome outcome = boot_.AwaitAnnouncement(device.mac, device.ip, &cancel_);
  // A single bootloader answered from another address. The status names it, and
  // confirmOtherAddress can accept it afterwards.
  if (outcome == kt3::BootloaderOutcome::OtherAddress) {
    update([this](Snapshot& s) {
      s.status = WithTexts(kStatusOtherAddress, {kt3::FormatIpv4(boot_.announcers().front().source)});
    });
    return false;
  }
  if (outcome == kt3::BootloaderOutcome::SeveralBootloaders) {
    std::string addresses;
    for (const kt3::Announcer& a : boot_.announcers())
      addresses += (addresses.empty() ? "" : ", ") + kt3::FormatIpv4(a.source);
    update([&](Snapshot& s) { s.status = WithTexts(kStatusSeveralBootloaders, {addresses}); });
    return false;
  }
  if (outcome == kt3::BootloaderOutcome::Success) {
    update([this](Snapshot& s) {
      s.info = FormatBootloaderInfo(boot_.announcement());
      s.prepared = true;
    });
    return true;
  }
  const char* status = nullptr;
  switch (outcome) {
    case kt3::BootloaderOutcome::NoAnnouncement:
      status = kStatusNoAnnouncement;
      break;
    case kt3::BootloaderOutcome::SendFailed:
      status = kStatusSelectNotSent;
      break;
    case kt3::BootloaderOutcome::SocketFailed:
      status = kStatusSocketFailed;
      break;
    // A cancelled wait leaves the status at "ready" with prepared false.
    case kt3::BootloaderOutcome::Cancelled:
      break;
    default:
      status = kStatusTimeout;
      break;
  }
  if (status != nullptr) update([&](Snapshot& s) { s.status = status; });
  return false;
}

bool CodeDownloadModel::confirmOtherAddress(Ui& ui) {
  // Applies only while the bootloader is still preparing with exactly one announcer whose address
  // differs from the receiver's. Otherwise nothing is asked.
  if (boot_.state() != kt3::BootloaderState::Preparing || boot_.announcers().size() != 1 ||
      boot_.announcers().front().source == receiverIp_) {
    return false;
  }
  const std::string other = kt3::FormatIpv4(boot_.announcers().front().source);
  const Answer answer =
      ui.message(WithTexts(kOtherAddressQuestion, {other, kt3::FormatIpv4(receiverIp_), other}),
                 kCodeDownloadTitle, MessageIcon::Question, MessageButtons::YesNo);
  if (answer != Answer::Yes) return false;
  if (boot_.Accept() != kt3::BootloaderOutcome::Success) {
    update([](Snapshot& s) { s.status = kStatusTimeout; });
    return false;
  }
  update([this](Snapshot& s) {
    s.status = kStatusReady;
    s.info = FormatBootloaderInfo(boot_.announcement());
    s.prepared = true;
  });
  return true;
}

bool CodeDownloadModel::download() {
  cancel_ = false;
  // The path is read from the snapshot because setPath may be called from another thread.
  const std::string path = snapshot().path;
  if (path.empty()) {
    update([](Snapshot& s) { s.status = kStatusNoFile; });
    return false;
  }
  const FirmwareImage image = LoadFirmwareImage(path);
  if (!image.error.empty()) {
    update([&](Snapshot& s) { s.status = image.error; });
    return false;
  }
  update([&](Snapshot& s) {
    s.status = kStatusLoading;
    s.blocksDone = 0;
    s.blockCount = kt3::FirmwareBlockCount(image.bytes.size());
  });
  // A new random transfer number is drawn for each download. The progress callback runs once per
  // block reply and updates the snapshot through update.
  const kt3::DownloadResult result = boot_.Download(
      image.bytes, kt3::Bootloader::RandomTransferNumber(),
      [this](const kt3::BlockProgress& p) {
        update([&](Snapshot& s) {
          // Each reply extends or replaces the status line. blocksDone is sequence + 1, so
          // sequence 0 accepted shows one block done.
          s.status = StatusAfterReply(s.status, p.replyCode);
          if (p.replyCode == kt3::kBlockAccepted || p.replyCode == kt3::kDownloadComplete)
            s.blocksDone = p.sequence + 1;
        });
      },
      &cancel_);
  if (result.outcome == kt3::BootloaderOutcome::Success) return true;
  // A cancelled download leaves the last progress line as the status.
  if (result.outcome != kt3::BootloaderOutcome::Cancelled)
    update([&](Snapshot& s) { s.status = StatusAfterDownload(result); });
  return false;
}

void CodeDownloadModel::finish() {
  boot_.Finish();
  // Ends the bootloader session and clears prepared.
  update([](Snapshot& s) { s.prepared = false; });
}

// Shows the message that matches the result and returns succeeded unchanged.
bool CodeDownloadModel::reportDownload(Ui& ui, bool succeeded) {
  if (!succeeded) {
    ui.message(kDownloadFailedMessage, kDownloadFailedTitle, MessageIcon::None);
    return false;
  }
  ui.message(kDownloadDoneMessage, kDownloadDoneTitle, MessageIcon::None);
  return true;
}

}  // namespace kt3console
