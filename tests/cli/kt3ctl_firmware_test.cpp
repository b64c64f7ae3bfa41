// SPDX-License-Identifier: Apache-2.0
// kt3ctl firmware against simulated receivers of kinds 11 and 4: the file
// checks, the info text, the image arriving whole, failures reported the
// console's way, a bootloader that never speaks, another receiver's
// bootloader left alone, and the download under reply faults.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>

#include "kt3sim/simulator.h"
#include "run_kt3ctl.h"
#include "sim_receivers.h"

namespace kt3::cli::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* kPassword = "secret";

// Byte i is (i * 31 + seed) truncated to 8 bits, so equal sizes with different seeds give
// different images; with seed 1, byte 9 is 280 mod 256 = 24.
Bytes Image(std::size_t size, std::uint8_t seed) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return image;
}

// Copies the bytes unchanged, so the file equals image byte for byte and lastImage can be compared
// with it directly.
std::string WriteImage(const std::string& name, const Bytes& image) {
  return WriteTempFile(name, std::string(image.begin(), image.end()));
}

// Every receiver gets kPassword, so the one environment from Env works for whichever receiver a
// run addresses.
kt3sim::ReceiverConfig Rx(std::uint16_t kind, std::uint8_t host, std::uint16_t statusPort) {
  return kt3sim::testing::LoopbackReceiver(kind, host, statusPort, kPassword);
}

class Kt3ctlFirmware : public ::testing::Test {
 protected:
  // The simulator is shared across all tests, so counters and reboots accumulate; tests read them
  // before a run and compare against those values, not zero.
  static void SetUpTestSuite() {
    kt3sim::SimulatorConfig config;
    config.rebootSilenceMs = 50;
    config.bootloaderWindowMs = 3000;
    config.announceIntervalMs = 100;
    // The select is a broadcast; here the loopback network's.
    config.selectListenAddress = kt3sim::Ipv4{127, 255, 255, 255};
    sim_ = new kt3sim::Simulator(config);
    epsilon_ = sim_->AddReceiver(Rx(11, 6, 6516));
    gamma_ = sim_->AddReceiver(Rx(4, 5, 8309));
    sim_->Start();
  }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  // An ASSERT inside the loop ends SetUp at the first receiver that fails to reach its application
  // within 10 s.
  void SetUp() override {
    for (auto id : {epsilon_, gamma_}) {
      sim_->ClearFaults(id);
      ASSERT_TRUE(sim_->WaitForMode(id, kt3sim::Mode::Application, 10s));
    }
  }

  static std::vector<std::string> Args(std::uint8_t host, std::uint16_t statusPort, const std::string& file,
                                       std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"firmware",       file,
                                     "--ip",           "127.0.0." + std::to_string(host),
                                     "--status-port",  std::to_string(statusPort),
                                     "--bind-address", "127.0.0.1"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The password is passed only through the environment; with broadcastFromEnvironment the
  // broadcast address also comes from KT3_BROADCAST_ADDRESS, for runs that give no --broadcast
  // flag.
  static RunOptions Env(bool broadcastFromEnvironment = false) {
    RunOptions options;
    options.env = {{"KT3_PASSWORD", kPassword}};
    if (broadcastFromEnvironment) options.env["KT3_BROADCAST_ADDRESS"] = "127.255.255.255";
    return options;
  }
  // Passing more replaces the default broadcast flag rather than adding to it.
  static RunResult Epsilon(const std::string& file,
                           std::vector<std::string> more = {"--broadcast", "127.255.255.255"}) {
    return RunKt3ctl(Args(6, 6516, file, std::move(more)), Env());
  }

  static inline kt3sim::Simulator* sim_ = nullptr;
  static inline kt3sim::ReceiverId epsilon_ = 0, gamma_ = 0;
};

TEST_F(Kt3ctlFirmware, Kind11TakesTheImage) {
  const Bytes image = Image(3000, 1);
  const auto finishes = sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms);
  // ".bin" anywhere in the path will do.
  const RunResult run = Epsilon(WriteImage("firmware.bin.old", image));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The whole info block is matched at once, tabs included, with the MAC written in lower case
  // with dashes.
  EXPECT_NE(
      run.out.find("Bootloader Firmware:\tBL 1.04\nApplication Firmware:\t2.3\nReceiver IP:  \t\t127.0.0.6\n"
                   "Receiver MAC:  \t\t02-a7-3c-00-00-06\nDownload status:  \t0\n"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("Loading ..\nDownload complete.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Receiver firmware has been re-written.\n"), std::string::npos) << run.out;
  // The finish message brought the application back, with the new image.
  ASSERT_TRUE(sim_->WaitForMode(epsilon_, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(sim_->State(epsilon_).lastImage, image);
  // One message on kPortCamPrograms per run: the finish is not repeated.
  EXPECT_EQ(sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms), finishes + 1);
}

TEST_F(Kt3ctlFirmware, Kind4FullSizeImageWithoutApplication) {
  sim_->Modify(gamma_, [](kt3sim::ReceiverState& s) { s.applicationVersion.clear(); });
  const Bytes image = Image(65536, 2);
  const RunResult run =
      RunKt3ctl(Args(5, 8309, WriteImage("full.bin", image)), Env(/*broadcastFromEnvironment=*/true));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.out.find("Application Firmware:\tNot installed.\n"), std::string::npos) << run.out;
  // A 65536-byte image prints sixty-four dots on the Loading line.
  EXPECT_NE(run.out.find("Loading " + std::string(64, '.') + "\n"), std::string::npos) << run.out;
  ASSERT_TRUE(sim_->WaitForMode(gamma_, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(sim_->State(gamma_).lastImage, image);
}

TEST_F(Kt3ctlFirmware, BadFilesAreRefusedBeforeAnythingIsSent) {
  // The path is beside a real temp file but never created; it ends in .bin, so it passes the type
  // check and fails at opening.
  const std::string missing = WriteTempFile("placeholder.txt", "") + ".absent.bin";
  // "image.BIN" is refused as a file type, so the tests expect the extension check to be
  // case-sensitive.
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {missing, "Can't open: " + missing},
      {WriteImage("image.BIN", Image(100, 3)), "Invalid file type: "},
      {WriteImage("large.bin", Image(65537, 3)), "Error reading file: "},
      {WriteImage("empty.bin", {}), "Error reading file: "},
  };
  // Why a readable file is refused is said in words.
  const std::map<std::string, std::string> reasons = {
      {"large.bin", ": the file is larger than 65536 bytes, the most a receiver takes"},
      {"empty.bin", ": the file is empty: there is nothing to write"},
  };
  const auto reboots = sim_->State(epsilon_).reboots;
  for (const auto& c : cases) {
    const RunResult run = Epsilon(c.path);
    EXPECT_EQ(run.exitStatus, 2) << c.path;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.path), std::string::npos) << run.err;
    // Only the large and empty files get an exact match, e.g. "kt3ctl: Error reading file: <path>:
    // the file is empty: there is nothing to write\n".
    for (const auto& [name, reason] : reasons) {
      if (c.path.ends_with(name)) {
        EXPECT_EQ(run.err, "kt3ctl: " + c.message + c.path + reason + "\n");
      }
    }
  }
  EXPECT_EQ(sim_->State(epsilon_).reboots, reboots);
}

TEST_F(Kt3ctlFirmware, AFifoNamedAsTheImageIsRefusedAtOnce) {
  // The leftover path is unlinked first because mkfifo fails if the name already exists.
  const std::string fifo = WriteTempFile("placeholder-fifo.txt", "") + ".pipe.bin";
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto reboots = sim_->State(epsilon_).reboots;
  // RunningKt3ctl runs the tool in the background, so a tool that blocked opening the FIFO could
  // still be waited on with a limit.
  RunningKt3ctl run(Args(6, 6516, fifo, {"--broadcast", "127.255.255.255"}), Env());
  // The limit is a safety net: a reader that waits for a writer is killed.
  const RunResult result = run.Wait(10000);
  EXPECT_EQ(result.exitStatus, 2) << result.err;
  EXPECT_NE(result.err.find("Can't open: " + fifo + ": it is not a regular file"), std::string::npos)
      << result.err;
  EXPECT_EQ(sim_->State(epsilon_).reboots, reboots);
  ::unlink(fifo.c_str());
}

// The simulator answers the block with sequence 1 with code 8003; the tool must exit 1, still send
// one finish message, and the receiver must keep its old application and image.
TEST_F(Kt3ctlFirmware, AFailedBlockStillLetsTheApplicationStart) {
  kt3sim::ReceiverFaults faults;
  faults.bootFailureCode = 8003;
  faults.bootFailureSequence = 1;
  sim_->SetFaults(epsilon_, faults);
  const auto finishes = sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms);
  const kt3sim::ReceiverState before = sim_->State(epsilon_);
  const RunResult run = Epsilon(WriteImage("fails.bin", Image(3000, 4)));
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("Download failed: 8003\nCode download failed!"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("re-written"), std::string::npos);
  EXPECT_EQ(sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms), finishes + 1);
  EXPECT_TRUE(sim_->WaitForMode(epsilon_, kt3sim::Mode::Application, 5s));
  // The finish let the receiver leave its bootloader, with the application it had.
  EXPECT_EQ(sim_->State(epsilon_).applicationVersion, before.applicationVersion);
  EXPECT_EQ(sim_->State(epsilon_).lastImage, before.lastImage);
}

// Each reply comes 150 ms late and is duplicated; the 5000-byte image must still arrive intact,
// broadcasting straight to the receiver's own address.
TEST_F(Kt3ctlFirmware, SurvivesDelayedAndDuplicatedReplies) {
  kt3sim::ReceiverFaults faults;
  faults.replyDelayMs = 150;
  faults.duplicateReplies = 2;
  sim_->SetFaults(gamma_, faults);
  const Bytes image = Image(5000, 5);
  const RunResult run =
      RunKt3ctl(Args(5, 8309, WriteImage("slow.bin", image), {"--broadcast", "127.0.0.5"}), Env());
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ASSERT_TRUE(sim_->WaitForMode(gamma_, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(sim_->State(gamma_).lastImage, image);
}

// A late copy of block 0's reply must not stand in for block 1's 8003.
TEST_F(Kt3ctlFirmware, ALateCopyOfAReplyDoesNotAnswerTheNextBlock) {
  // Fifty late copies per reply give plenty of chances for a stale reply to be matched to the
  // wrong block.
  kt3sim::ReceiverFaults faults;
  faults.replyDelayMs = 100;
  faults.duplicateReplies = 50;
  faults.bootFailureCode = 8003;
  faults.bootFailureSequence = 1;
  sim_->SetFaults(gamma_, faults);
  const auto finishes = sim_->Counters(gamma_).Received(kt3sim::kPortCamPrograms);
  const RunResult run =
      RunKt3ctl(Args(5, 8309, WriteImage("copies.bin", Image(2000, 7)), {"--broadcast", "127.0.0.5"}), Env());
  EXPECT_EQ(run.exitStatus, 1) << run.out;
  EXPECT_NE(run.err.find("Download failed: 8003\nCode download failed!"), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("re-written"), std::string::npos) << run.out;
  // The failure still ends with exactly one finish message.
  EXPECT_EQ(sim_->Counters(gamma_).Received(kt3sim::kPortCamPrograms), finishes + 1);
}

// Killed, hung up on or interrupted in the middle of the image: the receiver
// still hears the finish message. The announcement's texts reach the
// terminal printable only.
TEST_F(Kt3ctlFirmware, EveryEndingSignalStillFinishesAndTextsArePrintable) {
  // Control characters in the announced bootloader version must reach the terminal as escapes: ESC
  // as \x1b and BEL as \x07, the rest as printed.
  sim_->Modify(epsilon_, [](kt3sim::ReceiverState& s) { s.bootloaderVersion = "BL\x1b[2J\a"; });
  // Each signal gets a fresh run; SetUp does not run between iterations, so the loop waits for the
  // application and clears faults itself.
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(signalNumber);
    ASSERT_TRUE(sim_->WaitForMode(epsilon_, kt3sim::Mode::Application, 10s));
    kt3sim::ReceiverFaults slow;
    slow.replyDelayMs = 200;  // 64 blocks take longer than the test waits
    sim_->SetFaults(epsilon_, slow);
    const auto finishes = sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms);
    RunningKt3ctl run(
        Args(6, 6516, WriteImage("long.bin", Image(65536, 8)), {"--broadcast", "127.255.255.255"}), Env());
    std::optional<std::string> line;
    while ((line = run.ReadLine(10000)) && line->rfind("Download status:", 0) != 0) {
      if (line->rfind("Bootloader Firmware:", 0) == 0) {
        EXPECT_EQ(*line, "Bootloader Firmware:\tBL\\x1b[2J\\x07");
      }
    }
    ASSERT_TRUE(line.has_value());
    run.Signal(signalNumber);
    const RunResult result = run.Wait(20000);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_NE(result.err.find("Interrupted."), std::string::npos) << result.err;
    // No raw ESC may appear anywhere in stdout, not only on the bootloader line.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms), finishes + 1);
    sim_->ClearFaults(epsilon_);
  }
  // The shared simulator keeps this version for later tests, so the normal one is restored.
  sim_->Modify(epsilon_, [](kt3sim::ReceiverState& s) { s.bootloaderVersion = "BL 1.04"; });
  EXPECT_TRUE(sim_->WaitForMode(epsilon_, kt3sim::Mode::Application, 10s));
}

// Another host announcing the receiver's MAC address gets nothing unless
// the operator names it; two hosts announcing it are refused outright.
TEST_F(Kt3ctlFirmware, TheReceiversMacFromAnotherAddressNeedsConsent) {
  kt3sim::SimulatorConfig config;
  // With a 60-second silence, only the impostor and the twin announce during these runs.
  config.rebootSilenceMs = 60000;  // the receiver itself never announces here
  config.announceIntervalMs = 100;
  config.bootloaderWindowMs = 60000;
  kt3sim::Simulator other(config);
  const auto target = other.AddReceiver(Rx(11, 10, 8821));
  auto impostorConfig = Rx(11, 12, 9077);
  // The impostor carries target's MAC from another address and announces from the start.
  impostorConfig.mac = Rx(11, 10, 8821).mac;
  impostorConfig.startInBootloader = true;
  const auto impostor = other.AddReceiver(impostorConfig);
  auto twinConfig = Rx(11, 13, 9333);
  // The twin lives in the second simulator but announces epsilon's MAC, so two announcers share
  // it.
  twinConfig.mac = Rx(11, 6, 6516).mac;  // epsilon's
  twinConfig.startInBootloader = true;
  const auto twin = other.AddReceiver(twinConfig);
  other.Start();
  const Bytes image = Image(3000, 9);
  const std::string file = WriteImage("consent.bin", image);

  // Without --bootloader-ip the tool must refuse the impostor and send it nothing: no select, no
  // blocks, no finish.
  const RunResult refused = RunKt3ctl(Args(10, 8821, file, {"--broadcast", "127.0.0.12"}), Env());
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("was announced by a bootloader at 127.0.0.12, not at 127.0.0.10; nothing was "
                             "sent to it. If that is the receiver's bootloader, run again with "
                             "--bootloader-ip 127.0.0.12."),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out.find("Loading"), std::string::npos);
  auto counters = other.Counters(impostor);
  EXPECT_EQ(counters.Received(kt3sim::kPortBootSelect), 0u);
  EXPECT_EQ(counters.blocksReceived, 0u);
  EXPECT_EQ(counters.Received(kt3sim::kPortCamPrograms), 0u);

  // Target is forced back to Application so the second run starts as the first did.
  other.Modify(target, [](kt3sim::ReceiverState& s) { s.mode = kt3sim::Mode::Application; });
  ASSERT_TRUE(other.WaitForMode(target, kt3sim::Mode::Application, 5s));
  const RunResult named =
      RunKt3ctl(Args(10, 8821, file, {"--broadcast", "127.0.0.12", "--bootloader-ip", "127.0.0.12"}), Env());
  EXPECT_EQ(named.exitStatus, 0) << named.err;
  EXPECT_TRUE(other.WaitForMode(impostor, kt3sim::Mode::Application, 5s));
  EXPECT_EQ(other.State(impostor).lastImage, image);

  // Epsilon's own bootloader and a twin with its MAC address: neither is
  // selected, and epsilon is still let go.
  const auto finishes = sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms);
  const auto selects = sim_->Counters(epsilon_).Received(kt3sim::kPortBootSelect);
  // Epsilon's own bootloader and the twin both announce its MAC, so neither is selected, yet
  // epsilon still gets one finish message and returns to its application.
  const RunResult twins = Epsilon(file);
  EXPECT_EQ(twins.exitStatus, 1);
  EXPECT_NE(
      twins.err.find("several bootloaders announce the receiver's MAC address 02:A7:3C:00:00:06 (from "),
      std::string::npos)
      << twins.err;
  EXPECT_EQ(sim_->Counters(epsilon_).Received(kt3sim::kPortBootSelect), selects);
  EXPECT_EQ(sim_->Counters(epsilon_).Received(kt3sim::kPortCamPrograms), finishes + 1);
  EXPECT_EQ(other.Counters(twin).Received(kt3sim::kPortBootSelect), 0u);
  EXPECT_EQ(other.Counters(twin).blocksReceived, 0u);
  EXPECT_TRUE(sim_->WaitForMode(epsilon_, kt3sim::Mode::Application, 5s));
}

// A second simulator whose receivers stay silent for a minute after a reboot.
TEST_F(Kt3ctlFirmware, SilentBootloaderEndsAtTheLimitAndOthersAreLeftAlone) {
  kt3sim::SimulatorConfig config;
  config.rebootSilenceMs = 60000;
  config.announceIntervalMs = 50;
  config.bootloaderWindowMs = 10000;
  kt3sim::Simulator slow(config);
  const auto quiet = slow.AddReceiver(Rx(11, 8, 8565));
  auto neighbourConfig = Rx(11, 9, 8821);
  neighbourConfig.startInBootloader = true;  // announcing to this host the whole time
  const auto neighbour = slow.AddReceiver(neighbourConfig);
  slow.Start();

  const RunResult run = RunKt3ctl(Args(8, 8565, WriteImage("quiet.bin", Image(2000, 6)),
                                       {"--broadcast", "127.0.0.9", "--announce-timeout-ms", "1500"}),
                                  Env());
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.err.find("did not announce itself"), std::string::npos) << run.err;
  // Exactly one reboot: the tool does not retry after the announce limit.
  EXPECT_EQ(slow.State(quiet).reboots, 1u);
  // Proves the neighbour really was announcing while the tool waited.
  EXPECT_GT(slow.Counters(neighbour).announcementsSent, 0u);
  for (auto id : {quiet, neighbour}) {
    const auto counters = slow.Counters(id);
    EXPECT_EQ(counters.Received(kt3sim::kPortBootSelect), 0u);
    EXPECT_EQ(counters.blocksReceived, 0u);
    EXPECT_EQ(counters.Received(kt3sim::kPortCamPrograms), 0u);
  }
}

}  // namespace
}  // namespace kt3::cli::testing
