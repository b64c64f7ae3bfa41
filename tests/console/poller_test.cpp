// SPDX-License-Identifier: Apache-2.0
// The status poller: start and stop order, one lock for both threads' library
// calls, and reports that reach the window thread whole.
#include "kt3console/poller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "kt3console/detection.h"
#include "kt3console/older_status.h"
#include "kt3console/session.h"
#include "kt3console/status_monitor.h"
#include "kt3console/testing/fake_library.h"
#include "test_receivers.h"

namespace kt3console {
namespace {

using testing::FakeLibrary;

// A clock that moves only when a test changes `now`; SleepMs returns at once, so any wait asked of
// this clock costs no real time.
class FixedClock : public kt3::Clock {
 public:
  // Atomic because the poller's thread reads it while the test thread may add to it; the value is
  // in seconds.
  std::atomic<std::uint32_t> now{1'000'000};
  std::uint32_t NowSeconds() override { return now.load(); }
  // Widening before the multiply keeps the product out of 32-bit wraparound, which would begin
  // once `now` passes 4,294,967 seconds.
  std::int64_t MonotonicMs() override { return static_cast<std::int64_t>(now.load()) * 1000; }
  void SleepMs(int) override {}
};

// The library is declared before the session, which holds a reference to it, so the session is
// built after the library and destroyed before it.
struct PollerFixture : ::testing::Test {
  FakeLibrary library;
  ConsoleSession session{library};
  FixedClock clock;

  // Opens a fake receiver of the given kind, hands its handle to the session and records the kind
  // on it.
  void Open(std::uint16_t kind) {
    kt3::ResultCode error = 0;
    session.adopt(library.OpenReceiver(testing::Receiver(kind), 2000, error));
    session.kind = kind;
  }
  // Pauses of 5 ms keep the poller's waits short enough for the sleeps and call counts in these
  // tests.
  PollerSettings Settings() {
    PollerSettings settings;
    settings.clock = &clock;
    settings.failurePauseMs = 5;
    settings.idlePauseMs = 5;
    return settings;
  }
  // Waits until the poller has published `reports` reports.
  void WaitForReports(int reports) {
    // Waits for one call more than the reports asked for, polling each millisecond and giving up
    // after about two seconds; the caller's own checks then fail.
    for (int i = 0; i < 2000 && library.count("GetStatus") < reports + 1; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(PollerFixture, EndOfProgramStopsThePollerBeforeClosingTheHandle) {
  Open(12);
  // Slow status calls make it likely that the end of the program arrives while a call is still
  // running.
  library.statusDelayMs = 20;
  StatusPoller poller(Settings());
  poller.start(session.link());
  EXPECT_TRUE(poller.running());
  WaitForReports(3);

  std::vector<std::string> order;
  // The callback stands where the icon is removed: by then the poller must have stopped and the
  // handle must be closed.
  EndProgram(session, &poller, [&] {
    order.push_back("removeIcon");
    EXPECT_FALSE(poller.running());
    EXPECT_FALSE(library.isOpen());
  });

  EXPECT_EQ(order, std::vector<std::string>{"removeIcon"});
  EXPECT_FALSE(poller.running());
  EXPECT_FALSE(session.hasReceiver());
  const std::vector<std::string> calls = library.calls();
  ASSERT_FALSE(calls.empty());
  // The close must be the very last library call, and come once, with no call after it and no two
  // calls at the same time.
  EXPECT_EQ(calls.back(), "CloseReceiver");
  EXPECT_EQ(library.count("CloseReceiver"), 1);
  EXPECT_FALSE(library.usedAfterClose());
  EXPECT_FALSE(library.overlapped());
  // A nonzero time shows that at least one report was published before the stop.
  EXPECT_TRUE(poller.block().lastReportTime() != 0);
}

TEST_F(PollerFixture, ClosingUnderARunningPollerNeverReachesTheClosedHandle) {
  // Not the order of the end of the program, but a path that gets it wrong
  // must not use a closed handle or freed memory.
  Open(12);
  library.statusDelayMs = 2;
  StatusPoller poller(Settings());
  poller.start(session.link());
  WaitForReports(2);
  session.closeReceiver();
  // Counted right after the close: any poller call made during the 30 ms sleep would raise the
  // count.
  const int callsAtClose = library.count("GetStatus");
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  poller.stop();
  EXPECT_FALSE(library.usedAfterClose());
  EXPECT_EQ(library.count("GetStatus"), callsAtClose);
}

TEST_F(PollerFixture, EndOfProgramWithoutAReceiver) {
  StatusPoller poller(Settings());
  bool removed = false;
  // With no receiver open, the callback still runs and the library is never called.
  EndProgram(session, &poller, [&] { removed = true; });
  EXPECT_TRUE(removed);
  EXPECT_TRUE(library.calls().empty());
}

TEST_F(PollerFixture, WithoutAHandleThePollerMakesNoCalls) {
  StatusPoller poller(Settings());
  // Started with a null handle, the poller runs for 50 ms yet makes no call.
  poller.start(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  poller.stop();
  EXPECT_TRUE(library.calls().empty());
  EXPECT_FALSE(poller.running());
}

TEST_F(PollerFixture, CallsOfBothThreadsNeverOverlapAndTheWindowIsNotStarved) {
  Open(11);
  library.statusDelayMs = 3;
  StatusPoller poller(Settings());
  poller.start(session.link());
  WaitForReports(2);

  constexpr int kWindowCalls = 40;
  for (int i = 0; i < kWindowCalls; ++i) {
    kt3::PatTable pat;
    // The window thread's calls go through the same link as the poller's, so both contend for one
    // lock.
    ASSERT_EQ(session.link()->GetPat(pat), kt3::kSuccess);
  }
  poller.stop();

  EXPECT_FALSE(library.overlapped());
  // First come, first served: while the window thread keeps asking, the
  // poller gets at most its call in progress and one more between two of
  // the window's calls.
  const std::vector<std::string> calls = library.calls();
  // Calls made before the window's first GetPat are skipped; from there every other call between
  // two GetPat calls counts as a poller call.
  auto first = std::find(calls.begin(), calls.end(), "GetPat");
  int pollerCallsBetween = 0;
  int worst = 0;
  for (auto it = first; it != calls.end(); ++it) {
    if (*it == "GetPat") {
      worst = std::max(worst, pollerCallsBetween);
      pollerCallsBetween = 0;
    } else {
      ++pollerCallsBetween;
    }
  }
  // For example GetPat, GetStatus, GetStatus, GetPat gives 2, the limit: one call in progress and
  // one more.
  EXPECT_LE(worst, 2);
}

TEST_F(PollerFixture, ReportsCrossThreadsWhole) {
  Open(12);
  library.statusDelayMs = 0;
  std::atomic<std::uint16_t> sequence{0};
  library.statusSource = [&](std::uint16_t, kt3::StatusRecord& record) {
    // The atomic pre-increment gives each status call its own rising number, written into every
    // field of that record.
    const std::uint16_t n = ++sequence;
    kt3::ReceiverStatus report;
    report.ethPacketsSent = report.ethPacketsReceived = report.ethReceiveErrors = report.ethPacketsDropped =
        n;
    report.dvbAccepted = report.dvbDescrambled = report.dvbNotDescrambled = report.dvbBadSync = n;
    report.pids.fill(n);
    record = report;
    return kt3::kSuccess;
  };
  StatusPoller poller(Settings());
  poller.start(session.link());
  int seen = 0;
  std::uint16_t last = 0;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen < 200 && std::chrono::steady_clock::now() < giveUp) {
    // take hands out a report once and leaves an empty snapshot until the next one, so the loop
    // yields and tries again.
    const ReportSnapshot snapshot = poller.block().take();
    if (!snapshot.report) {
      std::this_thread::yield();
      continue;
    }
    const kt3::ReceiverStatus& r = *snapshot.report;
    const std::uint16_t n = r.ethPacketsSent;
    // A report torn between two writes would mix two sequence numbers among its fields.
    ASSERT_TRUE(r.dvbBadSync == n && r.dvbAccepted == n && r.ethPacketsDropped == n);
    ASSERT_TRUE(std::all_of(r.pids.begin(), r.pids.end(), [n](std::uint16_t p) { return p == n; }));
    EXPECT_GT(n, last);  // a report is taken once and never goes back
    last = n;
    ++seen;
  }
  poller.stop();
  EXPECT_EQ(seen, 200);
}

TEST_F(PollerFixture, FailingStatusIsSilentAndDoesNotSpin) {
  Open(11);
  library.statusDelayMs = 0;
  // Every status call fails, so no report may ever be published.
  library.statusSource = [](std::uint16_t, kt3::StatusRecord&) { return kt3::kFailure; };
  StatusPoller poller(Settings());
  poller.start(session.link());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  poller.stop();
  EXPECT_FALSE(poller.block().reportReady());
  EXPECT_EQ(poller.block().lastReportTime(), 0u);
  // A spinning loop would make thousands of calls in that time.
  EXPECT_LT(library.count("GetStatus"), 60);
}

TEST_F(PollerFixture, OlderKindsAreShownAsMainFamilyReports) {
  Open(4);
  // Kind 4 answers with the older gamma record, which the poller must turn into the main family's
  // report.
  library.statusSource = [](std::uint16_t, kt3::StatusRecord& record) {
    kt3::GammaStatus gamma;
    gamma.signalStrength = 77;
    gamma.signalLock = 1;
    gamma.codeRate = 3;
    gamma.longLineCompensation = 1;
    gamma.highVoltage = 0;
    gamma.ethPacketsDropped = 9;
    gamma.dvbAccepted = 5;  // not carried over: the older counters are not comparable
    record = gamma;
    return kt3::kSuccess;
  };
  StatusPoller poller(Settings());
  poller.start(session.link());
  WaitForReports(1);
  std::optional<kt3::ReceiverStatus> report;
  for (int i = 0; i < 2000 && !report; ++i) {
    // Polls take for up to about two seconds, since WaitForReports only shows that the call was
    // made, not that the report is there.
    report = poller.block().take().report;
    if (!report) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  poller.stop();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->signalStrength, 77);
  EXPECT_EQ(report->codeRate, 3);
  EXPECT_EQ(report->longLineCompensation, 1);
  EXPECT_EQ(report->ethPacketsDropped, 9);
  // Fields with no counterpart in the older record, such as the AGC level, come out as 0.
  EXPECT_EQ(report->dvbAccepted, 0);
  EXPECT_EQ(report->agcLevel, 0);
}

TEST(OlderRecords, DeltaFieldsMapByMeaning) {
  kt3::DeltaStatus delta;
  delta.versionHigh = 3;
  delta.microVersion = 0x0123;
  delta.igmpFilter = 1;
  delta.receiverIp = {127, 0, 0, 5};
  delta.mac = {1, 2, 3, 4, 5, 6};
  delta.longLineCompensation = 1;
  delta.highVoltage = 1;
  delta.codeRate = 7;
  delta.vber = 1e-5f;
  delta.uncorrectables = 4;
  delta.ethPacketsSent = 100;
  delta.ethReceiveErrors = 8;
  // The counters with no meaning in common are not copied: the receive errors given as 8 come out
  // 0, and CNR and CA state stay 0.
  const kt3::ReceiverStatus r = FromOlderRecord(delta);
  EXPECT_EQ(r.versionHigh, 3);
  EXPECT_EQ(r.microVersion, 0x0123);
  EXPECT_EQ(r.igmpFilter, 1);
  EXPECT_EQ(r.receiverIp, delta.receiverIp);
  EXPECT_EQ(r.mac, delta.mac);
  EXPECT_EQ(r.codeRate, 7);
  EXPECT_EQ(r.longLineCompensation, 1);
  EXPECT_EQ(r.highVoltage, 1);
  EXPECT_FLOAT_EQ(r.vber, 1e-5f);
  EXPECT_EQ(r.uncorrectables, 4);
  EXPECT_EQ(r.ethPacketsSent, 100);
  EXPECT_EQ(r.ethReceiveErrors, 0);
  EXPECT_EQ(r.cnr, 0.0f);
  EXPECT_EQ(r.camState, 0);
}

TEST_F(PollerFixture, MonitorKeepsTheSessionRecordAndFallsBackWhenSilent) {
  Open(7);
  library.statusDelayMs = 2;
  StatusPoller poller(Settings());
  StatusMonitor monitor(session, &clock);
  poller.start(session.link());
  WaitForReports(2);
  poller.stop();

  // The first tick after reports takes the new one and copies it into the session's status record.
  const IndicatorState& live = monitor.tick(poller.block());
  EXPECT_TRUE(live.newReport);
  EXPECT_EQ(live.signalLed, Led::Green);
  EXPECT_EQ(session.status.signalLock, 1);
  EXPECT_FALSE(monitor.tick(poller.block()).newReport);  // taken once

  // Three seconds with no new report is enough for the monitor to show the reading as stale.
  clock.now += 3;
  const IndicatorState& stale = monitor.tick(poller.block());
  EXPECT_TRUE(stale.stale);
  EXPECT_EQ(stale.strengthText, "???");
  EXPECT_EQ(session.status.signalLock, 1);  // the last report stays for the editors

  monitor.openExtendedPane();
  EXPECT_TRUE(monitor.extendedPaneOpen());
  monitor.closeExtendedPane();
  EXPECT_FALSE(monitor.state().extended);
}

}  // namespace
}  // namespace kt3console
