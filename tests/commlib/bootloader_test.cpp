// SPDX-License-Identifier: Apache-2.0
// The firmware download's protocol layer against a scripted bootloader on
// 127.0.0.2: the announcement and whose it is, the select, the data blocks on
// the wire, the reply codes, the waits and their limits, the finish message.
#include "kt3comm/bootloader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "udp_peer.h"

namespace {

using kt3test::Bytes;
using kt3test::UdpPeer;

const kt3::MacAddress kMac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x42};
const kt3::MacAddress kOtherMac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x43};
constexpr const char* kBootloaderIp = "127.0.0.2";
const kt3::Ipv4 kReceiverIp = {127, 0, 0, 2};

// Sends one datagram from a fixed source address and port.
bool SendFromPort(const std::string& fromIp, std::uint16_t fromPort, const std::string& toIp,
                  std::uint16_t toPort, const Bytes& data) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in from = kt3test::Address(fromIp, fromPort);
  const sockaddr_in to = kt3test::Address(toIp, toPort);
  const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0 &&
                  ::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                           sizeof to) == static_cast<ssize_t>(data.size());
  ::close(fd);
  return ok;
}

Bytes Announcement(const kt3::MacAddress& mac, const std::string& appVersion = "3.1",
                   std::size_t size = 106) {
  Bytes a(std::max<std::size_t>(size, 106), 0);
  const std::string boot = "BL 2.00";
  std::copy(boot.begin(), boot.end(), a.begin());
  std::copy(mac.begin(), mac.end(), a.begin() + 10);
  const Bytes ip = {192, 168, 7, 40};
  std::copy(ip.begin(), ip.end(), a.begin() + 16);
  std::copy(appVersion.begin(), appVersion.end(), a.begin() + 40);
  a[104] = 0x1F;
  a[105] = 0x43;
  a.resize(size);
  return a;
}

Bytes Reply(std::uint16_t code) {
  return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
}

// A reply that names its block by transfer number and sequence.
Bytes NamingReply(std::uint16_t code, std::uint16_t transfer, std::uint16_t sequence) {
  Bytes r = Reply(code);
  for (const std::uint16_t v : {transfer, sequence}) {
    r.push_back(static_cast<std::uint8_t>(v >> 8));
    r.push_back(static_cast<std::uint8_t>(v));
  }
  return r;
}

std::uint16_t U16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}

Bytes Image(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 5);
  return image;
}

// The bootloader's side: blocks, finishes and selects are recorded; each block
// is answered with what `answer` says (nothing: silence).
class ScriptedBootloader {
 public:
  std::function<std::optional<Bytes>(int sequence)> answer = [](int) { return Reply(kt3::kBlockAccepted); };

  ScriptedBootloader()
      : data_(kBootloaderIp, kt3::kPortBootloaderData,
              [this](const Bytes& d, int) {
                std::lock_guard lock(mutex_);
                blocks_.push_back(d);
                return answer(d.size() >= 4 ? U16(d, 2) : -1);
              }),
        finish_(kBootloaderIp, kt3::kPortBootloaderFinish,
                [this](const Bytes& d, int) -> std::optional<Bytes> {
                  std::lock_guard lock(mutex_);
                  finishes_.push_back(d);
                  return d;
                }),
        select_(kBootloaderIp, kt3::kPortBootloaderSelect,
                [this](const Bytes& d, int) -> std::optional<Bytes> {
                  std::lock_guard lock(mutex_);
                  selects_.push_back(d);
                  return std::nullopt;
                }) {}

  bool bound() const { return data_.bound() && finish_.bound() && select_.bound(); }
  // From the data port, as if it were a reply.
  bool SendFromDataPort(const Bytes& d) { return data_.Send(d, "127.0.0.1", kt3::kPortBootloaderLocal); }
  bool Announce(const Bytes& a, std::uint16_t fromPort = kt3::kPortBootloaderAnnounce,
                const std::string& fromIp = kBootloaderIp) {
    return SendFromPort(fromIp, fromPort, "127.0.0.1", kt3::kPortBootloaderLocal, a);
  }
  std::vector<Bytes> blocks() {
    std::lock_guard lock(mutex_);
    return blocks_;
  }
  std::vector<Bytes> finishes() {
    std::lock_guard lock(mutex_);
    return finishes_;
  }
  std::vector<Bytes> selects() {
    std::lock_guard lock(mutex_);
    return selects_;
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> blocks_, finishes_, selects_;
  UdpPeer data_, finish_, select_;
};

kt3::LibrarySettings Loopback() {
  kt3::LibrarySettings s;
  s.bootloaderBindAddress = {127, 0, 0, 1};
  s.bootloaderBroadcastAddress = {127, 0, 0, 2};  // the scripted bootloader hears its select there
  return s;
}

kt3::LibrarySettings Short() {
  kt3::LibrarySettings s = Loopback();
  s.timing.bootloaderWaitMs = 200;
  s.timing.bootloaderAnnounceLimitMs = 400;
  s.timing.bootloaderGatherMs = 100;
  return s;
}

bool Eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 200 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

class BootloaderLayer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(peer_.bound()); }

  // Prepared and announced with `settings`.
  void Announced(kt3::Bootloader& boot) {
    ASSERT_EQ(boot.Prepare(), kt3::BootloaderOutcome::Success);
    ASSERT_TRUE(peer_.Announce(Announcement(kMac)));
    ASSERT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::Success);
  }

  ScriptedBootloader peer_;
};

TEST(BootloaderPackets, AnnouncementIsReadWithinItsFields) {
  const auto a = kt3::ParseAnnouncement(Announcement(kMac));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bootloaderVersion, "BL 2.00");
  EXPECT_EQ(a->mac, kMac);
  EXPECT_EQ(a->receiverIp, (kt3::Ipv4{192, 168, 7, 40}));
  EXPECT_EQ(a->applicationVersion, "3.1");
  EXPECT_EQ(a->downloadStatus, 0x1F43);

  EXPECT_EQ(kt3::ParseAnnouncement(Announcement(kMac, "")).value().applicationVersion, "");
  EXPECT_FALSE(kt3::ParseAnnouncement(Announcement(kMac, "3.1", 105)));

  // Texts without their zero byte end with their field.
  Bytes full = Announcement(kMac, std::string(64, 'A'));
  std::fill(full.begin(), full.begin() + 10, 'B');
  const auto bounded = kt3::ParseAnnouncement(full);
  ASSERT_TRUE(bounded);
  EXPECT_EQ(bounded->bootloaderVersion, std::string(10, 'B'));
  EXPECT_EQ(bounded->applicationVersion, std::string(64, 'A'));
}

TEST(BootloaderPackets, ReplyCodes) {
  for (std::uint16_t code : {8002, 8003, 8004, 8005, 8006, 8012, 8013})
    EXPECT_TRUE(kt3::IsDownloadFailureCode(code));
  for (std::uint16_t code : {8000, 8001, 8007, 8011, 8014, 8100, 0})
    EXPECT_FALSE(kt3::IsDownloadFailureCode(code));
  EXPECT_FALSE(kt3::ParseBlockReply(Bytes{0x1F}));
  EXPECT_EQ(kt3::ParseBlockReply(Bytes{0x1F, 0x43, 0, 0}), 8003);
}

// Blocks on the wire, with the defaults' timings.
TEST_F(BootloaderLayer, BlocksCarryTransferSequenceAndWordCount) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> blocks;
    std::vector<std::uint16_t> words;
  };
  const Case cases[] = {
      {3000, {1024, 1024, 952}, {512, 512, 476}},
      {1025, {1024, 1}, {512, 0}},
      {65536, std::vector<std::size_t>(64, 1024), std::vector<std::uint16_t>(64, 512)},
  };
  kt3::Bootloader boot(Loopback());
  Announced(boot);
  ASSERT_TRUE(Eventually([&] { return peer_.selects().size() == 1; }));
  EXPECT_EQ(peer_.selects()[0], Bytes(kMac.begin(), kMac.end()));
  EXPECT_EQ(boot.bootloaderAddress(), (kt3::Ipv4{127, 0, 0, 2}));

  std::size_t seen = 0;
  for (const Case& c : cases) {
    const Bytes image = Image(c.size);
    std::vector<kt3::BlockProgress> progress;
    const auto result =
        boot.Download(image, 0xBEEF, [&](const kt3::BlockProgress& p) { progress.push_back(p); });
    EXPECT_EQ(result.outcome, kt3::BootloaderOutcome::Success) << c.size;
    EXPECT_EQ(result.blocksSent, static_cast<int>(c.blocks.size()));
    ASSERT_EQ(progress.size(), c.blocks.size());
    EXPECT_EQ(progress.back().bytesSent, c.size);

    const auto blocks = peer_.blocks();
    ASSERT_EQ(blocks.size(), seen + c.blocks.size()) << c.size;
    Bytes joined;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      const Bytes& b = blocks[seen + i];
      ASSERT_EQ(b.size(), c.blocks[i] + 6) << c.size << " block " << i;
      EXPECT_EQ(U16(b, 0), 0xBEEF);
      EXPECT_EQ(U16(b, 2), i);
      EXPECT_EQ(U16(b, 4), c.words[i]);
      joined.insert(joined.end(), b.begin() + 6, b.end());
    }
    EXPECT_EQ(joined, image);
    seen = blocks.size();
  }
  EXPECT_EQ(boot.state(), kt3::BootloaderState::Announced);
  EXPECT_TRUE(boot.Finish());
  ASSERT_EQ(peer_.finishes().size(), 1u);
  EXPECT_EQ(peer_.finishes()[0], (Bytes{0x19, 0x58}));
  EXPECT_EQ(boot.state(), kt3::BootloaderState::Finished);
}

TEST_F(BootloaderLayer, OnlyTheOpenedReceiversAnnouncementCounts) {
  kt3::Bootloader boot(Short());
  ASSERT_EQ(boot.Prepare(), kt3::BootloaderOutcome::Success);
  ASSERT_TRUE(peer_.Announce(Announcement(kOtherMac), kt3::kPortBootloaderAnnounce, "127.0.0.3"));
  ASSERT_TRUE(peer_.Announce(Announcement(kMac), 6500));        // another port
  ASSERT_TRUE(peer_.Announce(Announcement(kMac, "3.1", 105)));  // short
  ASSERT_TRUE(peer_.Announce(Announcement(kMac, "")));
  ASSERT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::Success);
  EXPECT_EQ(boot.announcement().applicationVersion, "");
  EXPECT_EQ(boot.state(), kt3::BootloaderState::Announced);

  // A receiver that only ever announces others ends at the limit, selects nobody.
  kt3::Bootloader other(Short());
  other.Close();
  boot.Close();
  ASSERT_EQ(other.Prepare(), kt3::BootloaderOutcome::Success);
  ASSERT_TRUE(peer_.Announce(Announcement(kOtherMac)));
  EXPECT_EQ(other.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::NoAnnouncement);
  EXPECT_TRUE(Eventually([&] { return peer_.selects().size() == 1; }));
  // Nothing to finish with an unknown bootloader.
  EXPECT_FALSE(other.Finish());
  EXPECT_TRUE(peer_.finishes().empty());
}

TEST_F(BootloaderLayer, ReplyCodesEndTheDownload) {
  struct Case {
    std::uint16_t code;
    kt3::BootloaderOutcome outcome;
  };
  const Case cases[] = {{8003, kt3::BootloaderOutcome::DownloadFailed},
                        {8013, kt3::BootloaderOutcome::DownloadFailed},
                        {8100, kt3::BootloaderOutcome::UnknownReply}};
  kt3::Bootloader boot(Short());
  Announced(boot);
  for (const Case& c : cases) {
    peer_.answer = [code = c.code](int sequence) {
      return Reply(sequence == 1 ? code : kt3::kBlockAccepted);
    };
    const auto result = boot.Download(Image(3000), 7);
    EXPECT_EQ(result.outcome, c.outcome) << c.code;
    EXPECT_EQ(result.replyCode, c.code);
    EXPECT_EQ(result.blocksSent, 2);
  }
  // 8001 mid-image is not a failure: the rest still goes.
  peer_.answer = [](int) { return Reply(kt3::kDownloadComplete); };
  EXPECT_EQ(boot.Download(Image(3000), 7).outcome, kt3::BootloaderOutcome::Success);
}

TEST_F(BootloaderLayer, RepliesCountOnlyFromTheBootloaderAndOnlyForTheirBlock) {
  kt3::Bootloader boot(Short());
  Announced(boot);
  // A reply that comes after its wait has ended...
  peer_.answer = [](int) {
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    return Reply(kt3::kBlockAccepted);
  };
  EXPECT_EQ(boot.Download(Image(10), 1).outcome, kt3::BootloaderOutcome::NoReply);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // ...waits in the socket, and is not taken for the answer to the next Commit.
  peer_.answer = [](int) { return Reply(8003); };
  EXPECT_EQ(boot.Download(Image(10), 1).outcome, kt3::BootloaderOutcome::DownloadFailed);

  // Silent bootloader, another host answering in its place: no reply.
  peer_.answer = [](int) -> std::optional<Bytes> {
    SendFromPort("127.0.0.3", kt3::kPortBootloaderData, "127.0.0.1", kt3::kPortBootloaderLocal,
                 Reply(kt3::kBlockAccepted));
    return std::nullopt;
  };
  const auto silent = boot.Download(Image(2048), 1);
  EXPECT_EQ(silent.outcome, kt3::BootloaderOutcome::NoReply);
  EXPECT_EQ(silent.blocksSent, 0);
}

// The duplicated, delayed answer of block 0 arrives while block 1 waits for
// its own (8003 here).
TEST_F(BootloaderLayer, AReplyCountsOnlyForTheBlockItAnswers) {
  kt3::Bootloader boot(Short());
  Announced(boot);
  constexpr std::uint16_t kTransfer = 0x1234;
  const Bytes image = Image(2000);
  // Replies that name their block: the copy is passed over, 8003 is block 1's.
  peer_.answer = [this](int sequence) -> std::optional<Bytes> {
    if (sequence == 0) return NamingReply(kt3::kBlockAccepted, kTransfer, 0);
    peer_.SendFromDataPort(NamingReply(kt3::kBlockAccepted, kTransfer, 0));
    return NamingReply(8003, kTransfer, 1);
  };
  auto result = boot.Download(image, kTransfer);
  EXPECT_EQ(result.outcome, kt3::BootloaderOutcome::DownloadFailed);
  EXPECT_EQ(result.replyCode, 8003);
  // A copy alone costs nothing when the replies say whose they are.
  peer_.answer = [this](int sequence) -> std::optional<Bytes> {
    peer_.SendFromDataPort(NamingReply(kt3::kBlockAccepted, kTransfer, 0));
    return NamingReply(sequence == 1 ? kt3::kDownloadComplete : kt3::kBlockAccepted, kTransfer,
                       static_cast<std::uint16_t>(sequence));
  };
  EXPECT_EQ(boot.Download(image, kTransfer).outcome, kt3::BootloaderOutcome::Success);

  // Bare codes: the copy is taken for block 1's answer, but the real one still
  // comes, and the download does not end as a success.
  struct Case {
    std::uint16_t blockOneCode;
    kt3::BootloaderOutcome outcome;
  };
  for (const Case c : {Case{8003, kt3::BootloaderOutcome::DownloadFailed},
                       Case{kt3::kDownloadComplete, kt3::BootloaderOutcome::AmbiguousReply}}) {
    peer_.answer = [this, code = c.blockOneCode](int sequence) -> std::optional<Bytes> {
      if (sequence == 0) return Reply(kt3::kBlockAccepted);
      peer_.SendFromDataPort(Reply(kt3::kBlockAccepted));
      return Reply(code);
    };
    result = boot.Download(image, 9);
    EXPECT_EQ(result.outcome, c.outcome) << c.blockOneCode;
    EXPECT_EQ(result.replyCode, c.blockOneCode);
  }
  // Every block answered twice alike: still more replies than blocks.
  peer_.answer = [this](int) -> std::optional<Bytes> {
    peer_.SendFromDataPort(Reply(kt3::kBlockAccepted));
    return Reply(kt3::kBlockAccepted);
  };
  EXPECT_EQ(boot.Download(image, 9).outcome, kt3::BootloaderOutcome::AmbiguousReply);
}

// Block 1, the last, is lost on the way; a late copy of block 0's bare answer
// comes instead. Taken for block 1's answer, it would end the download as a
// success with an image the receiver never got whole.
TEST_F(BootloaderLayer, ALateCopyOfABareAnswerNeverPassesForTheNextBlocks) {
  kt3::Bootloader boot(Short());
  Announced(boot);
  const Bytes image = Image(2000);
  std::vector<std::thread> late;
  peer_.answer = [&](int sequence) -> std::optional<Bytes> {
    if (sequence != 0) return std::nullopt;
    late.emplace_back([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      peer_.SendFromDataPort(Reply(kt3::kBlockAccepted));
    });
    return Reply(kt3::kBlockAccepted);
  };
  const auto result = boot.Download(image, 9);
  for (std::thread& t : late) t.join();
  EXPECT_EQ(result.outcome, kt3::BootloaderOutcome::AmbiguousReply);
  EXPECT_EQ(result.blocksSent, 1);

  // A reply that names a block of another transfer is no answer at all.
  peer_.answer = [](int sequence) {
    return NamingReply(kt3::kBlockAccepted, 0x5555, static_cast<std::uint16_t>(sequence));
  };
  const auto other = boot.Download(image, 0x1234);
  EXPECT_EQ(other.outcome, kt3::BootloaderOutcome::NoReply);
  EXPECT_EQ(other.blocksSent, 0);
}

TEST_F(BootloaderLayer, TheReceiversMacFromAnotherAddressOrFromTwoIsNotTaken) {
  // Another host announces the receiver's MAC address: nothing goes to it
  // until the operator agrees.
  kt3::Bootloader boot(Short());
  ASSERT_EQ(boot.Prepare(), kt3::BootloaderOutcome::Success);
  ASSERT_TRUE(peer_.Announce(Announcement(kMac), kt3::kPortBootloaderAnnounce, "127.0.0.3"));
  ASSERT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::OtherAddress);
  ASSERT_EQ(boot.announcers().size(), 1u);
  EXPECT_EQ(boot.announcers()[0].source, (kt3::Ipv4{127, 0, 0, 3}));
  EXPECT_EQ(boot.Download(Image(10), 1).outcome, kt3::BootloaderOutcome::WrongState);
  EXPECT_FALSE(boot.Finish());
  EXPECT_TRUE(peer_.selects().empty());
  EXPECT_TRUE(peer_.finishes().empty());
  // With consent it is taken.
  ASSERT_EQ(boot.Prepare(), kt3::BootloaderOutcome::Success);
  ASSERT_TRUE(peer_.Announce(Announcement(kMac), kt3::kPortBootloaderAnnounce, "127.0.0.3"));
  ASSERT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::OtherAddress);
  ASSERT_EQ(boot.Accept(), kt3::BootloaderOutcome::Success);
  EXPECT_EQ(boot.bootloaderAddress(), (kt3::Ipv4{127, 0, 0, 3}));
  EXPECT_TRUE(Eventually([&] { return peer_.selects().size() == 1; }));
  boot.Close();

  // Two addresses, the receiver's among them: nobody is selected, and the
  // receiver's own bootloader is still let go.
  ASSERT_EQ(boot.Prepare(), kt3::BootloaderOutcome::Success);
  ASSERT_TRUE(peer_.Announce(Announcement(kMac), kt3::kPortBootloaderAnnounce, "127.0.0.3"));
  ASSERT_TRUE(peer_.Announce(Announcement(kMac)));
  ASSERT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::SeveralBootloaders);
  EXPECT_EQ(boot.announcers().size(), 2u);
  EXPECT_EQ(boot.Accept(), kt3::BootloaderOutcome::WrongState);
  EXPECT_EQ(boot.Download(Image(10), 1).outcome, kt3::BootloaderOutcome::WrongState);
  EXPECT_TRUE(boot.Finish());
  EXPECT_EQ(peer_.finishes().size(), 1u);
  EXPECT_EQ(peer_.selects().size(), 1u);
  EXPECT_TRUE(peer_.blocks().empty());
}

TEST_F(BootloaderLayer, AWaitEndsWhateverElseArrives) {
  kt3::Bootloader boot(Short());
  Announced(boot);
  peer_.answer = [](int) { return std::nullopt; };
  // Another sender keeps the socket busy the whole time.
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    while (!stop) SendFromPort("127.0.0.3", 7000, "127.0.0.1", kt3::kPortBootloaderLocal, Bytes(8, 1));
  });
  const auto result = boot.Download(Image(100), 1);
  stop = true;
  flood.join();
  EXPECT_EQ(result.outcome, kt3::BootloaderOutcome::NoReply);
}

TEST_F(BootloaderLayer, RefusalsAndCancel) {
  kt3::Bootloader boot(Loopback());
  // Nothing is sent before the bootloader is known.
  EXPECT_EQ(boot.Download(Image(10), 1).outcome, kt3::BootloaderOutcome::WrongState);
  EXPECT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp), kt3::BootloaderOutcome::WrongState);

  // The port is taken: no socket, no sharing of the announcements.
  {
    kt3::Bootloader first(Loopback());
    ASSERT_EQ(first.Prepare(), kt3::BootloaderOutcome::Success);
    EXPECT_EQ(boot.Prepare(), kt3::BootloaderOutcome::SocketFailed);
  }

  // Cancel ends the announcement wait long before its limit.
  ASSERT_EQ(boot.Prepare(), kt3::BootloaderOutcome::Success);
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  EXPECT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp, &cancel), kt3::BootloaderOutcome::Cancelled);
  canceller.join();

  cancel = false;
  ASSERT_TRUE(peer_.Announce(Announcement(kMac)));
  ASSERT_EQ(boot.AwaitAnnouncement(kMac, kReceiverIp, &cancel), kt3::BootloaderOutcome::Success);
  EXPECT_EQ(boot.Download({}, 1).outcome, kt3::BootloaderOutcome::BadImage);
  EXPECT_EQ(boot.Download(Image(65537), 1).outcome, kt3::BootloaderOutcome::BadImage);
  EXPECT_TRUE(peer_.blocks().empty());

  // Cancel between blocks: the bootloader is still finished properly.
  peer_.answer = [&](int sequence) {
    if (sequence == 1) cancel = true;
    return Reply(kt3::kBlockAccepted);
  };
  const auto result = boot.Download(Image(5000), 1, {}, &cancel);
  EXPECT_EQ(result.outcome, kt3::BootloaderOutcome::Cancelled);
  EXPECT_EQ(peer_.blocks().size(), 2u);
  EXPECT_TRUE(boot.Finish());
  EXPECT_EQ(peer_.finishes().size(), 1u);
}

}  // namespace
