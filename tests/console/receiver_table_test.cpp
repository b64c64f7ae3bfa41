// SPDX-License-Identifier: Apache-2.0
// The receiver table: which datagrams are reports, what each kind's report
// says, the running sums, the pace, the timeout and the limit. Reports come
// from the simulator's own encoder, so the two sides check each other.
#include "kt3console/receiver_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "kt3sim/simulator.h"

namespace kt3console {
namespace {

using namespace std::chrono_literals;

// Loopback sender and status port shared by most tests.
constexpr kt3::Ipv4 kSender{127, 0, 0, 2};
constexpr std::uint16_t kPort = 6516;

// All receivers share the MAC prefix 02:A7:3C:00:00, which the table accepts; the table keys a
// receiver by its MAC as a 48-bit number, so last byte 2 gives 0x02A73C000002.
kt3sim::ReceiverState Receiver(unsigned kind, std::uint8_t lastMacByte = 1) {
  kt3sim::ReceiverState s;
  s.kind = static_cast<std::uint16_t>(kind);
  s.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, lastMacByte};
  return s;
}

// Reports come from the simulator's encoder, so each test also checks that encoder against the
// table's decoder.
std::vector<std::uint8_t> Report(const kt3sim::ReceiverState& state) {
  return kt3sim::EncodeStatusReport(state);
}

// Arrivals on a steady clock of the test's own.
struct TestClock {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  // The steady and wall times move by the same offset from fixed starts, so ages and results do
  // not depend on when the test runs.
  Arrival At(std::chrono::milliseconds t) const {
    return {start + t, std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)) + t};
  }
};

// Flags any table that does not hold exactly one receiver before returning its first entry.
const TrackedReceiver& Only(const ReceiverTable& table) {
  EXPECT_EQ(table.receivers().size(), 1u);
  return table.receivers().begin()->second;
}

TEST(ReceiverTable, RefusesWhatIsNoReportAndCountsEachDatagramOnce) {
  const TestClock clock;
  ReceiverTable table;
  auto iota = Report(Receiver(12));
  // One byte short or one byte long both give Malformed: a report's length must match its kind
  // exactly.
  const std::vector<std::uint8_t> cut(iota.begin(), iota.end() - 1);
  auto unknown = iota;
  // Overwriting byte 32 turns a good report into one of unknown kind.
  unknown[32] = 'Z';
  auto foreign = Report([] {
    auto s = Receiver(6);
    // The same report under another MAC prefix is refused as ForeignMac.
    s.mac = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    return s;
  }());
  auto longer = Report(Receiver(9));
  longer.push_back(0);
  struct Case {
    std::vector<std::uint8_t> datagram;
    std::optional<Refusal> refusal;
  };
  const Case cases[] = {
      {{}, Refusal::Short},
      {std::vector<std::uint8_t>(32, 'f'), Refusal::Short},
      {unknown, Refusal::UnknownKind},
      {cut, Refusal::Malformed},
      {longer, Refusal::Malformed},
      {std::vector<std::uint8_t>(65507, 'f'), Refusal::Malformed},
      {foreign, Refusal::ForeignMac},
      {iota, std::nullopt},
  };
  for (const Case& c : cases) {
    // One table sees every case, so the totals below follow from the list: 2 Short, 1 UnknownKind,
    // 3 Malformed, 1 ForeignMac and 1 report accepted.
    EXPECT_EQ(table.Accept(c.datagram, kSender, kPort, clock.At(0ms)), c.refusal) << c.datagram.size();
  }
  EXPECT_EQ(table.reportsAccepted(), 1u);
  EXPECT_EQ(table.refused(Refusal::Short), 2u);
  EXPECT_EQ(table.refused(Refusal::UnknownKind), 1u);
  EXPECT_EQ(table.refused(Refusal::Malformed), 3u);
  EXPECT_EQ(table.refused(Refusal::ForeignMac), 1u);
  EXPECT_EQ(table.refused(Refusal::ReceiverLimit), 0u);
  const TrackedReceiver& r = Only(table);
  EXPECT_EQ(r.kind, kt3::kKindIota);
  EXPECT_EQ(r.ip, kSender);
}

TEST(ReceiverTable, FiguresOfEveryReportFamily) {
  struct Case {
    const char* what;
    unsigned kind;
    std::uint8_t agc;
    bool signalLock;
    bool dataLock;
    bool hasTuner;
    double strength;
    bool hasCaModule;
  };
  // For the main family the strength is 140 minus half the AGC: 120 gives 80, and 0 would give
  // 140, held at 100; AGC 255 without lock is expected as 0, not the 12.5 of that formula.
  const Case cases[] = {
      {"main family: 140 - AGC/2", 12, 120, true, true, true, 80, true},
      {"main family above the bar", 15, 0, true, false, true, 100, false},
      {"main family, no signal at all", 11, 255, false, false, true, 0, false},
      {"main family with a CA module", 7, 100, true, true, true, 90, true},
      {"kind 4 by its table", 4, 100, true, true, true, 90, false},
      {"kind 6 below its table", 6, 80, true, false, true, 100, false},
      {"kind 3 by its table", 3, 255, false, false, true, 0, false},
      {"kind 9: the AGC byte itself", 9, 42, true, true, true, 42, false},
      {"kind 5: no demodulator figures", 5, 120, true, true, false, 0, false},
      {"kind 8: no demodulator figures", 8, 120, true, true, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = Receiver(c.kind);
    state.tuning.agcLevel = c.agc;
    state.tuning.signalLock = c.signalLock;
    state.tuning.dataLock = c.dataLock;
    // 27,500 ksps becomes 27.5e6 baud, and the L-band value 12345 becomes 1234.5 MHz, so one unit
    // is 100 kHz.
    state.tuning.symbolRateKsps = 27500;
    state.tuning.lbandFrequency = 12345;
    state.tuning.camState = 7;
    // A fresh table for each case, so Only finds just this receiver.
    ReceiverTable table;
    ASSERT_EQ(table.Accept(Report(state), kSender, kPort, TestClock().At(0ms)), std::nullopt);
    const ReportFigures& f = Only(table).latest;
    EXPECT_EQ(f.hasTuner, c.hasTuner);
    EXPECT_EQ(f.caModuleState.has_value(), c.hasCaModule);
    if (c.hasCaModule) {
      EXPECT_EQ(*f.caModuleState, 7);
    }
    // Kinds without a tuner carry no lock, rate or frequency figures, so those are not checked.
    if (!c.hasTuner) continue;
    EXPECT_EQ(f.carrierLocked, c.signalLock);
    EXPECT_EQ(f.dataLocked, c.dataLock);
    EXPECT_DOUBLE_EQ(f.signalStrengthPercent, c.strength);
    EXPECT_DOUBLE_EQ(f.symbolRateBaud, 27.5e6);
    EXPECT_NEAR(f.lbandFrequencyHertz, 1234.5e6, 1.0);
  }
}

TEST(ReceiverTable, SumsTheCountsEveryReportGivesSinceTheOneBefore) {
  const TestClock clock;
  ReceiverTable table;
  auto state = Receiver(12);
  // Summed over three reports: uncorrectables 200 + 255 + 7 = 462, sent packets 3 × 65,535 =
  // 196,605, bad syncs 0 + 1 + 2 = 3.
  const std::uint8_t uncorrectables[] = {200, 255, 7};
  for (int i = 0; i < 3; ++i) {
    state.tuning.uncorrectables = uncorrectables[i];
    state.packets.ethSent = 65535;
    state.packets.dvbBadSync = static_cast<std::uint16_t>(i);
    table.Accept(Report(state), kSender, kPort, clock.At(i * 1000ms));
  }
  const TrackedReceiver& r = Only(table);
  // Far past what one report's byte or word can hold.
  EXPECT_EQ(r.uncorrectableBlocks, 462u);
  EXPECT_EQ(r.packets[kEthernetSent], 3u * 65535u);
  EXPECT_EQ(r.packets[kDvbBadSync], 3u);
  // The latest figures keep only the last report's own count.
  EXPECT_EQ(r.latest.uncorrectableBlocks, 7);
}

TEST(ReceiverTable, UpWhileReportsComeAtTheReceiversOwnPace) {
  const TestClock clock;
  ReceiverTable table;
  const auto report = Report(Receiver(15));
  table.Accept(report, kSender, kPort, clock.At(0ms));
  // One report shows no pace: the default second holds.
  EXPECT_TRUE(table.Up(Only(table), clock.At(2500ms).steady));
  EXPECT_FALSE(table.Up(Only(table), clock.At(2501ms).steady));
  for (int i = 1; i <= 5; ++i) table.Accept(report, kSender, kPort, clock.At(i * 200ms));
  EXPECT_EQ(Only(table).pace.expected(), 200ms);
  // Reports every 200 ms, the last at 1000 ms, keep it up until 1000 + 2.5 × 200 = 1500 ms.
  EXPECT_TRUE(table.Up(Only(table), clock.At(1000ms + 500ms).steady));
  EXPECT_FALSE(table.Up(Only(table), clock.At(1000ms + 501ms).steady));
  // The same report heard again at once teaches no pace of nothing.
  for (int i = 0; i < 4; ++i) table.Accept(report, kSender, kPort, clock.At(1000ms));
  EXPECT_EQ(Only(table).pace.expected(), 200ms);
  // Back in time: no effect on the pace or on the age.
  table.Accept(report, kSender, kPort, clock.At(100ms));
  EXPECT_EQ(Only(table).pace.expected(), 200ms);
  // An arrival at 100 ms, earlier than the last at 1000 ms, leaves the last report time as it was.
  EXPECT_EQ(Only(table).lastReport.steady, clock.At(1000ms).steady);
}

TEST(ReceiverTable, SilentReceiversAreDroppedAfterTheTimeout) {
  const TestClock clock;
  ReceiverTable table({.maxReceivers = 10, .timeout = 10s});
  table.Accept(Report(Receiver(12, 1)), kSender, kPort, clock.At(0ms));
  table.Accept(Report(Receiver(12, 2)), {127, 0, 0, 3}, kPort, clock.At(5s));
  // At exactly the timeout the first receiver is kept; only 1 ms past it is it dropped, leaving
  // the one heard at 5 s.
  table.Expire(clock.At(10s).steady);
  EXPECT_EQ(table.receivers().size(), 2u);
  table.Expire(clock.At(10s + 1ms).steady);
  ASSERT_EQ(table.receivers().size(), 1u);
  EXPECT_EQ(table.receivers().begin()->second.mac[5], 2);
}

TEST(ReceiverTable, ALimitRefusesNewReceiversAndKeepsTheKnownOnes) {
  const TestClock clock;
  ReceiverTable table({.maxReceivers = 2, .timeout = 10s});
  // Each receiver is heard twice, at 0 s and 1 s, before the flood starts.
  for (const auto t : {0s, 1s}) {
    EXPECT_EQ(table.Accept(Report(Receiver(12, 1)), kSender, kPort, clock.At(t)), std::nullopt);
    EXPECT_EQ(table.Accept(Report(Receiver(12, 2)), kSender, kPort, clock.At(t)), std::nullopt);
  }
  // A flood of forged MAC addresses takes no known receiver's place.
  for (std::uint8_t mac = 3; mac < 200; ++mac) {
    EXPECT_EQ(table.Accept(Report(Receiver(12, mac)), kSender, kPort, clock.At(1s)), Refusal::ReceiverLimit);
  }
  // MAC last bytes 3 to 199 make 197 new receivers, each refused.
  EXPECT_EQ(table.refused(Refusal::ReceiverLimit), 197u);
  EXPECT_EQ(table.Accept(Report(Receiver(12, 1)), kSender, kPort, clock.At(8s)), std::nullopt);
  EXPECT_EQ(table.receivers().size(), 2u);
  // Once a receiver has been silent past the timeout, its place is free.
  EXPECT_EQ(table.Accept(Report(Receiver(12, 3)), kSender, kPort, clock.At(11s + 1ms)), std::nullopt);
  EXPECT_EQ(table.receivers().size(), 2u);
  EXPECT_EQ(table.receivers().count(0x02A73C000002), 0u);
}

TEST(ReceiverTable, ForgedAddressesHeardOnceGiveWayToANewReceiver) {
  const TestClock clock;
  ReceiverTable table({.maxReceivers = 100, .timeout = 10s});
  // Two real receivers, then a table full of MAC addresses each heard once.
  for (const auto t : {0s, 1s}) {
    table.Accept(Report(Receiver(12, 1)), kSender, kPort, clock.At(t));
    table.Accept(Report(Receiver(12, 2)), kSender, kPort, clock.At(t));
  }
  // 240 forged addresses, each heard once, ask for places beside the two real receivers; none is
  // refused, yet only 100 entries are kept, so each newcomer takes the place of another heard
  // once.
  for (std::uint8_t mac = 10; mac < 250; ++mac) {
    EXPECT_EQ(table.Accept(Report(Receiver(12, mac)), kSender, kPort, clock.At(2s)), std::nullopt);
  }
  EXPECT_EQ(table.receivers().size(), 100u);
  EXPECT_EQ(table.refused(Refusal::ReceiverLimit), 0u);
  EXPECT_TRUE(table.receivers().contains(0x02A73C000001));
  EXPECT_TRUE(table.receivers().contains(0x02A73C000002));
  // A receiver that appears now is taken, and keeps its place once heard again.
  EXPECT_EQ(table.Accept(Report(Receiver(12, 3)), kSender, kPort, clock.At(3s)), std::nullopt);
  EXPECT_EQ(table.Accept(Report(Receiver(12, 3)), kSender, kPort, clock.At(4s)), std::nullopt);
  for (std::uint8_t mac = 10; mac < 250; ++mac) {
    auto forged = Receiver(12, mac);
    // Changing the fifth MAC byte gives keys unlike those of the first flood.
    forged.mac[4] = 0x01;
    table.Accept(Report(forged), kSender, kPort, clock.At(5s));
  }
  for (const std::uint64_t kept : {0x02A73C000001, 0x02A73C000002, 0x02A73C000003}) {
    EXPECT_TRUE(table.receivers().contains(kept)) << std::hex << kept;
  }
  EXPECT_EQ(table.receivers().size(), 100u);
}

TEST(ReceiverTable, ListedReceiversOutliveTheirTimeoutUntilTheListDropsThem) {
  const TestClock clock;
  ReceiverTable table({.maxReceivers = 3, .timeout = 10s});
  // A listed receiver is matched by its MAC, by its address and port, or, with neither given, by
  // its address alone.
  ExpectedReceiver byMac{{127, 0, 0, 2}, kt3::MacAddress{0x02, 0xA7, 0x3C, 0x00, 0x00, 0x01}, std::nullopt};
  ExpectedReceiver byAddress{{127, 0, 0, 3}, std::nullopt, 8309};
  ExpectedReceiver neverHeard{{127, 0, 0, 4}, std::nullopt, std::nullopt};
  table.SetExpected({byMac, byAddress, neverHeard});
  // The MAC-listed receiver counts as heard even though it reports from another address.
  table.Accept(Report(Receiver(12, 1)), {127, 0, 0, 9}, kPort, clock.At(0s));
  table.Accept(Report(Receiver(12, 2)), {127, 0, 0, 3}, 8309, clock.At(0s));
  table.Accept(Report(Receiver(12, 5)), {127, 0, 0, 5}, kPort, clock.At(0s));
  ASSERT_EQ(table.UnheardExpected().size(), 1u);
  EXPECT_EQ(table.UnheardExpected()[0].ip, (kt3::Ipv4{127, 0, 0, 4}));
  // A flood wants places: the listed ones heard once keep theirs.
  for (std::uint8_t mac = 10; mac < 20; ++mac) table.Accept(Report(Receiver(12, mac)), kSender, kPort, clock.At(1s));
  EXPECT_TRUE(table.receivers().contains(0x02A73C000001));
  EXPECT_TRUE(table.receivers().contains(0x02A73C000002));

  // After an hour every receiver is past the timeout; the two listed ones stay, expired and down,
  // while the unlisted ones are dropped.
  table.Expire(clock.At(1h).steady);
  ASSERT_EQ(table.receivers().size(), 2u);
  for (const auto& [key, r] : table.receivers()) {
    EXPECT_TRUE(table.Listed(r));
    EXPECT_TRUE(table.Expired(r, clock.At(1h).steady));
    EXPECT_FALSE(table.Up(r, clock.At(1h).steady));
  }
  // Off the list, the silent one goes as any other.
  table.SetExpected({byMac});
  table.Expire(clock.At(1h).steady);
  ASSERT_EQ(table.receivers().size(), 1u);
  EXPECT_EQ(table.receivers().begin()->first, 0x02A73C000001u);
  EXPECT_TRUE(table.UnheardExpected().empty());
}

TEST(ReceiverTable, CountsReportsByStatusPortAndKeepsTheLatestPort) {
  const TestClock clock;
  ReceiverTable table;
  table.Accept(Report(Receiver(12, 1)), kSender, 6516, clock.At(0s));
  table.Accept(Report(Receiver(12, 1)), kSender, 8309, clock.At(1s));
  table.Accept(Report(Receiver(12, 2)), kSender, 8309, clock.At(1s));
  // Three bytes are refused as Short and not counted for the port, so 6516 has one report and 8309
  // has two.
  table.Accept(std::vector<std::uint8_t>(3, 0), kSender, 6516, clock.At(1s));
  EXPECT_EQ(table.reportsByPort(), (std::map<std::uint16_t, std::uint64_t>{{6516, 1}, {8309, 2}}));
  // The status port follows the latest report, not the first.
  EXPECT_EQ(table.receivers().at(0x02A73C000001).statusPort, 8309);
}

TEST(ReceiverTable, EventsForTheLogOfReceiversHeardMoreThanOnce) {
  using What = TableEvent::What;
  const TestClock clock;
  ReceiverTable table({.maxReceivers = 10, .timeout = 60s});
  auto whats = [&table] {
    std::vector<std::pair<What, std::uint8_t>> seen;
    for (const TableEvent& e : table.TakeEvents()) seen.emplace_back(e.what, e.mac[5]);
    return seen;
  };
  using Seen = std::vector<std::pair<What, std::uint8_t>>;
  // Heard once (a forged address looks so): nothing to tell, ever.
  table.Accept(Report(Receiver(12, 9)), kSender, kPort, clock.At(0s));
  for (const std::uint8_t mac : {1, 2}) {
    table.Accept(Report(Receiver(12, mac)), kSender, kPort, clock.At(0s));
    table.Accept(Report(Receiver(12, mac)), kSender, kPort, clock.At(1s));
  }
  EXPECT_EQ(whats(), (Seen{{What::Appeared, 1}, {What::Appeared, 2}}));
  table.Accept(Report(Receiver(12, 2)), {127, 0, 0, 3}, kPort, clock.At(2s));
  const std::vector<TableEvent> moved = table.TakeEvents();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].what, What::Moved);
  EXPECT_EQ(moved[0].previousIp, kSender);
  EXPECT_EQ(moved[0].ip, (kt3::Ipv4{127, 0, 0, 3}));
  // Both fall silent: each is told once, and the port they shared too.
  table.Sweep(clock.At(10s).steady);
  table.Sweep(clock.At(11s).steady);
  EXPECT_EQ(whats(), (Seen{{What::Silent, 1}, {What::Silent, 2}, {What::PortQuiet, 0}}));
  table.Accept(Report(Receiver(12, 1)), kSender, kPort, clock.At(12s));
  EXPECT_EQ(whats(), (Seen{{What::Back, 1}, {What::PortHeard, 0}}));
  // Receiver 2, last heard at 2 s, is 68 s silent and past the 60 s timeout; receiver 1, heard at
  // 12 s, is not.
  table.Expire(clock.At(70s).steady);
  EXPECT_EQ(whats(), (Seen{{What::Forgotten, 2}}));
}

TEST(ReceiverTable, AReceiverIsItsMacAddress) {
  const TestClock clock;
  ReceiverTable table;
  auto state = Receiver(12);
  state.tuning.uncorrectables = 10;
  table.Accept(Report(state), kSender, kPort, clock.At(0s));
  // From another address: the same receiver, moved; its sums go on.
  table.Accept(Report(state), {127, 0, 0, 9}, 8309, clock.At(1s));
  EXPECT_EQ(Only(table).ip, (kt3::Ipv4{127, 0, 0, 9}));
  EXPECT_EQ(Only(table).uncorrectableBlocks, 20u);
  EXPECT_EQ(table.addressChanges(), 1u);
  // Another kind under the same MAC address starts afresh.
  auto other = Receiver(15);
  other.tuning.uncorrectables = 1;
  // A new kind under a known MAC replaces the entry, so the sum restarts at this report's 1, while
  // reportsAccepted still counts all three.
  table.Accept(Report(other), {127, 0, 0, 9}, 8309, clock.At(2s));
  EXPECT_EQ(Only(table).kind, kt3::kKindSigma);
  EXPECT_EQ(Only(table).uncorrectableBlocks, 1u);
  EXPECT_EQ(table.reportsAccepted(), 3u);
}

}  // namespace
}  // namespace kt3console
