// SPDX-License-Identifier: Apache-2.0
// The simulator over real loopback sockets: status reports, requests, echoes,
// silent refusals, the network move and the reply faults.
#include "kt3sim/simulator.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <thread>

#include "kt3sim/control.h"
#include "udp.h"
#include "wire.h"

namespace {

using namespace std::chrono_literals;
using simtest::Bytes;
using simtest::Put16;
using simtest::Sign;
using simtest::Udp;

const simtest::Mac kMac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x02};
constexpr const char* kPassword = "pw12";
const kt3sim::Ipv4 kRx = {127, 0, 0, 2};
const Bytes kStatusRequest = {'G', 'G', 'H', 'H', 'I', 'I'};

// Builds an 88-byte command with big-endian 16-bit fields at offsets 0, 2 and 4, then the nonce at
// 66 and the keyed digest from 68. The program number at offset 2 is what the receiver stores as
// pat.programNumbers[0]. Signing with another password gives a digest the receiver refuses unless
// its own password was changed to match.
Bytes PatWrite(std::uint16_t program, const std::string& password = kPassword) {
  Bytes d(88, 0);
  Put16(d, 0, 2);
  Put16(d, 2, program);
  Put16(d, 4, 0x100);
  Sign(d, 66, kMac, password);
  return d;
}

class SimulatorTest : public testing::Test {
 protected:
  // The status socket is bound before the simulator starts, so a busy port stops the test here
  // instead of failing later in StatusFrom. A 100 ms interval gives StatusFrom's 2 s wait about
  // twenty chances to see a report.
  void SetUp() override {
    ASSERT_TRUE(status_.bound()) << "status port 6516 busy";
    kt3sim::ReceiverConfig rx;
    rx.kind = 12;
    rx.ip = kRx;
    rx.mac = kMac;
    rx.password = kPassword;
    rx.statusDestinationPort = 6516;
    rx.statusIntervalMs = 100;
    // The receiver is added before Start; id_ names it in every later Counters, State, Modify and
    // SetFaults call.
    id_ = sim_.AddReceiver(rx);
    sim_.Start();
  }

  // The first status report from `from` within the timeout.
  std::optional<simtest::Datagram> StatusFrom(kt3sim::Ipv4 from, Udp& socket, int timeoutMs = 2000) {
    // Waits in 100 ms slices and drops datagrams from other sources, so a report from another
    // receiver or host does not end the wait. The last slice can run the wait up to 100 ms past
    // timeoutMs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      auto d = socket.Receive(100);
      if (d && d->ip == from) return d;
    }
    return std::nullopt;
  }

  // Declared before sim_, so it is constructed first and destroyed last: the port stays bound for
  // the simulator's whole life.
  Udp status_{{127, 0, 0, 1}, 6516};
  kt3sim::Simulator sim_;
  kt3sim::ReceiverId id_ = 0;
};

TEST_F(SimulatorTest, ReportsPeriodicallyAndAnswersTheStatusRequest) {
  auto report = StatusFrom(kRx, status_);
  ASSERT_TRUE(report);
  // Reports leave from the status-request port. Their size and the letter at 32 match the kind-12
  // row of the status encoding table.
  EXPECT_EQ(report->port, kt3sim::kPortStatusRequest);
  ASSERT_EQ(report->bytes.size(), 426u);
  EXPECT_EQ(report->bytes[32], 'f');

  Udp client;
  client.Connect(kRx, kt3sim::kPortStatusRequest);
  client.Send(kStatusRequest);
  auto reply = client.Receive();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->bytes.size(), 426u);
  // One request was sent, so the answer counter must be exactly one.
  EXPECT_EQ(sim_.Counters(id_).statusRequestsAnswered, 1u);
}

TEST_F(SimulatorTest, WriteIsEchoedAndShowsInState) {
  Udp client;
  client.Connect(kRx, kt3sim::kPortPat);
  const auto write = PatWrite(42);
  client.Send(write);
  auto echo = client.Receive();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->bytes, write);
  // The echo is byte-identical to the write, and the program number written at offset 2 appears in
  // the receiver's state.
  EXPECT_EQ(sim_.State(id_).pat.programNumbers[0], 42);
}

TEST_F(SimulatorTest, WrongPasswordIsIgnoredSilentlyAndCounted) {
  Udp client;
  client.Connect(kRx, kt3sim::kPortPat);
  client.Send(PatWrite(42, "guess"));
  // Waiting for the failure counter makes sure the packet was handled before the silence below is
  // checked, so the test cannot pass just because nothing had arrived yet.
  ASSERT_TRUE(sim_.WaitForCounters(
      id_, [](const auto& c) { return c.digestFailures == 1; }, 2s));
  EXPECT_FALSE(client.Receive(300));
  EXPECT_EQ(sim_.Counters(id_).repliesSent, 0u);
  EXPECT_EQ(sim_.State(id_).pat.programNumbers[0], 0);
  // After a password change by the test API the new password works.
  sim_.Modify(id_, [](kt3sim::ReceiverState& s) { s.password = simtest::Pw("guess"); });
  client.Send(PatWrite(43, "guess"));
  EXPECT_TRUE(client.Receive());
}

TEST_F(SimulatorTest, NetworkChangeMovesAddressAndStatusDestination) {
  // The listener for the new status destination is bound before the change, so the first report
  // sent there is not lost.
  Udp moved({127, 0, 0, 1}, 8309);
  // A 46-byte network command: new address at 0, mask at 4, status destination at 12, two 16-bit
  // fields at 16 and 18, then the nonce at 24 and the digest from 26.
  Bytes d(46, 0);
  simtest::PutIp(d, 0, {127, 0, 0, 9});
  simtest::PutIp(d, 4, {255, 0, 0, 0});
  simtest::PutIp(d, 12, {127, 0, 0, 1});
  Put16(d, 16, 8309);
  Put16(d, 18, 8309);
  Sign(d, 24, kMac, kPassword);
  Udp client;
  client.Connect(kRx, kt3sim::kPortNetwork);
  client.Send(d);
  auto echo = client.Receive();
  ASSERT_TRUE(echo);  // the echo still leaves from the old address
  EXPECT_EQ(echo->bytes, d);

  auto report = StatusFrom({127, 0, 0, 9}, moved);
  ASSERT_TRUE(report);
  EXPECT_EQ(simtest::Get16(report->bytes, 56), 8309);
  EXPECT_EQ(report->bytes[43], 9);

  Udp asker;
  asker.Connect({127, 0, 0, 9}, kt3sim::kPortStatusRequest);
  asker.Send(kStatusRequest);
  EXPECT_TRUE(asker.Receive());
  Udp old;
  old.Connect(kRx, kt3sim::kPortStatusRequest);
  old.Send(kStatusRequest);
  // The old address no longer answers; 300 ms of silence is taken as proof.
  EXPECT_FALSE(old.Receive(300));
}

TEST_F(SimulatorTest, ReplyFaults) {
  Udp client;
  client.Connect(kRx, kt3sim::kPortPat);
  const auto write = PatWrite(7);
  // Each call sends the same signed bytes, because the nonce is fixed, and waits 500 ms for one
  // reply.
  auto ask = [&] {
    client.Send(write);
    return client.Receive(500);
  };

  kt3sim::ReceiverFaults f;
  f.corruptEchoes = 1;  // only the first attempt is spoiled
  sim_.SetFaults(id_, f);
  auto first = ask();
  ASSERT_TRUE(first);
  EXPECT_NE(first->bytes, write);
  // The corruption flips every bit of the final byte; a last byte of 0x12 would arrive as 0xED.
  EXPECT_EQ(first->bytes.back(), static_cast<std::uint8_t>(write.back() ^ 0xFF));
  auto second = ask();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->bytes, write);

  // Each block starts from empty faults, because SetFaults replaces the whole set, so an earlier
  // fault does not carry over.
  f = {};
  f.wrongLengthReplies = -1;
  f.wrongLengthDelta = -3;
  sim_.SetFaults(id_, f);
  auto shorter = ask();
  ASSERT_TRUE(shorter);
  // A delta of -3 trims the 88-byte echo to 85 bytes.
  EXPECT_EQ(shorter->bytes.size(), write.size() - 3);

  f = {};
  f.replyFromOtherPort = true;  // a connected socket never sees it
  sim_.SetFaults(id_, f);
  EXPECT_FALSE(ask());

  f = {};
  // One duplicate plus the original: ask takes the first copy, and the extra Receive must get the
  // second within 500 ms of the 50 ms delay.
  f.duplicateReplies = 1;
  f.replyDelayMs = 50;
  sim_.SetFaults(id_, f);
  EXPECT_TRUE(ask());
  EXPECT_TRUE(client.Receive(500));

  f = {};
  f.dropReplyFraction = 1.0;
  sim_.SetFaults(id_, f);
  // A fraction of 1.0 drops every reply, and each drop is counted.
  EXPECT_FALSE(ask());
  EXPECT_GE(sim_.Counters(id_).repliesDropped, 1u);
}

// Long delays with many duplicates once grew the process by gigabytes: the
// queue of held replies is bounded, and what it could not hold is counted
// where the control port shows it.
TEST_F(SimulatorTest, HeldRepliesAreBoundedAndTheRestCounted) {
  kt3sim::ReceiverFaults f;
  // A ten-minute delay keeps every reply held for the whole test, so held copies only pile up.
  f.replyDelayMs = 600000;
  f.duplicateReplies = 100;
  sim_.SetFaults(id_, f);
  Udp client;
  client.Connect(kRx, kt3sim::kPortStatusRequest);
  constexpr int kRequests = 45;  // 45 * 101 copies: beyond the bound
  for (int i = 0; i < kRequests; ++i) client.Send(kStatusRequest);
  const auto end = std::chrono::steady_clock::now() + 5s;
  // Polls for up to 5 s until the receiver has counted all 45 requests, before the drop counter is
  // read.
  while (sim_.Counters(id_).Received(kt3sim::kPortStatusRequest) < kRequests &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  const std::uint64_t dropped = sim_.Counters(id_).delayedRepliesDropped;
  // Every copy the queue could not hold is counted once: 45 × 101 = 4545 copies, minus what the
  // queue can hold.
  EXPECT_EQ(dropped, kRequests * 101 - kt3sim::kMaxDelayedReplies);
  // The same count must appear in the control line's output under the name delay-queue-full.
  EXPECT_NE(kt3sim::ApplyControlLine(sim_, "#0 show").find(" delay-queue-full " + std::to_string(dropped)),
            std::string::npos);
}

TEST_F(SimulatorTest, SeededDropsRepeat) {
  Udp client;
  client.Connect(kRx, kt3sim::kPortStatusRequest);
  // Each call sets the faults again with the same seed, so the drop decisions restart from the
  // same point. Twelve requests with a 150 ms wait each give a string such as "r-rr-…".
  auto pattern = [&] {
    kt3sim::ReceiverFaults f;
    f.dropReplyFraction = 0.5;
    f.seed = 7;
    sim_.SetFaults(id_, f);
    std::string seen;
    for (int i = 0; i < 12; ++i) {
      client.Send(kStatusRequest);
      seen += client.Receive(150) ? 'r' : '-';
    }
    return seen;
  };
  const auto once = pattern();
  // Both outcomes must appear; an all-'r' or all-'-' string would match on the second run without
  // showing that the seed is used.
  EXPECT_NE(once.find('r'), std::string::npos);
  EXPECT_NE(once.find('-'), std::string::npos);
  EXPECT_EQ(pattern(), once);
}

TEST_F(SimulatorTest, StoppedStatusStaysQuietUntilResumed) {
  ASSERT_TRUE(StatusFrom(kRx, status_));
  kt3sim::ReceiverFaults f;
  f.statusStopped = true;
  sim_.SetFaults(id_, f);
  // The count is taken after the stop; the reports drained below may have been sent before it.
  const auto sent = sim_.Counters(id_).statusReportsSent;
  // Empties the socket of reports that were queued before the stop, so the 400 ms check below sees
  // only new ones.
  while (status_.Receive(50)) {
  }
  // 400 ms spans four report intervals with nothing received and no report counted.
  EXPECT_FALSE(StatusFrom(kRx, status_, 400));
  EXPECT_EQ(sim_.Counters(id_).statusReportsSent, sent);
  sim_.ClearFaults(id_);
  EXPECT_TRUE(StatusFrom(kRx, status_));
}

TEST_F(SimulatorTest, GarbageOnEveryPortIsCountedAndHarmless) {
  // A fixed seed sends the same garbage on each run: lengths from 0 to 699 bytes, 20 datagrams on
  // each command port of kind 12.
  std::mt19937 rng(3);
  std::uint64_t sent = 0;
  for (auto port : kt3sim::CommandPortsOfKind(12)) {
    Udp client;
    client.Connect(kRx, port);
    for (int i = 0; i < 20; ++i) {
      Bytes d(rng() % 700);
      for (auto& b : d) b = static_cast<std::uint8_t>(rng());
      client.Send(d);
      ++sent;
    }
  }
  // Sums the received counters over all ports until they reach the number sent, so the checks
  // below run after every datagram was handled.
  ASSERT_TRUE(sim_.WaitForCounters(
      id_,
      [&](const auto& c) {
        std::uint64_t total = 0;
        for (const auto& [port, n] : c.received) total += n;
        return total >= sent;
      },
      5s));
  const auto c = sim_.Counters(id_);
  // The strict comparison allows at most 4 datagrams to be counted as neither bad nor a digest
  // failure.
  EXPECT_GT(c.badDatagrams + c.digestFailures, sent - 5);
  Udp asker;
  asker.Connect(kRx, kt3sim::kPortStatusRequest);
  asker.Send(kStatusRequest);
  // The receiver still answers a status request after the garbage.
  EXPECT_TRUE(asker.Receive());
}

TEST(SimulatorKinds, EveryKindReportsFromItsOwnAddress) {
  Udp status({127, 0, 0, 1}, 6516);
  ASSERT_TRUE(status.bound());
  kt3sim::Simulator sim;
  // Thirteen receivers, kinds 3 to 15, each at 127.0.1.kind, so a report's last address byte names
  // its kind.
  for (unsigned kind = 3; kind <= 15; ++kind) {
    kt3sim::ReceiverConfig rx;
    rx.kind = static_cast<std::uint16_t>(kind);
    rx.ip = {127, 0, 1, static_cast<std::uint8_t>(kind)};
    rx.mac[5] = static_cast<std::uint8_t>(kind);
    rx.statusIntervalMs = 100;
    sim.AddReceiver(rx);
  }
  sim.Start();
  std::map<unsigned, std::size_t> sizes;
  const auto end = std::chrono::steady_clock::now() + 3s;
  // Stops as soon as all 13 kinds have been heard, or after 3 s.
  while (sizes.size() < 13 && std::chrono::steady_clock::now() < end) {
    if (auto d = status.Receive(100)) sizes[d->ip[3]] = d->bytes.size();
  }
  ASSERT_EQ(sizes.size(), 13u);
  for (const auto& [kind, size] : sizes) EXPECT_EQ(size, kt3sim::StatusReportSize(kind)) << kind;
}

// A status destination may be the subnet's broadcast address, which every
// listener on the host hears: the reports need the socket allowed to broadcast.
TEST(SimulatorBroadcast, ReportsReachABroadcastStatusDestination) {
  // Bound to every address, so it hears reports sent to the loopback broadcast address on this
  // port.
  Udp listener({0, 0, 0, 0}, 6516);
  ASSERT_TRUE(listener.bound());
  std::mutex logMutex;
  std::vector<std::string> log;
  kt3sim::SimulatorConfig config;
  // The simulator may call the log callback while it runs, so appends and the final read both take
  // logMutex.
  config.log = [&](const std::string& line) {
    std::lock_guard lock(logMutex);
    log.push_back(line);
  };
  kt3sim::Simulator sim(config);
  kt3sim::ReceiverConfig rx;
  rx.kind = 12;
  rx.ip = kRx;
  rx.statusDestinationIp = {127, 255, 255, 255};
  rx.statusDestinationPort = 6516;
  rx.statusIntervalMs = 100;
  const auto id = sim.AddReceiver(rx);
  sim.Start();
  std::optional<simtest::Datagram> report;
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (!report && std::chrono::steady_clock::now() < end) {
    auto d = listener.Receive(100);
    if (d && d->ip == kRx) report = d;
  }
  ASSERT_TRUE(report);
  EXPECT_GE(sim.Counters(id).statusReportsSent, 1u);
  std::lock_guard lock(logMutex);
  // A report the simulator could not send would show as a log line containing "not sent".
  for (const std::string& line : log) EXPECT_EQ(line.find("not sent"), std::string::npos) << line;
}

// Each step fixes the previous fault before adding the next, so each throw comes from one rule
// alone: an address outside loopback, a status destination outside loopback, kind 2, and a
// nine-character password.
TEST(SimulatorConfig, RefusesWhatItMustNotDo) {
  kt3sim::Simulator sim;
  kt3sim::ReceiverConfig rx;
  rx.ip = {192, 168, 1, 2};
  EXPECT_THROW(sim.AddReceiver(rx), std::invalid_argument);
  rx.ip = {127, 0, 0, 2};
  rx.statusDestinationIp = {10, 0, 0, 1};
  EXPECT_THROW(sim.AddReceiver(rx), std::invalid_argument);
  rx.statusDestinationIp = {127, 0, 0, 1};
  rx.kind = 2;
  EXPECT_THROW(sim.AddReceiver(rx), std::invalid_argument);
  rx.kind = 12;
  rx.password = "ninechars";
  EXPECT_THROW(sim.AddReceiver(rx), std::invalid_argument);
  rx.password = "ok";
  sim.AddReceiver(rx);
  EXPECT_THROW(sim.AddReceiver(rx), std::runtime_error);  // same address and ports twice
}

}  // namespace
