// SPDX-License-Identifier: Apache-2.0
// The firmware download model: the file checks and texts on their own, then
// the whole path through the real library against a simulated receiver
// (reboot, announcement, select, blocks, finish), failures and a retry,
// cancel, and a preparation that fails.
#include "kt3console/code_download.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "kt3console/library.h"
#include "kt3console/testing/scripted_ui.h"
#include "kt3sim/simulator.h"
#include "simulated_bootloader.h"

namespace kt3console {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

std::string Temp(const std::string& name, const Bytes& bytes) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kt3-code-download-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

Bytes Image(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return image;
}

TEST(FirmwareFile, ChecksInOrder) {
  const std::string missing = Temp("present.bin", {}) + ".gone.bin";
  const struct {
    std::string path;
    std::string error;
  } cases[] = {
      {missing, "Can't open: " + missing},
      {Temp("image.BIN", Image(10)), "Invalid file type: " + Temp("image.BIN", Image(10))},
      {Temp("large.bin", Image(65537)), "Error reading file: " + Temp("large.bin", Image(65537))},
      {Temp("empty.bin", {}), "Error reading file: " + Temp("empty.bin", {})},
      {Temp("firmware.bin.old", Image(10)), ""},
      {Temp("full.bin", Image(65536)), ""},
  };
  for (const auto& c : cases) {
    const FirmwareImage image = LoadFirmwareImage(c.path);
    EXPECT_EQ(image.error, c.error) << c.path;
    EXPECT_EQ(image.bytes.empty(), !c.error.empty()) << c.path;
  }
  EXPECT_EQ(LoadFirmwareImage(Temp("full.bin", Image(65536))).bytes, Image(65536));
}

// Only a regular file is read: a FIFO named as the image is refused at once
// instead of blocking the download (the receiver already waits in its
// bootloader then), and so is a directory or a device.
TEST(FirmwareFile, NothingButARegularFileIsOpened) {
  const std::filesystem::path dir = std::filesystem::path(Temp("x.bin", {})).parent_path();
  const std::string fifo = (dir / "pipe.bin").string();
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = (dir / "folder.bin").string();
  std::filesystem::create_directories(folder);
  for (const std::string& path : {fifo, folder, std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    auto loaded = std::async(std::launch::async, [&] { return LoadFirmwareImage(path); });
    if (loaded.wait_for(10s) != std::future_status::ready) {
      ADD_FAILURE() << "the reader waits on " << path;
      // A writer that comes and goes ends the wait.
      const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    const FirmwareImage image = loaded.get();
    EXPECT_EQ(image.error, "Can't open: " + path);
    EXPECT_NE(image.reason.find("not"), std::string::npos) << image.reason;
    EXPECT_TRUE(image.bytes.empty());
  }
  std::filesystem::remove(fifo);
}

TEST(FirmwareTexts, InfoAndStatusLine) {
  kt3::BootloaderAnnouncement a;
  a.bootloaderVersion = "BL 1.04";
  a.applicationVersion = "2.3";
  a.receiverIp = {10, 0, 20, 7};
  a.mac = {0x02, 0xA7, 0x3C, 0x0B, 0x00, 0xFF};
  a.downloadStatus = 8003;
  EXPECT_EQ(FormatBootloaderInfo(a),
            "Bootloader Firmware:\tBL 1.04\nApplication Firmware:\t2.3\nReceiver IP:  \t\t10.0.20.7\n"
            "Receiver MAC:  \t\t02-a7-3c-0b-00-ff\nDownload status:  \t8003\n");
  a.applicationVersion.clear();
  EXPECT_NE(FormatBootloaderInfo(a).find("Application Firmware:\tNot installed.\n"), std::string::npos);
  // Texts from the network are shown printable only: no escape sequence, no
  // line of their own.
  a.bootloaderVersion = "BL\x1b[2J\a";
  a.applicationVersion = "2.3\nReceiver IP:\\\xff";
  const std::string shown = FormatBootloaderInfo(a);
  EXPECT_EQ(shown.rfind("Bootloader Firmware:\tBL\\x1b[2J\\x07\nApplication Firmware:\t2.3\\x0aReceiver "
                        "IP:\\x5c\\xff\nReceiver IP:  \t\t10.0.20.7\n",
                        0),
            0u)
      << shown;

  EXPECT_EQ(StatusAfterReply("Loading ", 8000), "Loading .");
  EXPECT_EQ(StatusAfterReply("Loading ..", 8001), "Download complete.");
  EXPECT_EQ(StatusAfterReply("Download complete.", 8000), "Download complete..");
  EXPECT_EQ(StatusAfterReply("Loading .", 8003), "Download failed: 8003");
  EXPECT_EQ(StatusAfterReply("Loading .", 8100), "Unknown message reply: 8100");
  kt3::DownloadResult silent;
  silent.outcome = kt3::BootloaderOutcome::NoReply;
  EXPECT_EQ(StatusAfterDownload(silent), "KT3 timeout error.");
  // Only a missing reply is a time-out.
  kt3::DownloadResult unsent;
  unsent.outcome = kt3::BootloaderOutcome::SendFailed;
  EXPECT_EQ(StatusAfterDownload(unsent), "A data block could not be sent to the receiver's bootloader.");
  EXPECT_EQ(StatusAfterSocketFailure({kt3::SocketStep::Bind, EADDRINUSE}, {127, 0, 0, 1}),
            "UDP port 6482 is in use; close the program that holds it.");
  EXPECT_EQ(StatusAfterSocketFailure({kt3::SocketStep::Bind, EACCES}, {}),
            "UDP port 6482 cannot be opened on any address: " + std::string(std::strerror(EACCES)) + ".");
  EXPECT_EQ(StatusAfterSocketFailure({kt3::SocketStep::Broadcast, EPERM}, {}),
            "The download socket may not send broadcasts: " + std::string(std::strerror(EPERM)) + ".");
}

class CodeDownloadThroughSimulator : public kt3test::SimulatedBootloader {
 protected:
  void SetUp() override { Open(11, 3, "pw11"); }

  testing::ScriptedUi ui_;
};

TEST_F(CodeDownloadThroughSimulator, FailureRetryAndSuccess) {
  int changes = 0;
  CodeDownloadModel model(*link_, settings_, [&] { ++changes; });
  ASSERT_TRUE(model.prepare()) << model.snapshot().status;
  auto s = model.snapshot();
  EXPECT_EQ(s.status, kStatusReady);
  EXPECT_NE(s.info.find("Receiver MAC:  \t\t02-a7-3c-00-00-03\n"), std::string::npos) << s.info;
  EXPECT_TRUE(s.prepared);
  EXPECT_TRUE(sim_.WaitForReceived(id_, kt3sim::kPortBootSelect, 1, 2s));

  // Commit without a file.
  EXPECT_FALSE(model.download());
  EXPECT_EQ(model.snapshot().status, kStatusNoFile);

  const Bytes image = Image(4000);
  model.setPath(Temp("new.bin", image));
  // Every reply lost: the block's wait ends, the dialog stays usable.
  kt3sim::ReceiverFaults drop;
  drop.dropReplyFraction = 1.0;
  sim_.SetFaults(id_, drop);
  EXPECT_FALSE(model.download());
  EXPECT_EQ(model.snapshot().status, "KT3 timeout error.");
  EXPECT_FALSE(model.reportDownload(ui_, false));

  kt3sim::ReceiverFaults fail;
  fail.bootFailureCode = 8003;
  fail.bootFailureSequence = 2;
  sim_.SetFaults(id_, fail);
  EXPECT_FALSE(model.download());
  EXPECT_EQ(model.snapshot().status, "Download failed: 8003");
  EXPECT_EQ(model.snapshot().blocksDone, 2);

  // Commit again: a new transfer from block 0, and the image goes in whole.
  sim_.ClearFaults(id_);
  changes = 0;
  ASSERT_TRUE(model.download());
  s = model.snapshot();
  EXPECT_EQ(s.status, "Download complete.");
  EXPECT_EQ(s.blocksDone, 4);
  EXPECT_EQ(s.blockCount, 4);
  EXPECT_GE(changes, 5);  // "Loading ", then each block
  EXPECT_TRUE(model.reportDownload(ui_, true));
  model.finish();
  EXPECT_EQ(model.state(), kt3::BootloaderState::Finished);

  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].text, "Code download failed!");
  EXPECT_EQ(ui_.messages[0].title, "ERROR");
  EXPECT_EQ(ui_.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(ui_.messages[1].text, "Receiver firmware has been re-written.");
  EXPECT_EQ(ui_.messages[1].title, "SUCCESS");
  ASSERT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(sim_.State(id_).lastImage, image);
}

TEST_F(CodeDownloadThroughSimulator, CancelEndsTheWaitForTheBootloader) {
  // Its announcements go elsewhere, so only Cancel can end the wait early.
  sim_.Modify(id_, [](kt3sim::ReceiverState& s) { s.network.statusDestinationIp = {127, 0, 0, 9}; });
  settings_.timing.bootloaderAnnounceLimitMs = 60000;
  CodeDownloadModel model(*link_, settings_);
  std::thread operatorPressesCancel([&] {
    while (model.snapshot().status != kStatusReady) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(200ms);
    model.cancel();
  });
  EXPECT_FALSE(model.prepare());
  operatorPressesCancel.join();
  EXPECT_TRUE(model.snapshot().info.empty());
  EXPECT_GT(sim_.Counters(id_).announcementsSent, 0u);
  // Nobody was announced, so the finish has no address to go to.
  model.finish();
  EXPECT_EQ(Finishes(), 0u);
  EXPECT_EQ(sim_.Counters(id_).Received(kt3sim::kPortBootSelect), 0u);
}

// The receiver's MAC address announced from another host: the operator is
// asked, and nothing goes there without a Yes.
TEST_F(CodeDownloadThroughSimulator, AnotherAddressNeedsTheOperatorsYes) {
  // The receiver's own bootloader announces elsewhere; a host at 127.0.0.13
  // announces its MAC address.
  sim_.Modify(id_, [](kt3sim::ReceiverState& s) { s.network.statusDestinationIp = {127, 0, 0, 9}; });
  kt3sim::ReceiverConfig impostor;
  impostor.kind = 11;
  impostor.ip = {127, 0, 0, 13};
  impostor.mac = sim_.State(id_).mac;
  impostor.password = "pw11";
  impostor.statusIntervalMs = 0;
  const kt3sim::ReceiverId other = sim_.AddReceiver(impostor);
  settings_.bootloaderBroadcastAddress = impostor.ip;
  const std::string question =
      "A bootloader at 127.0.0.13 announced this receiver's MAC address, but the receiver's address is "
      "127.0.0.3.\n\nSend the firmware to 127.0.0.13?";
  for (const Answer answer : {Answer::No, Answer::Yes}) {
    SCOPED_TRACE(answer == Answer::Yes ? "yes" : "no");
    ASSERT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 5s));
    sim_.Modify(other, [](kt3sim::ReceiverState& s) { s.mode = kt3sim::Mode::Bootloader; });
    CodeDownloadModel model(*link_, settings_);
    EXPECT_FALSE(model.prepare());
    EXPECT_EQ(model.snapshot().status, "The bootloader at 127.0.0.13 was not used.");
    EXPECT_EQ(sim_.Counters(other).Received(kt3sim::kPortBootSelect), 0u);
    ui_.answers = {answer};
    ui_.messages.clear();
    EXPECT_EQ(model.confirmOtherAddress(ui_), answer == Answer::Yes);
    ASSERT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(ui_.messages[0].text, question);
    EXPECT_EQ(ui_.messages[0].title, "Firmware Load");
    EXPECT_EQ(ui_.messages[0].icon, MessageIcon::Question);
    EXPECT_EQ(model.snapshot().prepared, answer == Answer::Yes);
    model.finish();
    const auto counters = sim_.Counters(other);
    EXPECT_EQ(counters.Received(kt3sim::kPortBootSelect), answer == Answer::Yes ? 1u : 0u);
    EXPECT_EQ(counters.Received(kt3sim::kPortCamPrograms), answer == Answer::Yes ? 1u : 0u);
  }
}

TEST_F(CodeDownloadThroughSimulator, AFailedPreparationSendsNoFinish) {
  // Another program holds the port: the receiver is not even rebooted.
  {
    kt3::Bootloader other(settings_);
    ASSERT_EQ(other.Prepare(), kt3::BootloaderOutcome::Success);
    CodeDownloadModel model(*link_, settings_);
    EXPECT_FALSE(model.prepare());
    EXPECT_EQ(model.snapshot().status, kStatusPortBusy);
    EXPECT_TRUE(model.snapshot().info.empty());
    model.finish();
  }
  EXPECT_EQ(sim_.State(id_).reboots, 0u);

  // A bind address that is not this computer's is no busy port: say which.
  {
    kt3::LibrarySettings elsewhere = settings_;
    elsewhere.bootloaderBindAddress = {192, 0, 2, 1};
    CodeDownloadModel model(*link_, elsewhere);
    EXPECT_FALSE(model.prepare());
    EXPECT_EQ(model.snapshot().status,
              "UDP port 6482 cannot be opened on 192.0.2.1: that address is not one of this computer's.");
  }
  EXPECT_EQ(sim_.State(id_).reboots, 0u);

  // The reboot is refused: signed with a password the receiver no longer has.
  sim_.Modify(id_, [](kt3sim::ReceiverState& s) { s.password = kt3sim::PasswordFromText("changed"); });
  CodeDownloadModel model(*link_, settings_);
  EXPECT_FALSE(model.prepare());
  EXPECT_EQ(model.snapshot().status, kStatusRebootFailed);
  model.finish();
  EXPECT_EQ(Finishes(), 0u);
  // Commit now has no bootloader to talk to.
  model.setPath(Temp("any.bin", Image(10)));
  EXPECT_FALSE(model.download());
  EXPECT_EQ(model.snapshot().status, kStatusNoAnnouncement);
  EXPECT_EQ(sim_.Counters(id_).blocksReceived, 0u);
}

}  // namespace
}  // namespace kt3console
