// SPDX-License-Identifier: Apache-2.0
// firmware FILE: the receiver's application firmware replaced through its
// bootloader, with the console's texts.
#include <signal.h>

#include <array>
#include <atomic>
#include <limits>
#include <memory>

#include "commands/commands.h"
#include "errors.h"
#include "kt3comm/address_text.h"
#include "kt3comm/bootloader.h"
#include "kt3console/code_download.h"
#include "output.h"
#include "session.h"

namespace kt3::cli {

namespace {

// A signal that would end the run ends a wait instead, and the receiver is
// still told to leave its bootloader: Ctrl-C, kill, a closed terminal. A
// reader that went away must not end the run in a write either.
std::atomic<bool> interrupted{false};
// The handler only sets the atomic flag. The waits receive &interrupted and notice it themselves,
// so a signal ends the wait and not the process.
extern "C" void OnInterrupt(int) { interrupted = true; }

class InterruptScope {
 public:
  // The flag is cleared for each receiver. The previous actions are saved so that the destructor
  // can restore them in the same index order.
  InterruptScope() {
    interrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < kEnding.size(); ++i) ::sigaction(kEnding[i], &action, &previous_[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previousPipe_);
  }
  ~InterruptScope() {
    for (std::size_t i = 0; i < kEnding.size(); ++i) ::sigaction(kEnding[i], &previous_[i], nullptr);
    ::sigaction(SIGPIPE, &previousPipe_, nullptr);
  }
  // Not copyable: a copy's destructor would restore the saved actions a second time.
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

 private:
  // Every signal whose default ends the process and that a user or a
  // supervisor sends on purpose: each would leave the receiver in its bootloader.
  static constexpr std::array<int, 8> kEnding = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                                 SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM};
  // previous_[i] holds the action that kEnding[i] had before the scope.
  std::array<struct sigaction, kEnding.size()> previous_{};
  struct sigaction previousPipe_ {};
};

// Once the bootloader has announced itself, it hears the finish message on
// every way out, so that the receiver never stays in it.
class FinishOnExit {
 public:
  explicit FinishOnExit(Bootloader& boot) : boot_(boot) {}
  // Locals in RunFirmware are destroyed in reverse order, so Finish runs before the Bootloader and
  // while the signal handlers are still in place, whether the run returns or throws.
  ~FinishOnExit() { boot_.Finish(); }
  FinishOnExit(const FinishOnExit&) = delete;
  FinishOnExit& operator=(const FinishOnExit&) = delete;

 private:
  Bootloader& boot_;
};

// Prints how the console's status line grows: the dots as they come, a new
// line when the text is replaced.
class StatusPrinter {
 public:
  explicit StatusPrinter(Output& output) : output_(output) {}
  void Show(const std::string& line) {
    // When the new line extends the shown one, only the new tail is printed. The first call
    // compares against an empty string and prints the whole line. With "Loading" shown,
    // "Loading..." prints "..."; any other text prints a newline and then the full text.
    if (line.compare(0, shown_.size(), shown_) == 0) {
      output_.Text(line.substr(shown_.size()));
    } else {
      output_.Text('\n' + line);
    }
    shown_ = line;
  }
  void End() {
    // A newline is printed only when something was shown, so an empty status leaves no blank line.
    if (!shown_.empty()) output_.Text("\n");
  }
  const std::string& line() const { return shown_; }

 private:
  Output& output_;
  std::string shown_;
};

[[noreturn]] void DownloadFailed(const std::string& status) {
  throw CommandError(kExitLibraryFailure, status + "\n" + kt3console::kDownloadFailedMessage);
}

// Called in prepare, so a bad --broadcast or --bootloader-ip is refused once, before any receiver
// is rebooted.
void CheckFirmwareOptions(const CommandContext& fw) {
  Ipv4 broadcast{};
  if (!ParseIpv4(fw.broadcast, broadcast)) {
    ThrowUsage("--broadcast: expected an address a.b.c.d, got \"" + Printable(fw.broadcast) + "\"");
  }
  if (!fw.bootloaderIp.empty()) {
    const std::string problem = ReceiverAddressProblem(fw.bootloaderIp, "--bootloader-ip");
    if (!problem.empty()) ThrowUsage("--bootloader-ip: " + problem);
  }
}

int RunFirmware(const Invocation& run, const CommandContext& fw, const kt3console::FirmwareImage& image) {
  const GlobalOptions& options = run.options;
  // The settings are built for each receiver from its invocation's options. The bootloader listens
  // on the same local address as the status socket.
  std::unique_ptr<LibrarySettings> settings = MakeLibrarySettings(options);
  if (!ParseIpv4(fw.broadcast, settings->bootloaderBroadcastAddress)) {
    ThrowUsage("--broadcast: expected an address a.b.c.d, got \"" + fw.broadcast + "\"");
  }
  if (fw.announceTimeoutMs <= 0) ThrowUsage("--announce-timeout-ms must be positive");
  settings->bootloaderBindAddress = settings->statusBindAddress;
  settings->timing.bootloaderAnnounceLimitMs = fw.announceTimeoutMs;
  std::optional<Ipv4> bootloaderIp;
  if (!fw.bootloaderIp.empty()) {
    const std::string problem = ReceiverAddressProblem(fw.bootloaderIp, "--bootloader-ip");
    if (!problem.empty()) ThrowUsage("--bootloader-ip: " + problem);
    bootloaderIp.emplace();
    // The return value is not checked because ReceiverAddressProblem has already accepted the
    // text.
    ParseIpv4(fw.bootloaderIp, *bootloaderIp);
  }

  // The session is opened before InterruptScope is made, so a signal during the opening still has
  // its usual effect.
  const auto session = Session::Open(run, Credentials::Needed);
  InterruptScope interrupt;
  Bootloader boot(*settings);
  // The port first: when it is taken, the receiver is not rebooted for nothing.
  if (boot.Prepare() != BootloaderOutcome::Success) {
    throw CommandError(kExitLibraryFailure, "error: UDP port " + std::to_string(kPortBootloaderLocal) +
                                                " on " + options.bindAddress +
                                                " cannot be used (another console or kt3ctl may hold it); "
                                                "the receiver was not rebooted.");
  }
  // The reboot is sent only after the bootloader port is held. From here on the receiver is
  // expected in its bootloader, so FinishOnExit is created right after.
  session->Check(RebootReceiver(session->handle()));

  FinishOnExit finish(boot);
  // Without --bootloader-ip, only a bootloader at the receiver's own address is accepted.
  const Ipv4 expected = bootloaderIp ? *bootloaderIp : session->info().ip;
  switch (boot.AwaitAnnouncement(session->info().mac, expected, &interrupted)) {
    case BootloaderOutcome::Success:
      break;
    case BootloaderOutcome::OtherAddress: {
      // The first announcer is the one named in the message, so the user can rerun with
      // --bootloader-ip.
      const std::string other = FormatIpv4(boot.announcers().front().source);
      throw CommandError(kExitLibraryFailure,
                         "error: the receiver's MAC address " + FormatMac(session->info().mac) +
                             " was announced by a bootloader at " + other + ", not at " +
                             FormatIpv4(expected) +
                             "; nothing was sent to it. If that is the receiver's bootloader, run again "
                             "with --bootloader-ip " +
                             other + ".");
    }
    case BootloaderOutcome::SeveralBootloaders: {
      std::string addresses;
      for (const Announcer& a : boot.announcers())
        addresses += (addresses.empty() ? "" : ", ") + FormatIpv4(a.source);
      throw CommandError(kExitLibraryFailure,
                         "error: several bootloaders announce the receiver's MAC address " +
                             FormatMac(session->info().mac) + " (from " + addresses +
                             "); none was selected and nothing was written.");
    }
    case BootloaderOutcome::NoAnnouncement:
      throw CommandError(kExitLibraryFailure,
                         "error: the receiver's bootloader did not announce itself on port " +
                             std::to_string(kPortBootloaderLocal) + " within " +
                             std::to_string(fw.announceTimeoutMs) + " ms.");
    case BootloaderOutcome::Cancelled:
      throw CommandError(kExitLibraryFailure, "Interrupted; nothing was written.");
    // Any other outcome is reported with the console's timeout status text.
    default:
      DownloadFailed(kt3console::kStatusTimeout);
  }
  run.output.Text(kt3console::FormatBootloaderInfo(boot.announcement()));

  // The status line starts at the loading text and grows as blocks are accepted.
  StatusPrinter status(run.output);
  status.Show(kt3console::kStatusLoading);
  const DownloadResult result = boot.Download(
      image.bytes, Bootloader::RandomTransferNumber(),
      [&status](const BlockProgress& p) {
        // The codes that end the download are reported on stderr below.
        if (p.replyCode == kBlockAccepted || p.replyCode == kDownloadComplete)
          status.Show(kt3console::StatusAfterReply(status.line(), p.replyCode));
      },
      &interrupted);
  status.End();
  // An interruption during the download is reported as a failed download, and FinishOnExit still
  // releases the bootloader.
  if (result.outcome == BootloaderOutcome::Cancelled) DownloadFailed("Interrupted.");
  if (result.outcome != BootloaderOutcome::Success) DownloadFailed(kt3console::StatusAfterDownload(result));
  run.output.Text(std::string(kt3console::kDownloadDoneMessage) + "\n");
  // The done message goes to the text output and also to the summary.
  run.output.Summary(kt3console::kDownloadDoneMessage);
  return kExitSuccess;
}

}  // namespace

// Used as stopWhen, so after Ctrl-C no further receiver is started.
bool FirmwareInterrupted() { return interrupted; }

void AddFirmwareCommands(CLI::App& app, CommandContext& context) {
  CommandContext& fw = context;
  CLI::App* command = app.add_subcommand(
      "firmware",
      "Replace the receiver's application firmware with FILE (a .bin image of at most 64 KiB) through its "
      "bootloader: reboot, wait for its announcement on UDP port 6482, select it (broadcast to port 6490), "
      "send the image, let it start the application again");
  command->add_option("FILE", fw.file, "The firmware image; \".bin\" must appear in its path")->required();
  command
      ->add_option("--broadcast", fw.broadcast,
                   "Where the select message goes (A.B.C.D); the receivers' tools always broadcast it")
      ->envname("KT3_BROADCAST_ADDRESS")
      ->capture_default_str();
  command->add_option(
      "--bootloader-ip", fw.bootloaderIp,
      "Take the bootloader that announces the receiver's MAC address from A.B.C.D (default: only "
      "from the receiver's own address)");
  command
      ->add_option("--announce-timeout-ms", fw.announceTimeoutMs,
                   "How long to wait for the bootloader after the reboot")
      ->check(NumberIn(1, std::numeric_limits<int>::max()))
      ->capture_default_str();
  command->add_flag("--keep-going", fw.keepGoing,
                    "With several receivers: go on with the next after a failed download (else stop)");
  command->callback([&context] {
    // OneAtATime because every receiver's bootloader uses the same local port. stopAtFirstFailure
    // is read when the callback runs, after --keep-going has been parsed.
    context.command = Command{
        .several = Several::OneAtATime,
        .prepare =
            [&context] {
              // Everything that can refuse does so before a receiver is touched.
              CheckFirmwareOptions(context);
              // The image is loaded once and shared by every receiver's action; a load error and
              // its reason are refused as a usage error before any reboot.
              auto image = std::make_shared<const kt3console::FirmwareImage>(
                  kt3console::LoadFirmwareImage(context.file));
              if (!image->error.empty())
                ThrowUsage(image->error + (image->reason.empty() ? "" : ": " + image->reason));
              return ReceiverAction(
                  [&context, image](const Invocation& run) { return RunFirmware(run, context, *image); });
            },
        .stopAtFirstFailure = !context.keepGoing,
        .stopWhen = FirmwareInterrupted};
  });
  NoteProgramOptions(*command, kUsesAll);
}

}  // namespace kt3::cli
