// SPDX-License-Identifier: Apache-2.0
// Discovery and opening against simulated reporters on loopback addresses.
// Runs in its own network namespace (binds the ten status ports).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "kt3comm/api.h"
#include "udp_peer.h"

namespace kt3 {
namespace {

using kt3test::Bytes;
using kt3test::UdpPeer;

// One simulated receiver: the loopback address it sends from, the kind and MAC written into its
// report, and the status port it sends to.
struct Reporter {
  std::string ip;
  DeviceKind kind;
  MacAddress mac;
  std::uint16_t toPort = 6516;
};

// Maps a kind to the identifier character that MakeReport stores at byte 32; the table is indexed
// directly by the kind value.
char IdentifierOf(DeviceKind kind) {
  static const char ids[] = {0, 0, 0, '2', '3', 'C', '4', 'g', 'D', 'U', 'k', 'i', 'f', 'j', 'h', 'l'};
  return ids[kind];
}

// Builds a zeroed report of the kind's status size, with the identifier at byte 32, the MAC at the
// kind's MAC offset and the counter high byte first in bytes 0 and 1. For example, counter 258
// gives bytes 0x01, 0x02.
Bytes MakeReport(DeviceKind kind, const MacAddress& mac, std::uint16_t counter = 0) {
  Bytes report(static_cast<std::size_t>(StatusSizeOfKind(kind)), 0);
  report[32] = static_cast<std::uint8_t>(IdentifierOf(kind));
  const std::size_t macAt = static_cast<std::size_t>(MacOffsetOfKind(kind));
  std::copy(mac.begin(), mac.end(), report.begin() + static_cast<long>(macAt));
  // The counter is written last, so for a kind whose MAC offset is 0 or 1 the counter would
  // overwrite part of the MAC.
  report[0] = static_cast<std::uint8_t>(counter >> 8);  // leading bytes tell reports apart
  report[1] = static_cast<std::uint8_t>(counter);
  return report;
}

// Every test MAC shares the first three bytes unless `third` is changed, which is how the
// foreign-prefix case is built.
MacAddress Mac(std::uint8_t last, std::uint8_t third = 0x3C) { return {0x02, 0xA7, third, 0, 0, last}; }

// Sends each reporter's report every `periodMs` until destroyed.
class ReportLoop {
 public:
  // The worker thread starts sending at once, so reports flow while the test body runs. It stops
  // only when the loop is destroyed, which ties its lifetime to a block scope.
  ReportLoop(std::vector<Reporter> reporters, int periodMs) : reporters_(std::move(reporters)) {
    thread_ = std::thread([this, periodMs] {
      std::uint16_t counter = 0;
      // `stop_` is atomic because the destructor sets it from the test thread while the worker
      // reads it.
      while (!stop_) {
        // The counter is incremented once per round, so every reporter in a round shares one value
        // and consecutive rounds differ.
        ++counter;
        for (const Reporter& r : reporters_)
          kt3test::SendFrom(r.ip, "127.0.0.1", r.toPort, MakeReport(r.kind, r.mac, counter));
        // Sleeping in 10 ms slices lets the destructor's join return within about one slice
        // instead of waiting out a full period, such as 800 ms.
        for (int waited = 0; waited < periodMs && !stop_; waited += 10)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  }
  // Joins before the members are destroyed, so the worker never reads `reporters_` after they are
  // gone.
  ~ReportLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::vector<Reporter> reporters_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The reporter periods used with these settings (100 to 800 ms) are short next to the 700 ms first
// discovery wait and the 200 ms reply wait, so the tests finish quickly.
LibrarySettings Fast() {
  LibrarySettings s;
  s.statusBindAddress = {127, 0, 0, 1};
  s.timing.sendPauseMs = 1;
  s.timing.replyWaitMs = 200;
  s.timing.pollPauseMs = 10;
  s.timing.discoveryFirstWaitMs = 700;
  s.timing.discoveryWaitMs = 400;
  s.timing.discoveryQuietSeconds = 1;
  return s;
}

TEST(Discovery, ListsEachReceiverOnceSortedByAddress) {
  const LibrarySettings settings = Fast();
  ReportLoop loop({{"127.0.0.10", kKindEpsilon, Mac(1)},
                   {"127.0.0.2", kKindIota, Mac(2), 8309},
                   {"127.0.0.2", kKindGamma, Mac(3), 18037},  // same address, other MAC: listed too
                   {"127.0.0.3", kKindDelta, Mac(4)}},
                  250);
  // Noise the discovery must shrug off: garbage and a report of no known kind.
  kt3test::SendFrom("127.0.0.9", "127.0.0.1", 6516, Bytes(7, 0xFF));
  DeviceList list;
  ASSERT_TRUE(DiscoverReceivers(list, &settings));
  ASSERT_EQ(list.count, 4);
  EXPECT_EQ(list.devices[0].ip, (Ipv4{127, 0, 0, 2}));
  EXPECT_EQ(list.devices[1].ip, (Ipv4{127, 0, 0, 2}));
  EXPECT_EQ(list.devices[2].ip, (Ipv4{127, 0, 0, 3}));
  EXPECT_EQ(list.devices[3].ip, (Ipv4{127, 0, 0, 10}));  // 10 after 3: numeric, not textual
  EXPECT_EQ(list.devices[2].kind, kKindDelta);
  EXPECT_EQ(list.devices[2].mac, Mac(4));
  EXPECT_EQ(list.devices[3].statusPort, 6516);
  for (int i = 0; i < 2; ++i) {
    const DeviceInfo& d = list.devices[static_cast<std::size_t>(i)];
    EXPECT_EQ(d.statusPort, d.kind == kKindIota ? 8309 : 18037);
  }
}

// The sender keeps repeating rounds until discovery returns, so every MAC is seen whatever the
// discovery window is.
TEST(Discovery, StopsRecordingAt256Receivers) {
  const LibrarySettings settings = Fast();
  // 257 receivers behind one address, in paced rounds so that the socket
  // buffer never overflows while discovery reads.
  std::atomic<bool> stop{false};
  std::thread sender([&stop] {
    while (!stop) {
      for (int i = 0; i < 257 && !stop; ++i) {
        // `i` goes into the last two MAC bytes, so all 257 MACs differ. For example, i = 256 gives
        // 0x01, 0x00.
        const MacAddress mac{
            0x02, 0xA7, 0x3C, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, MakeReport(kKindSigma, mac));
        // At 500 µs per datagram, a round of 257 takes at least about 128 ms.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
  });
  DeviceList list;
  ASSERT_TRUE(DiscoverReceivers(list, &settings));
  stop = true;
  sender.join();
  // The 257th receiver is dropped: the list holds at most 256.
  EXPECT_EQ(list.count, 256);
}

// Uses default timings with no reporter at all, so the run time reflects the real discovery waits.
// It is recorded as a property, not asserted.
TEST(Discovery, FindsNothingOnASilentNetworkAtTheProtocolTimings) {
  LibrarySettings settings;
  settings.statusBindAddress = {127, 0, 0, 1};
  const auto start = std::chrono::steady_clock::now();
  DeviceList list;
  // Presetting a nonzero count shows that discovery resets the list rather than appending to it.
  list.count = 7;
  ASSERT_TRUE(DiscoverReceivers(list, &settings));
  EXPECT_EQ(list.count, 0);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("seconds", static_cast<int>(seconds));
}

TEST(Opening, OutcomesAndTheirCodes) {
  const LibrarySettings settings = Fast();
  ReportLoop loop({{"127.0.0.2", kKindEpsilon, Mac(1)}, {"127.0.0.3", kKindDelta, Mac(2), 8309}}, 200);
  struct Case {
    const char* name;
    DeviceInfo info;
    ResultCode error;
  } cases[] = {
      {"kind 11", {{127, 0, 0, 2}, Mac(1), 6516, kKindEpsilon}, kSuccess},
      {"kind 6 on another port", {{127, 0, 0, 3}, Mac(2), 8309, kKindDelta}, kSuccess},
      {"kind 2", {{127, 0, 0, 2}, Mac(1), 6516, kKindAlpha}, kKindCannotBeOpened},
      {"kind 16", {{127, 0, 0, 2}, Mac(1), 6516, 16}, kKindCannotBeOpened},
      {"foreign MAC prefix", {{127, 0, 0, 2}, Mac(1, 0x3D), 6516, kKindEpsilon}, kMacRejected},
      {"receiver replaced (other MAC)", {{127, 0, 0, 2}, Mac(9), 6516, kKindEpsilon}, kFailure},
      {"report of another kind", {{127, 0, 0, 2}, Mac(1), 6516, kKindIota}, kFailure},
      {"switched off", {{127, 0, 0, 4}, Mac(3), 6516, kKindEpsilon}, kStatusTimeout},
      {"not a status port", {{127, 0, 0, 2}, Mac(1), 6517, kKindEpsilon}, kNotAStatusPort},
  };
  for (const Case& c : cases) {
    // A sentinel value, so a case that never writes the error fails the comparison.
    ResultCode error = 12345;
    ReceiverHandle handle = OpenReceiver(c.info, 700, error, &settings);
    EXPECT_EQ(error, c.error) << c.name;
    // A handle is returned exactly when the code is kSuccess.
    EXPECT_EQ(handle != nullptr, c.error == kSuccess) << c.name;
    if (handle) {
      std::uint16_t kind = 0;
      EXPECT_EQ(GetDeviceKind(handle, kind), kSuccess);
      EXPECT_EQ(kind, c.info.kind);
    }
    CloseReceiver(handle);
  }
  CloseReceiver(nullptr);
}

// Two reports in a row must carry different counters, rebuilt from leadingBytes in the same
// high-first order that MakeReport wrote.
TEST(Opening, GetStatusNeverReturnsTheSameReportTwice) {
  const LibrarySettings settings = Fast();
  ReportLoop loop({{"127.0.0.2", kKindZeta, Mac(5)}}, 150);
  ResultCode error = 0;
  ReceiverHandle handle = OpenReceiver({{127, 0, 0, 2}, Mac(5), 6516, kKindZeta}, 1000, error, &settings);
  ASSERT_NE(handle, nullptr);
  ReceiverStatus first, second;
  ASSERT_EQ(GetStatus(handle, first), kSuccess);
  ASSERT_EQ(GetStatus(handle, second), kSuccess);
  EXPECT_NE(first.leadingBytes[1] | (first.leadingBytes[0] << 8),
            second.leadingBytes[1] | (second.leadingBytes[0] << 8));
  EXPECT_EQ(second.receiverIp, (Ipv4{127, 0, 0, 2}));
  StatusRecord older;
  EXPECT_EQ(GetStatus(handle, older), kSuccess);
  // For a Zeta receiver the generic record holds the ReceiverStatus alternative.
  EXPECT_TRUE(std::holds_alternative<ReceiverStatus>(older));
  CloseReceiver(handle);
}

// A program stopping on a signal makes the cancel descriptor readable; the
// wait must end although reports keep coming, and resume once it is drained.
TEST(Opening, AReadableCancelDescriptorEndsStatusWaits) {
  // The read end becomes the cancel descriptor, and the test writes to the other end to simulate a
  // stopping program.
  int cancel[2];
  ASSERT_EQ(pipe(cancel), 0);
  LibrarySettings settings = Fast();
  settings.statusWaitCancelFd = cancel[0];
  ReportLoop loop({{"127.0.0.2", kKindZeta, Mac(5)}}, 100);
  ResultCode error = 0;
  ReceiverHandle handle = OpenReceiver({{127, 0, 0, 2}, Mac(5), 6516, kKindZeta}, 1000, error, &settings);
  ASSERT_NE(handle, nullptr);
  StatusRecord record;
  EXPECT_EQ(GetStatus(handle, record), kSuccess);
  const char byte = 0;
  ASSERT_EQ(write(cancel[1], &byte, 1), 1);
  // While the byte is unread the descriptor stays readable, so the wait fails even though reports
  // keep arriving every 100 ms.
  EXPECT_EQ(GetStatus(handle, record), kFailure);
  char drained = 1;
  // Draining the byte makes the descriptor unreadable again, and the next wait succeeds.
  ASSERT_EQ(read(cancel[0], &drained, 1), 1);
  EXPECT_EQ(GetStatus(handle, record), kSuccess);
  CloseReceiver(handle);
  close(cancel[0]);
  close(cancel[1]);
}

// Something else on the receiver's host sending to the status port between
// two reports: the wait goes on to the report.
TEST(Opening, StrayDatagramsFromTheReceiverDoNotEndAStatusWait) {
  const LibrarySettings settings = Fast();
  ResultCode error = 0;
  ReceiverHandle handle = nullptr;
  {
    // The opening loop is scoped so that it stops before the stray sender and the slow loop start.
    ReportLoop opening({{"127.0.0.2", kKindZeta, Mac(5)}}, 100);
    handle = OpenReceiver({{127, 0, 0, 2}, Mac(5), 6516, kKindZeta}, 1000, error, &settings);
  }
  ASSERT_NE(handle, nullptr);
  std::atomic<bool> stop{false};
  std::thread strays([&] {
    while (!stop) {
      // 20 bytes of 0x55 every 50 ms from the receiver's own address, about 16 strays between two
      // 800 ms reports.
      kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, Bytes(20, 0x55));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  {
    ReportLoop slow({{"127.0.0.2", kKindZeta, Mac(5)}}, 800);
    StatusRecord record;
    // Each wait must pass over the strays and return the next real report.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(GetStatus(handle, record), kSuccess) << i;
  }
  stop = true;
  strays.join();
  CloseReceiver(handle);
}

TEST(Opening, ShortOrForeignReportsAreRefused) {
  const LibrarySettings settings = Fast();
  ResultCode error = 0;
  // The 100 ms delay makes the truncated report arrive while OpenReceiver is already waiting. It
  // is the only datagram sent, so the open ends in kFailure rather than a timeout.
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Bytes shortReport = MakeReport(kKindEpsilon, Mac(1));
    shortReport.resize(100);
    kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, shortReport);
  });
  EXPECT_EQ(OpenReceiver({{127, 0, 0, 2}, Mac(1), 6516, kKindEpsilon}, 700, error, &settings), nullptr);
  EXPECT_EQ(error, kFailure);
  sender.join();
}

TEST(Opening, ByAddressAndByText) {
  const LibrarySettings settings = Fast();
  ReportLoop loop({{"127.0.0.2", kKindKappa, Mac(7), 9077}, {"127.0.0.3", kKindKappa, Mac(8), 9077}}, 150);
  std::uint16_t port = 9077;
  int timeout = 800;
  // Port and timeout are passed as named variables and reused unchanged below.
  ReceiverHandle handle = OpenReceiverByAddress({127, 0, 0, 2}, Mac(7), port, timeout, &settings);
  ASSERT_NE(handle, nullptr);
  DeviceInfo info;
  ASSERT_EQ(GetDeviceInfo(handle, info), kSuccess);
  EXPECT_EQ(info.mac, Mac(7));
  EXPECT_EQ(info.kind, kKindKappa);
  CloseReceiver(handle);
  // A MAC address that names another receiver than the one at the address.
  EXPECT_EQ(OpenReceiverByAddress({127, 0, 0, 2}, Mac(8), port, timeout, &settings), nullptr);
  // The text MAC is Mac(8) written with dashes in lower case.
  handle = OpenReceiverByText("127.0.0.3", "02-a7-3c-00-00-08", port, timeout, &settings);
  EXPECT_NE(handle, nullptr);
  CloseReceiver(handle);
  // Rejected addresses have three parts, an octet above 255, a trailing character, or no text at
  // all.
  for (const char* bad : {"127.0.0", "127.0.0.300", "127.0.0.3x", ""}) {
    EXPECT_EQ(OpenReceiverByText(bad, "02-a7-3c-00-00-08", port, timeout, &settings), nullptr) << bad;
  }
  // A MAC with only five groups is refused as well.
  EXPECT_EQ(OpenReceiverByText("127.0.0.3", "02-a7-3c-00-00", port, timeout, &settings), nullptr);
}

TEST(Opening, DirectByStatusRequest) {
  const LibrarySettings settings = Fast();
  // The peer answers only the exact six-byte request and stays silent on anything else.
  UdpPeer tau("127.0.0.2", kPortStatusRequest, [](const Bytes& in, int) -> std::optional<Bytes> {
    if (in != Bytes{'G', 'G', 'H', 'H', 'I', 'I'}) return std::nullopt;
    Bytes report = MakeReport(kKindTau, Mac(9));
    // Bytes 56 and 57 hold the port high byte first: 0x19 × 256 + 0x74 = 6516.
    report[56] = 0x19;  // status port 6516
    report[57] = 0x74;
    return report;
  });
  ReceiverHandle handle = ProbeReceiver({127, 0, 0, 2}, 1, &settings);
  ASSERT_NE(handle, nullptr);
  std::uint16_t kind = 0;
  GetDeviceKind(handle, kind);
  EXPECT_EQ(kind, kKindTau);
  TauStatus status;
  EXPECT_EQ(RequestStatus(handle, status, 500), kSuccess);
  EXPECT_EQ(status.mac, Mac(9));
  // The main-family overload cannot hold a kind-9 report: an error, never a
  // success with the record untouched.
  ReceiverStatus other;
  EXPECT_EQ(RequestStatus(handle, other, 500), kRecordOfOtherKind);
  // The record's MAC stays all zero, showing it was not filled.
  EXPECT_EQ(other.mac, MacAddress{});
  CloseReceiver(handle);

  ResultCode error = 0;
  // A kind-Upsilon request is refused as a kind that cannot be opened. The error code is then
  // reused for the next call.
  EXPECT_EQ(OpenReceiverDirect({{127, 0, 0, 2}, Mac(9), 6516, kKindUpsilon}, 1000, error, &settings),
            nullptr);
  EXPECT_EQ(error, kKindCannotBeOpened);
  // Kind 11 asked, kind 9 answers: the identifier does not match.
  EXPECT_EQ(OpenReceiverDirect({{127, 0, 0, 2}, Mac(9), 6516, kKindEpsilon}, 1000, error, &settings),
            nullptr);
  EXPECT_EQ(error, kIdentityAccepted);
}

// One answer to one request opens the kinds that answer, holding the answer
// as a fresh report; every other outcome says why and leaves no handle.
TEST(Opening, FromOneStatusRequestAnswer) {
  // Each case gets its own peer and counts requests, so the test also shows exactly one request is
  // sent per open.
  const LibrarySettings settings = Fast();
  struct Case {
    const char* name;
    std::optional<Bytes> answer;
    MacAddress asked;
    ResultCode error;
  };
  Bytes kappa = MakeReport(kKindKappa, Mac(5));
  // 0x24 × 256 + 0x75 = 9333, which later appears as info.statusPort.
  kappa[56] = 0x24;  // status port 9333
  kappa[57] = 0x75;
  const std::vector<Case> cases = {
      {"kappa", kappa, Mac(5), kSuccess},
      {"kappa, any MAC address", kappa, MacAddress{}, kSuccess},
      {"another receiver's", kappa, Mac(6), kStatusRequestOtherReceiver},
      {"an older kind", MakeReport(kKindGamma, Mac(5)), MacAddress{}, kKindCannotBeOpened},
      {"not a report", Bytes(426, 0x11), MacAddress{}, kStatusRequestWrongLength},
      {"silence", std::nullopt, MacAddress{}, kStatusRequestNoReply},
  };
  for (const Case& c : cases) {
    std::atomic<int> asked{0};
    UdpPeer peer("127.0.0.2", kPortStatusRequest, [&](const Bytes&, int) {
      ++asked;
      return c.answer;
    });
    ResultCode error = 12345;
    ReceiverHandle handle = OpenReceiverByRequest({127, 0, 0, 2}, c.asked, 200, error, &settings);
    EXPECT_EQ(error, c.error) << c.name;
    // Checked after the open returns, and for the silence case only after the 200 ms wait has run
    // out.
    EXPECT_EQ(asked, 1) << c.name;  // one request, whatever came of it
    if (c.error != kSuccess) {
      EXPECT_EQ(handle, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(handle, nullptr) << c.name;
    DeviceInfo info;
    GetDeviceInfo(handle, info);
    EXPECT_EQ(info.kind, kKindKappa);
    EXPECT_EQ(info.mac, Mac(5));
    EXPECT_EQ(info.statusPort, 9333);
    StatusRecord latest;
    // Succeeds without waiting, because the handle already holds the answer as a report.
    EXPECT_EQ(GetLatestStatus(handle, latest), kSuccess) << c.name;
    CloseReceiver(handle);
  }
}

// The report that names a receiver opened by address is the one that
// confirms it: the handle holds it at once, and the next report is still
// there for the first status wait.
TEST(Opening, ByAddressOnTheReportThatNamesTheReceiver) {
  const LibrarySettings settings = Fast();
  // The 400 ms period means GetStatus below has to wait for a new report rather than reuse the
  // confirming one.
  ReportLoop loop({{"127.0.0.2", kKindGamma, Mac(7), 9077}}, 400);
  std::uint16_t port = 9077;
  int timeout = 1500;
  ReceiverHandle handle = OpenReceiverByAddress({127, 0, 0, 2}, Mac(7), port, timeout, &settings);
  ASSERT_NE(handle, nullptr);
  StatusRecord record;
  // The confirming report is available at once.
  EXPECT_EQ(GetLatestStatus(handle, record), kSuccess);
  EXPECT_EQ(GetStatus(handle, record), kSuccess);
  CloseReceiver(handle);
}

TEST(FreeStatusPort, SkipsPortsHeldByOthers) {
  LibrarySettings settings;
  settings.statusBindAddress = {127, 0, 0, 1};
  std::uint16_t port = 0;
  ASSERT_EQ(FindFreeStatusPort(port, &settings), kSuccess);
  EXPECT_EQ(port, 6516);
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in sa = kt3test::Address("127.0.0.1", 6516);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_EQ(FindFreeStatusPort(port, &settings), kSuccess);
  EXPECT_EQ(port, 8309);
  ::close(holder);
}

}  // namespace
}  // namespace kt3
