// SPDX-License-Identifier: Apache-2.0
// The exchange patterns and the status listener against small UDP peers on
// loopback. Runs in its own network namespace (it binds fixed ports).
#include "transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "udp_peer.h"
#include "udp_socket.h"

namespace kt3 {
namespace {

using kt3test::Bytes;
using kt3test::UdpPeer;

constexpr Ipv4 kPeerIp = {127, 0, 0, 2};
constexpr std::uint16_t kPeerPort = 6519;

// Shortens the send pause and reply wait so that the silent cases fail quickly. The defaults are
// 30 ms and 1 s.
LibrarySettings Fast() {
  LibrarySettings s;
  s.timing.sendPauseMs = 1;
  s.timing.replyWaitMs = 150;
  return s;
}

// Bytes follow i*7+1 mod 256. Because 7 is odd, the first 256 bytes are all distinct, so a flipped
// or dropped byte always changes the comparison.
Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return b;
}

// Peer handlers get each datagram and its index and return the reply, or nothing to stay silent.
std::optional<Bytes> Echo(const Bytes& in, int) { return in; }
std::optional<Bytes> Silent(const Bytes&, int) { return std::nullopt; }

TEST(EchoWrite, ConfirmationAndItsFailures) {
  const LibrarySettings settings = Fast();
  const Transport transport(kPeerIp, settings);
  const Bytes data = Pattern(46);
  struct Case {
    const char* name;
    UdpPeer::Handler peer;
    ResultCode expected;
    int datagrams;  // what the peer saw: a failed echo is not retried by EchoWrite itself
  } cases[] = {
      {"echo", Echo, kSuccess, 1},
      {"echo differs",
       [](const Bytes& in, int) -> std::optional<Bytes> {
         Bytes out = in;
         out[10] ^= 1;
         return out;
       },
       kEchoDiffers, 1},
      {"short echo",
       [](const Bytes& in, int) -> std::optional<Bytes> { return Bytes(in.begin(), in.end() - 1); },
       kEchoNoReply, 1},
      // Longer than sent: a receive error, as the receivers' first platform reported it.
      {"long echo",
       [](const Bytes& in, int) -> std::optional<Bytes> {
         Bytes out = in;
         out.push_back(0);
         return out;
       },
       kEchoReceiveError, 1},
      {"silence", Silent, kEchoNoReply, 1},
  };
  for (auto& c : cases) {
    // Each case opens a fresh peer on the same port. The previous peer is destroyed at the end of
    // its iteration, which frees the port.
    UdpPeer peer("127.0.0.2", kPeerPort, c.peer);
    ASSERT_TRUE(peer.bound());
    // A short echo counts as no reply, while a longer one counts as a receive error.
    EXPECT_EQ(transport.EchoWrite(kPeerPort, data), c.expected) << c.name;
    EXPECT_EQ(peer.received(), c.datagrams) << c.name;
  }
  // The retried form stops at the first confirmation.
  UdpPeer flaky("127.0.0.2", kPeerPort, [](const Bytes& in, int i) -> std::optional<Bytes> {
    if (i < 2) return std::nullopt;
    return in;
  });
  // The flaky peer ignores datagrams 0 and 1 and echoes the third, so the retried write sends
  // exactly three times.
  EXPECT_EQ(transport.RetriedEchoWrite(kPeerPort, data), kSuccess);
  EXPECT_EQ(flaky.received(), 3);
}

TEST(EchoWrite, AtTheProtocolTimings) {
  const LibrarySettings settings;  // 30 ms pause, 1 s wait
  const Transport transport(kPeerIp, settings);
  UdpPeer peer("127.0.0.2", kPeerPort, Echo);
  EXPECT_EQ(transport.EchoWrite(kPeerPort, Pattern(26)), kSuccess);
  // The silent peer uses the next port so both peers can be bound at once. Its case returns only
  // after the full one-second wait.
  UdpPeer silent("127.0.0.2", kPeerPort + 1, Silent);
  EXPECT_EQ(transport.EchoWrite(kPeerPort + 1, Pattern(26)), kEchoNoReply);
}

TEST(TableWrite, FourAttemptsAndFamilyCodes) {
  const LibrarySettings settings = Fast();
  const Transport transport(kPeerIp, settings);
  const Bytes table = Pattern(248);
  // Flips the top bit of byte 100, so the echo has the sent length but different content.
  auto changed = [](const Bytes& in) {
    Bytes out = in;
    out[100] ^= 0x80;
    return out;
  };
  {
    UdpPeer peer("127.0.0.2", kPeerPort,
                 [&](const Bytes& in, int) -> std::optional<Bytes> { return changed(in); });
    // An echo that always differs uses up all four attempts and ends with the PID-table family
    // code + 7, which is 0x1007.
    EXPECT_EQ(transport.TableWrite(kPeerPort, table, kFamilyPidTable), 0x1007);
    EXPECT_EQ(peer.received(), 4);
  }
  {
    UdpPeer peer("127.0.0.2", kPeerPort,
                 [&](const Bytes& in, int i) -> std::optional<Bytes> { return i == 0 ? changed(in) : in; });
    EXPECT_EQ(transport.TableWrite(kPeerPort, table, kFamilyPidTable), kSuccess);
    EXPECT_EQ(peer.received(), 2);
  }
  {
    UdpPeer peer("127.0.0.2", kPeerPort, Silent);
    // Silence on every attempt ends with the PAT family code + 5 (0x1025), the same code as a
    // receive error.
    EXPECT_EQ(transport.TableWrite(kPeerPort, table, kFamilyPat), 0x1025);
    EXPECT_EQ(peer.received(), 4);
  }
  // At the protocol timings, a first echo confirms at once.
  const LibrarySettings defaults;
  UdpPeer peer("127.0.0.2", kPeerPort + 1, Echo);
  EXPECT_EQ(Transport(kPeerIp, defaults).TableWrite(kPeerPort + 1, table, kFamilyFixedKeys), kSuccess);
}

TEST(TableRead, OnlyAReplyOfTheExactLengthFillsTheBuffer) {
  const LibrarySettings settings = Fast();
  const Transport transport(kPeerIp, settings);
  const Bytes request = {0, 1};
  const Bytes answer = Pattern(88);
  {
    UdpPeer peer("127.0.0.2", kPeerPort, [&](const Bytes&, int i) -> std::optional<Bytes> {
      if (i == 0) return Bytes(answer.begin(), answer.end() - 2);  // wrong length first
      return answer;
    });
    // The reply is prefilled with 0xEE so the test can see whether a failed read writes into it.
    Bytes reply(88, 0xEE);
    // A reply of the wrong length only costs an attempt: the second, exact-length reply fills the
    // buffer.
    EXPECT_EQ(transport.TableRead(kPeerPort, request, reply, kFamilyPat), kSuccess);
    EXPECT_EQ(reply, answer);
    EXPECT_EQ(peer.received(), 2);
  }
  {
    // Too long: a receive error (family + 5); too short: a mismatch (family + 7).
    UdpPeer peer("127.0.0.2", kPeerPort,
                 [&](const Bytes&, int) -> std::optional<Bytes> { return Pattern(90); });
    Bytes reply(88, 0xEE);
    EXPECT_EQ(transport.TableRead(kPeerPort, request, reply, kFamilyPat), 0x1025);
    EXPECT_EQ(reply, Bytes(88, 0xEE));  // untouched
  }
  {
    UdpPeer peer("127.0.0.2", kPeerPort,
                 [&](const Bytes&, int) -> std::optional<Bytes> { return Pattern(86); });
    Bytes reply(88, 0xEE);
    EXPECT_EQ(transport.TableRead(kPeerPort, request, reply, kFamilyPat), 0x1027);
    EXPECT_EQ(reply, Bytes(88, 0xEE));
  }
  {
    UdpPeer peer("127.0.0.2", kPeerPort, Silent);
    Bytes reply(26);
    // A silent CAM-watchdog peer gets all four attempts before the family code + 5 is returned.
    EXPECT_EQ(transport.TableRead(kPeerPort, request, reply, kFamilyCamWatchdog), 0x1055);
    EXPECT_EQ(peer.received(), 4);
  }
  const LibrarySettings defaults;
  UdpPeer peer("127.0.0.2", kPeerPort + 1, [&](const Bytes&, int) -> std::optional<Bytes> { return answer; });
  Bytes reply(88);
  EXPECT_EQ(Transport(kPeerIp, defaults).TableRead(kPeerPort + 1, request, reply, kFamilyPat), kSuccess);
}

TEST(StatusRequest, AcceptanceDecidesEachAttempt) {
  const LibrarySettings settings = Fast();
  const Transport transport(kPeerIp, settings);
  // The peer answers only the six-byte request. Its first reply is 100 bytes, then it sends
  // 180-byte replies filled with the attempt index.
  UdpPeer peer("127.0.0.2", kPortStatusRequest, [](const Bytes& in, int i) -> std::optional<Bytes> {
    if (in != Bytes{'G', 'G', 'H', 'H', 'I', 'I'}) return std::nullopt;
    return i == 0 ? Bytes(100, 1) : Bytes(180, static_cast<std::uint8_t>(i));
  });
  Bytes reply(180);
  int judged = 0;
  // Only a reply that fits the 180-byte buffer reaches the callback. The reply filled with 1 is
  // refused as another receiver's, and the reply filled with 2 is accepted, so three requests lead
  // to two judgments.
  const ResultCode result = transport.StatusRequest(reply, 200, [&](int) {
    ++judged;
    return reply[0] == 2 ? kSuccess : kStatusRequestOtherReceiver;
  });
  EXPECT_EQ(result, kSuccess);
  EXPECT_EQ(judged, 2);  // the short reply is never judged
  EXPECT_EQ(peer.received(), 3);
}

// The listener is handed pointers to these fields, so the test can change filter or expected
// between receives and the listener sees the change.
struct ListenerFixture : ::testing::Test {
  LibrarySettings settings = Fast();
  StatusListener listener{settings};
  bool filter = false;
  Ipv4 expected = {127, 0, 0, 2};
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(426, 0);
  std::uint32_t receiveTime = 0;

  void Open(std::uint16_t port = 6516) {
    // Configure has to precede Bind, which refuses to bind without a destination buffer.
    ASSERT_TRUE(listener.Configure({&filter, &expected, buffer.data(), 426, &receiveTime}));
    ASSERT_EQ(listener.Bind(port), kListenerBound);
  }
};

TEST_F(ListenerFixture, SourceFilterDecidesWhoIsHeard) {
  // Receive fails before any Bind.
  EXPECT_EQ(listener.Receive(1000), kListenerNotOpen);
  Open();
  filter = true;
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.3", "127.0.0.1", 6516, Bytes(426, 3)));
  EXPECT_EQ(listener.Receive(300), kStatusTimeout);
  EXPECT_EQ(buffer[0], 0);  // the foreign datagram never reached the buffer
  // With the filter off, any source is accepted, and the shorter 164-byte report is copied with
  // its length recorded.
  filter = false;
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.3", "127.0.0.1", 6516, Bytes(164, 3)));
  EXPECT_EQ(listener.Receive(300), kSuccess);
  EXPECT_EQ(listener.LastLength(), 164);
  EXPECT_EQ(buffer[0], 3);
  EXPECT_NE(receiveTime, 0u);
}

// Listeners of one process on one port share its reports: each hears its own
// receiver, whether they wait one after the other or at the same time, and
// receivers behind one address are told apart by their MAC address.
TEST(SharedStatusPort, EveryListenerHearsItsOwnReceiver) {
  // Three listeners share port 6516. a is filtered by source address alone. b and c share one
  // address and are told apart by the MAC at bytes 34 to 39.
  const LibrarySettings settings = Fast();
  struct Side {
    bool filter = true;
    Ipv4 expected{};
    bool macKnown = false;
    MacAddress mac{};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(426, 0);
    std::uint32_t receiveTime = 0;
  };
  // Sets identifier 'f' at byte 32 and the MAC at 34, and fills every other byte with the tag, so
  // buffer[0] shows which report arrived.
  auto report = [](std::uint8_t tag, std::uint8_t macLast) {
    Bytes r(426, tag);
    r[32] = 'f';
    const Bytes mac = {0x02, 0xA7, 0x3C, 0, 0, macLast};
    std::copy(mac.begin(), mac.end(), r.begin() + 34);
    return r;
  };
  Side a, b, c;
  a.expected = {127, 0, 0, 2};
  b.expected = {127, 0, 0, 3};
  c.expected = {127, 0, 0, 3};
  b.macKnown = c.macKnown = true;
  b.mac = {0x02, 0xA7, 0x3C, 0, 0, 0xB};
  c.mac = {0x02, 0xA7, 0x3C, 0, 0, 0xC};
  StatusListener la{settings}, lb{settings}, lc{settings};
  for (auto [listener, side] : {std::pair{&la, &a}, std::pair{&lb, &b}, std::pair{&lc, &c}}) {
    ASSERT_TRUE(listener->Configure({&side->filter, &side->expected, side->buffer.data(), 426,
                                     &side->receiveTime, &side->macKnown, &side->mac}));
    ASSERT_EQ(listener->Bind(6516), kListenerBound);
  }

  // The reports are sent in the order c, a, b but received in the order b, a, c. Whichever
  // listener reads the socket keeps the other listeners' reports for them.
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.3", "127.0.0.1", 6516, report(0xC1, 0xC)));
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, report(0xA1, 0xA)));
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.3", "127.0.0.1", 6516, report(0xB1, 0xB)));
  EXPECT_EQ(lb.Receive(300), kSuccess);
  EXPECT_EQ(b.buffer[0], 0xB1);
  EXPECT_EQ(la.Receive(300), kSuccess);
  EXPECT_EQ(a.buffer[0], 0xA1);
  EXPECT_EQ(lc.Receive(300), kSuccess);
  EXPECT_EQ(c.buffer[0], 0xC1);
  EXPECT_EQ(la.Receive(50), kStatusTimeout);  // nothing was handed out twice

  // Waiting at the same time: whoever reads the socket hands the others theirs.
  std::thread waiter([&] { EXPECT_EQ(la.Receive(2000), kSuccess); });
  // Gives the waiting thread time to start its Receive before b's report is sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.3", "127.0.0.1", 6516, report(0xB2, 0xB)));
  EXPECT_EQ(lb.Receive(2000), kSuccess);
  EXPECT_EQ(b.buffer[0], 0xB2);
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, report(0xA2, 0xA)));
  waiter.join();
  EXPECT_EQ(a.buffer[0], 0xA2);

  // The port stays shared until its last listener leaves.
  la.Close();
  // After la closes, lb still receives on the port it shared.
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.3", "127.0.0.1", 6516, report(0xB3, 0xB)));
  EXPECT_EQ(lb.Receive(300), kSuccess);
  EXPECT_EQ(b.buffer[0], 0xB3);
}

TEST_F(ListenerFixture, OverLongDatagramIsNeverTakenForAReport) {
  Open();
  // 500 bytes exceed the 426-byte buffer, so the datagram is reported as too long and nothing is
  // copied.
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, Bytes(500, 9)));
  EXPECT_EQ(listener.Receive(300), kStatusTooLong);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(ListenerFixture, FlushDrainsQueuedReports) {
  Open();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, Bytes(426, 1)));
  // Flush discards the ten queued reports, so only a report sent afterwards is received.
  EXPECT_TRUE(listener.Flush());
  EXPECT_EQ(listener.Receive(300), kStatusTimeout);
  ASSERT_TRUE(kt3test::SendFrom("127.0.0.2", "127.0.0.1", 6516, Bytes(426, 2)));
  EXPECT_EQ(listener.Receive(300), kSuccess);
  EXPECT_EQ(buffer[0], 2);
}

TEST_F(ListenerFixture, AtTheProtocolTimingsSilenceEndsAfterTheTimeout) {
  // Restores the protocol timings before Open. An empty port then ends in a timeout after the full
  // 1000 ms.
  settings = LibrarySettings{};
  Open();
  EXPECT_EQ(listener.Receive(1000), kStatusTimeout);
}

TEST_F(ListenerFixture, PortHeldExclusivelyByAnotherSocket) {
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  const sockaddr_in sa = kt3test::Address("0.0.0.0", 8309);
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&sa), sizeof sa), 0);
  ASSERT_TRUE(listener.Configure({&filter, &expected, buffer.data(), 426, &receiveTime}));
  // A failed bind leaves the listener closed.
  EXPECT_EQ(listener.Bind(8309), kStatusSocketFailed);
  EXPECT_FALSE(listener.IsOpen());
  ::close(holder);
}

TEST(StatusListenerSetup, BindWithoutDestinationIsRefused) {
  LibrarySettings settings;
  StatusListener listener(settings);
  EXPECT_EQ(listener.Bind(6516), kListenerNoDestination);
}

// Signals that keep coming (a timer, a monitoring tool) interrupt the wait
// again and again; it must still end when its time is up.
TEST(SocketWait, EndsOnTimeWhileSignalsKeepArriving) {
  // SIGALRM arrives every 5 ms through setitimer. The timer and the previous handler are restored
  // before the check, so a failure cannot leave the timer running.
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};  // no SA_RESTART: every signal interrupts poll()
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &quiet, &previous), 0);
  const itimerval every5ms{{0, 5000}, {0, 5000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every5ms, nullptr), 0);
  UdpSocket socket;
  ASSERT_TRUE(socket.Open());
  // Port 0 lets the kernel choose a free port. Nothing ever sends to it, so only the timeout can
  // end the wait.
  ASSERT_TRUE(socket.Bind({127, 0, 0, 1}, 0));
  const WaitResult result = socket.WaitReadable(100);
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  EXPECT_EQ(result, WaitResult::Timeout);
}

}  // namespace
}  // namespace kt3
