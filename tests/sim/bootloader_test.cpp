// SPDX-License-Identifier: Apache-2.0
// Reboot and firmware download against the simulated bootloader: silence,
// announcements from port 6483, select, data blocks, finish, new version.
#include <gtest/gtest.h>

#include <thread>

#include "kt3sim/simulator.h"
#include "udp.h"
#include "wire.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::Get16;
using simtest::Put16;
using simtest::Udp;

// The MAC is what every select datagram carries and what the announcement must repeat at offset
// 10.
const simtest::Mac kMac = {0x02, 0xA7, 0x3C, 0x00, 0x01, 0x02};
const kt3sim::Ipv4 kRx = {127, 0, 0, 2};

// A data block is a 16-bit transfer id at offset 0, a sequence number at 2 and the payload length
// in 16-bit words at 4, followed by the payload: 1024 bytes give a length field of 512, and a
// 1-byte payload gives 0 through integer division.
Bytes Block(std::uint16_t transfer, std::uint16_t sequence, const Bytes& data) {
  Bytes d(6 + data.size(), 0);
  Put16(d, 0, transfer);
  Put16(d, 2, sequence);
  Put16(d, 4, static_cast<std::uint16_t>(data.size() / 2));
  std::copy(data.begin(), data.end(), d.begin() + 6);
  return d;
}

class BootloaderTest : public testing::Test {
 protected:
  BootloaderTest() : sim_(Config()) {}

  // Timings are shortened so the tests run quickly: 150 ms of silence after a reboot, an 800 ms
  // bootloader window and an announcement every 50 ms. The select is listened for on the loopback
  // broadcast address, so a broadcast select reaches the receiver.
  static kt3sim::SimulatorConfig Config() {
    kt3sim::SimulatorConfig c;
    c.rebootSilenceMs = 150;
    c.bootloaderWindowMs = 800;
    c.announceIntervalMs = 50;
    c.selectListenAddress = kt3sim::Ipv4{127, 255, 255, 255};
    return c;
  }

  void SetUp() override {
    // console_ is bound in its member initializer, before the simulator is built; without that
    // port no announcement can be received.
    ASSERT_TRUE(console_.bound());
    kt3sim::ReceiverConfig rx;
    rx.kind = 4;  // plain reboot command
    rx.ip = kRx;
    rx.mac = kMac;
    // The starting version byte that the download test expects to see raised to 0x24 and the other
    // tests expect to stay unchanged.
    rx.versionByte = 0x23;
    rx.statusIntervalMs = 100;
    id_ = sim_.AddReceiver(rx);
    sim_.Start();
  }

  // The reboot port must echo the command unchanged; a missing or different echo fails the test
  // here.
  void RebootByCommand() {
    Udp client;
    client.Connect(kRx, kt3sim::kPortReboot);
    const Bytes reboot = {0x19, 0x75, 0x14, 0x03};
    client.Send(reboot);
    auto echo = client.Receive();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->bytes, reboot);
  }

  // Polls in 100 ms receives until the deadline, skipping datagrams from any source port other
  // than the announce port.
  std::optional<simtest::Datagram> Announcement(int timeoutMs = 2000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      auto d = console_.Receive(100);
      if (d && d->port == kt3sim::kPortAnnounce) return d;
    }
    return std::nullopt;
  }

  // Declared before sim_, so the console port is bound before the simulator exists and stays bound
  // until after it is destroyed.
  Udp console_{{127, 0, 0, 1}, kt3sim::kConsoleBootPort};
  kt3sim::Simulator sim_;
  kt3sim::ReceiverId id_ = 0;
};

TEST_F(BootloaderTest, DownloadInstallsTheNewApplication) {
  RebootByCommand();
  // For rebootSilenceMs (150 ms) after the reboot the receiver answers nothing, so the status
  // request gets no reply within 100 ms.
  EXPECT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Silent, 1s));
  // Silent first: the status request goes unanswered.
  Udp asker;
  asker.Connect(kRx, kt3sim::kPortStatusRequest);
  asker.Send({'G', 'G', 'H', 'H', 'I', 'I'});
  EXPECT_FALSE(asker.Receive(100));

  auto hello = Announcement();
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->ip, kRx);
  ASSERT_EQ(hello->bytes.size(), 106u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello->bytes.data())), "BL 1.04");
  EXPECT_TRUE(std::equal(kMac.begin(), kMac.end(), hello->bytes.begin() + 10));
  EXPECT_EQ(hello->bytes[16 + 3], 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hello->bytes.data() + 40)), "2.3");

  // The select goes out as a broadcast (to the loopback broadcast address here).
  Udp console;
  console.SendTo({127, 255, 255, 255}, kt3sim::kPortBootSelect, Bytes(kMac.begin(), kMac.end()));
  ASSERT_TRUE(sim_.WaitForReceived(id_, kt3sim::kPortBootSelect, 1, 1s));

  // The image is 3000 bytes with a position-dependent pattern, so a misordered block would show in
  // the lastImage comparison. It goes out as blocks of 1024, 1024 and 952 bytes, and the short
  // third block is answered with completion.
  Bytes image(3000);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  console.Connect(kRx, kt3sim::kPortBootData);
  const std::uint16_t expected[] = {kt3sim::kBootBlockAccepted, kt3sim::kBootBlockAccepted,
                                    kt3sim::kBootDownloadComplete};
  for (std::uint16_t seq = 0; seq < 3; ++seq) {
    const auto from = image.begin() + seq * 1024;
    const auto to = seq == 2 ? image.end() : from + 1024;
    console.Send(Block(0xBEEF, seq, Bytes(from, to)));
    auto reply = console.Receive();
    ASSERT_TRUE(reply) << seq;
    EXPECT_EQ(reply->port, kt3sim::kPortBootData);
    EXPECT_EQ(Get16(reply->bytes, 0), expected[seq]);
  }
  // Selected: the bootloader stays past its window until the finish.
  std::this_thread::sleep_for(900ms);
  EXPECT_EQ(sim_.State(id_).mode, kt3sim::Mode::Bootloader);

  // The finish goes to the CAM programs port and is answered from that port; after it the received
  // image is installed and the version byte rises from 0x23 to 0x24, which byte 33 of the status
  // report also shows.
  Udp finish;
  finish.Connect(kRx, kt3sim::kPortCamPrograms);
  finish.Send({0x19, 0x58});
  auto done = finish.Receive();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->port, kt3sim::kPortCamPrograms);
  EXPECT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 1s));
  const auto state = sim_.State(id_);
  EXPECT_EQ(state.lastImage, image);
  EXPECT_EQ(state.versionByte, 0x24);
  EXPECT_EQ(sim_.StatusReport(id_)[33], 0x24);
}

// With no select, the bootloader gives up after its 800 ms window and the old application returns
// with its version unchanged, counted as one reboot.
TEST_F(BootloaderTest, WithoutSelectTheApplicationReturns) {
  sim_.Reboot(id_);
  ASSERT_TRUE(Announcement());
  EXPECT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 3s));
  EXPECT_EQ(sim_.State(id_).versionByte, 0x23);
  EXPECT_EQ(sim_.State(id_).reboots, 1u);
}

TEST_F(BootloaderTest, InjectedAndProtocolFailures) {
  sim_.Reboot(id_);
  ASSERT_TRUE(Announcement());
  Udp console;
  // Unlike the download test, the select here goes straight to the receiver's address instead of
  // the broadcast address.
  console.SendTo(kRx, kt3sim::kPortBootSelect, Bytes(kMac.begin(), kMac.end()));
  ASSERT_TRUE(sim_.WaitForReceived(id_, kt3sim::kPortBootSelect, 1, 1s));
  console.Connect(kRx, kt3sim::kPortBootData);
  // Yields 0 when no reply arrives, so a missing reply fails the comparison instead of crashing.
  auto code = [&](const Bytes& d) {
    console.Send(d);
    auto reply = console.Receive();
    return reply ? Get16(reply->bytes, 0) : 0;
  };
  const Bytes full(1024, 0x11);
  kt3sim::ReceiverFaults f;
  f.bootFailureCode = 8006;
  sim_.SetFaults(id_, f);
  // The first block meets the injected code; the same block is then accepted. Sequence 2 where 1
  // is due gives wrong sequence, and transfer 2 where transfer 1 is running gives wrong transfer.
  EXPECT_EQ(code(Block(1, 0, full)), 8006);
  EXPECT_EQ(code(Block(1, 0, full)), kt3sim::kBootBlockAccepted);  // the injection is used up
  EXPECT_EQ(code(Block(1, 2, full)), kt3sim::kBootWrongSequence);
  EXPECT_EQ(code(Block(2, 1, full)), kt3sim::kBootWrongTransfer);
  Bytes badLength = Block(1, 1, full);
  // The length field is overwritten with 100 words while the payload holds 1024 bytes (512 words),
  // which gives wrong length.
  Put16(badLength, 4, 100);
  EXPECT_EQ(code(badLength), kt3sim::kBootWrongLength);
  EXPECT_EQ(code(Block(1, 1, full)), kt3sim::kBootBlockAccepted);
  // A repeated block whose reply was lost is answered again without growing the image.
  EXPECT_EQ(code(Block(1, 1, full)), kt3sim::kBootBlockAccepted);
  EXPECT_EQ(code(Block(1, 2, Bytes(1, 0x22))), kt3sim::kBootDownloadComplete);
  Udp finish;
  finish.Connect(kRx, kt3sim::kPortCamPrograms);
  finish.Send({0x19, 0x58});
  ASSERT_TRUE(finish.Receive());
  // Blocks 0 and 1 of 1024 bytes each plus the final 1-byte block make 2049 bytes; the repeated
  // block 1 was not added twice.
  EXPECT_EQ(sim_.State(id_).lastImage.size(), 2049u);
}

// A bootloader that checks its image installs only a whole one: after a
// failed block the finish lets the old application start again.
TEST_F(BootloaderTest, OnlyAWholeImageIsInstalled) {
  // The version is saved so that each finish can be checked against it: unchanged after the failed
  // download, changed after the whole one.
  const auto version = sim_.State(id_).versionByte;
  auto finish = [&] {
    Udp f;
    f.Connect(kRx, kt3sim::kPortCamPrograms);
    f.Send({0x19, 0x58});
    ASSERT_TRUE(f.Receive());
    ASSERT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 1s));
  };
  auto enterBootloader = [&](Udp& console) {
    sim_.Reboot(id_);
    ASSERT_TRUE(Announcement());
    console.SendTo(kRx, kt3sim::kPortBootSelect, Bytes(kMac.begin(), kMac.end()));
    ASSERT_TRUE(sim_.WaitForReceived(id_, kt3sim::kPortBootSelect, 1, 1s));
    console.Connect(kRx, kt3sim::kPortBootData);
  };
  auto code = [](Udp& console, const Bytes& d) {
    console.Send(d);
    auto reply = console.Receive();
    return reply ? Get16(reply->bytes, 0) : 0;
  };
  const Bytes full(1024, 0x44);
  {
    Udp console;
    enterBootloader(console);
    EXPECT_EQ(code(console, Block(3, 0, full)), kt3sim::kBootBlockAccepted);
    kt3sim::ReceiverFaults f;
    f.bootFailureCode = 8003;
    sim_.SetFaults(id_, f);
    // After block 0 is accepted, the short second block meets the injected 8003; the following
    // finish starts the old application with no image installed.
    EXPECT_EQ(code(console, Block(3, 1, Bytes(10, 0x44))), 8003);
    finish();
    EXPECT_EQ(sim_.State(id_).versionByte, version);
    EXPECT_TRUE(sim_.State(id_).lastImage.empty());
  }
  // The block that fills the largest image completes it.
  Udp console;
  enterBootloader(console);
  // 64 blocks of 1024 bytes make 65536 bytes, and each block, the last one included, is answered
  // as accepted.
  for (std::uint16_t seq = 0; seq < 64; ++seq)
    EXPECT_EQ(code(console, Block(4, seq, full)), kt3sim::kBootBlockAccepted) << seq;
  finish();
  EXPECT_NE(sim_.State(id_).versionByte, version);
  EXPECT_EQ(sim_.State(id_).lastImage.size(), 65536u);
}

TEST_F(BootloaderTest, BlockAndFinishRepliesMeetTheReplyFaults) {
  sim_.Reboot(id_);
  ASSERT_TRUE(Announcement());
  Udp console;
  console.SendTo(kRx, kt3sim::kPortBootSelect, Bytes(kMac.begin(), kMac.end()));
  ASSERT_TRUE(sim_.WaitForReceived(id_, kt3sim::kPortBootSelect, 1, 1s));
  console.Connect(kRx, kt3sim::kPortBootData);
  const Bytes full(1024, 0x33);

  kt3sim::ReceiverFaults f;
  // One duplicate with a 30 ms delay means the single block is answered twice, and both copies
  // must be acceptance.
  f.duplicateReplies = 1;
  f.replyDelayMs = 30;
  sim_.SetFaults(id_, f);
  console.Send(Block(9, 0, full));
  for (int copy = 0; copy < 2; ++copy) {
    auto reply = console.Receive();
    ASSERT_TRUE(reply) << copy;
    EXPECT_EQ(Get16(reply->bytes, 0), kt3sim::kBootBlockAccepted);
  }

  // Assigning {} clears the earlier faults before every reply is dropped.
  f = {};
  f.dropReplyFraction = 1.0;
  sim_.SetFaults(id_, f);
  console.Send(Block(9, 1, Bytes(1000, 0x33)));  // short: the last block
  EXPECT_FALSE(console.Receive(300));
  Udp finish;
  finish.Connect(kRx, kt3sim::kPortCamPrograms);
  finish.Send({0x19, 0x58});
  EXPECT_FALSE(finish.Receive(300));
  // The finish is obeyed even though its reply was lost.
  EXPECT_TRUE(sim_.WaitForMode(id_, kt3sim::Mode::Application, 1s));
  EXPECT_EQ(sim_.Counters(id_).repliesDropped, 2u);
  // Two replies were dropped, the block's and the finish's, and the image is the 1024-byte block
  // plus the 1000-byte last block, 2024 bytes.
  EXPECT_EQ(sim_.State(id_).lastImage.size(), 2024u);
}

}  // namespace
