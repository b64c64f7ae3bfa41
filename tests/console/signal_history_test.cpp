// SPDX-License-Identifier: Apache-2.0
// The signal history (bounds, gaps, a new receiver, the export) and the data
// lock notices, on made-up times: no test here waits.
#include "kt3console/signal_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decimal_comma_locale.h"
#include "kt3comm/kinds.h"
#include "kt3console/lock_notifier.h"
#include "kt3console/poller.h"
#include "kt3console/session.h"
#include "kt3console/status_monitor.h"
#include "kt3console/testing/fake_library.h"
#include "kt3console/testing/scripted_ui.h"

namespace kt3console {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Steady = std::chrono::steady_clock::time_point;
using Wall = std::chrono::system_clock::time_point;

// 2026-12-13T04:00:00Z
constexpr Wall kWallStart{seconds(1'797'134'400)};
// Steady-clock start paired with kWallStart; At shifts both by the same offset, so a sample's wall
// and steady times stay in step.
constexpr Steady kSteadyStart{seconds(50'000)};

// Builds a sample at the given offset from both starts; the signal lock copies the data lock, so
// one flag sets both, and both default to locked.
HistorySample At(milliseconds offset, bool dataLock = true) {
  HistorySample s;
  s.wallTime = kWallStart + offset;
  s.steadyTime = kSteadyStart + offset;
  s.dataLock = dataLock;
  s.signalLock = dataLock;
  return s;
}

// Adds samples at the given intervals after one at the start.
SignalHistory Paced(const std::vector<int>& intervalsMs) {
  SignalHistory history;
  // Offsets accumulate, so the intervals {1000, 3000} give samples at 0, 1000 and 4000 ms after
  // the start.
  milliseconds t{0};
  history.add(At(t));
  for (int step : intervalsMs) history.add(At(t += milliseconds(step)));
  return history;
}

// Lists each kept sample's gapBefore flag in order, so the result has one entry per sample, the
// first included.
std::vector<bool> Gaps(const SignalHistory& history) {
  std::vector<bool> gaps;
  for (const HistorySample& s : history.samples()) gaps.push_back(s.gapBefore);
  return gaps;
}

TEST(SignalHistory, KeepsHalfAnHourAndNoMoreThanTheCap) {
  // 1,860 one-second steps span 31 minutes, one more than the half hour, so the oldest samples
  // must be dropped.
  SignalHistory slow = Paced(std::vector<int>(31 * 60, 1000));
  const Steady last = slow.samples().back().steadyTime;
  // The oldest kept sample is at most kWindow before the newest yet less than two seconds short of
  // it, so trimming drops no more than the window demands.
  EXPECT_LE(last - slow.samples().front().steadyTime, SignalHistory::kWindow);
  EXPECT_GT(last - slow.samples().front().steadyTime, SignalHistory::kWindow - seconds(2));

  // 20,000 steps of 50 ms cover only 1,000 s, so here the sample cap, not the window, is what
  // bounds the history.
  SignalHistory fast = Paced(std::vector<int>(20'000, 50));
  EXPECT_EQ(fast.samples().size(), SignalHistory::kMaxSamples);
  // The newest sample is still the last one added, so a full history drops its oldest samples
  // rather than refusing new ones.
  EXPECT_EQ(fast.samples().back().steadyTime, kSteadyStart + milliseconds(20'000 * 50));

  // Silence ages the history out as well.
  slow.expire(last + SignalHistory::kWindow + seconds(1));
  // Expiring one second past the newest sample's window leaves every sample too old, the newest
  // included.
  EXPECT_TRUE(slow.samples().empty());
}

TEST(SignalHistory, MarksAGapWhereReportsStayedAway) {
  struct Case {
    const char* name;
    std::vector<int> intervalsMs;
    std::vector<bool> gaps;  // one per sample, the first sample included
  };
  // At a 1000 ms pace a 3000 ms wait is marked and a 2400 ms one is not. After 200 ms reports a
  // 600 ms wait is marked, so the expected interval is learnt from the reports. Five-second
  // reports are marked once, on the second sample, and then learnt. Repeats at the same time mark
  // nothing and do not shorten the learnt interval, since the 1000 ms after them is no gap.
  const std::vector<Case> cases = {
      {"steady pace", {1000, 1000, 1000}, {false, false, false, false}},
      {"two missed reports", {1000, 1000, 3000, 1000}, {false, false, false, true, false}},
      {"just under the limit", {1000, 1000, 2400}, {false, false, false, false}},
      {"tick jitter", {800, 1200, 800, 1200, 1600}, {false, false, false, false, false, false}},
      {"faster receiver", {200, 200, 200, 600}, {false, false, false, false, true}},
      {"slower receiver is learnt", {5000, 5000, 5000, 5000}, {false, true, false, false, false}},
      {"a report heard several times", {1000, 0, 0, 0, 1000}, {false, false, false, false, false, false}},
  };
  // Each case starts from a fresh history, and the case name is printed with any mismatch.
  for (const Case& c : cases) EXPECT_EQ(Gaps(Paced(c.intervalsMs)), c.gaps) << c.name;
}

TEST(SignalHistory, StartsAgainForAnotherReceiverAndIgnoresTimeGoingBack) {
  SignalHistory history;
  history.setReceiver("02:A7:3C:00:00:12");
  history.add(At(milliseconds(0)));
  history.add(At(milliseconds(1000)));
  // A sample earlier than the last one kept (500 ms after one at 1000 ms) is dropped, so two
  // remain.
  history.add(At(milliseconds(500)));
  EXPECT_EQ(history.samples().size(), 2u);
  // Setting the same receiver again keeps the samples.
  history.setReceiver("02:A7:3C:00:00:12");
  EXPECT_EQ(history.samples().size(), 2u);
  // A different receiver clears the samples and forgets the learnt interval, which returns to
  // kDefaultInterval.
  history.setReceiver("02:A7:3C:00:00:15");
  EXPECT_TRUE(history.samples().empty());
  EXPECT_EQ(history.expectedInterval(), SignalHistory::kDefaultInterval);
}

TEST(SignalHistory, SamplesShowWhatTheMainWindowShows) {
  kt3::ReceiverStatus report = testing::LockedReport();
  report.agcLevel = 0;  // 140 %, shown as a full bar
  report.vber = 2.5e-5f;
  report.uncorrectables = 3;
  report.camState = 7;
  // Iota has a CA module, so its CAM state is carried into the sample, and the 140 % strength is
  // capped at 100.
  HistorySample iota = SignalHistory::FromReport(kt3::kKindIota, report, kWallStart, kSteadyStart);
  EXPECT_DOUBLE_EQ(iota.strengthPercent, 100.0);
  EXPECT_FLOAT_EQ(static_cast<float>(iota.vber), 2.5e-5f);
  EXPECT_EQ(iota.uncorrectables, 3);
  EXPECT_TRUE(iota.hasCaModule);
  EXPECT_EQ(iota.camState, 7);

  report.agcLevel = 100;
  // The expected strengths here and in the tick table fit 140 minus half the AGC level, so 100
  // gives 90. Epsilon has no CA module.
  HistorySample epsilon = SignalHistory::FromReport(kt3::kKindEpsilon, report, kWallStart, kSteadyStart);
  EXPECT_DOUBLE_EQ(epsilon.strengthPercent, 90.0);
  EXPECT_FALSE(epsilon.hasCaModule);

  report.signalStrength = 67;  // the older kinds report a percentage
  // The AGC level of 100 is still set, but Delta's strength comes from signalStrength alone,
  // giving 67.
  EXPECT_DOUBLE_EQ(
      SignalHistory::FromReport(kt3::kKindDelta, report, kWallStart, kSteadyStart).strengthPercent, 67.0);
}

TEST(SignalHistory, LockEventsFollowTheDataLock) {
  SignalHistory history;
  const std::vector<bool> locks = {false, true, true, false, false, true};
  // Samples one second apart with lock states off, on, on, off, off, on.
  for (std::size_t i = 0; i < locks.size(); ++i) history.add(At(seconds(i), locks[i]));
  const std::vector<LockEvent> events = history.lockEvents();
  // Only changes make events: off to on at 1 s, on to off at 3 s and off to on at 5 s. The first
  // sample, though unlocked, makes none.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].wallTime, kWallStart + seconds(1));
  EXPECT_FALSE(events[0].lost);
  EXPECT_EQ(events[1].wallTime, kWallStart + seconds(3));
  EXPECT_TRUE(events[1].lost);
  EXPECT_FALSE(events[2].lost);
}

TEST(SignalHistory, CsvTextIsExact) {
  SignalHistory history;
  HistorySample first = At(milliseconds(0));
  first.strengthPercent = 87.5;
  first.vber = 1.234e-7;
  first.hasCaModule = true;
  first.camState = 7;
  history.add(first);
  // Unlocked and without a CA module, so its carrier and data locks print 0 and its CA state
  // column stays empty.
  HistorySample second = At(milliseconds(4250), false);
  second.strengthPercent = 0;
  second.vber = 0;
  second.uncorrectables = 255;
  history.add(second);
  // A locale with a decimal comma must not change the numbers.
  std::string csv;
  {
    // The locale holds only inside this block; ok() fails when the system lacks it, and kMissing
    // says why.
    const kt3test::DecimalCommaLocale german;
    ASSERT_TRUE(german.ok()) << german.kMissing;
    csv = HistoryCsv(history.samples());
  }
  // Times print in UTC with milliseconds, strength with one decimal, and VBER with three
  // significant digits in exponent form, so 1.234e-7 becomes 1.23e-07. The second sample, 4,250 ms
  // after the first, is flagged as a gap.
  EXPECT_EQ(csv,
            "time,signal_strength_percent,vber,uncorrectables,carrier_lock,data_lock,ca_module_state,gap\n"
            "2026-12-13T04:00:00.000Z,87.5,1.23e-07,0,1,1,7,0\n"
            "2026-12-13T04:00:04.250Z,0.0,0.00e+00,255,0,0,,1\n");
  // No samples give the header line alone.
  EXPECT_EQ(HistoryCsv({}),
            "time,signal_strength_percent,vber,uncorrectables,carrier_lock,data_lock,ca_module_state,gap\n");
}

TEST(SignalHistory, ExportReplacesTheFileWholeOrNotAtAll) {
  char dirTemplate[] = "/tmp/kt3-history-XXXXXX";
  // A fresh private folder, so the test never touches another export.
  const std::string dir = mkdtemp(dirTemplate);
  const std::string path = dir + "/history.csv";
  SignalHistory history = Paced({1000, 1000});
  {
    // The old contents are longer than the export, so a file written without truncation would keep
    // a tail and fail the comparison below.
    std::ofstream old(path);
    old << "an older export that is much longer than the new one will be, so leftovers would show\n";
  }
  testing::ScriptedUi ui;
  // One scripted answer per export call, in order: the existing file, a cancel, a path in a folder
  // that does not exist, and the folder itself.
  ui.saveFiles = {path, std::nullopt, dir + "/missing/history.csv", dir};
  ASSERT_TRUE(ExportHistoryCommand(ui, history.samples()));
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // The file holds exactly the CSV text, with nothing left of the longer old contents.
  EXPECT_EQ(text.str(), HistoryCsv(history.samples()));

  EXPECT_FALSE(ExportHistoryCommand(ui, history.samples()));  // cancelled: no message
  EXPECT_TRUE(ui.messages.empty());
  // The missing folder fails, and the failure leaves a message naming the path.
  EXPECT_FALSE(ExportHistoryCommand(ui, history.samples()));
  EXPECT_FALSE(ExportHistoryCommand(ui, history.samples()));  // a directory is not replaced
  // Only the two failures left messages, in call order; the cancel added none.
  EXPECT_EQ(
      ui.messageTexts(),
      (std::vector<std::string>{"The signal history could not be written to " + dir + "/missing/history.csv.",
                                "The signal history could not be written to " + dir + "."}));
  std::remove(path.c_str());
  rmdir(dir.c_str());
}

// Each direction has its own minute: a loss can be told 60 s after the last loss notice, whatever
// the regained notices do. A held-back change is told on a later tick, report or not, but only if
// the state still differs from the last one told. At 129 s, 59 s after the loss told at 70, it
// stays quiet; at 130 s, exactly a minute, it speaks.
TEST(LockLossNotifier, TellsEachChangeAtMostOnceAMinuteAndNeverAStaleOne) {
  struct Step {
    int atSeconds;
    std::optional<bool> dataLock;  // empty: no report this tick
    const char* expect;            // "", "lost" or "regained"
  };
  const std::vector<Step> steps = {
      {0, true, ""},  // the first state is no change
      {10, false, "lost"},     {20, true, "regained"},
      {30, false, ""},                                      // a second loss within the minute waits
      {40, std::nullopt, ""},  {70, std::nullopt, "lost"},  // and is told once the minute is over, still lost
      {75, true, ""},                                       // regained was told at 20
      {80, false, ""},                                      // back to what was told: nothing to say
      {85, true, "regained"},                               // a minute after the last regained
      {100, false, ""},                                     // lost was told at 70
      {129, std::nullopt, ""}, {130, std::nullopt, "lost"},
  };
  LockLossNotifier notifier;
  for (const Step& step : steps) {
    // An empty lock value is a tick without a report, and such ticks still release held-back
    // notices, as at 70 and 130 s.
    const auto notice =
        notifier.update(step.dataLock, kSteadyStart + seconds(step.atSeconds), "KT3 Iota 127.0.0.2");
    const std::string got = !notice ? "" : notice->lost ? "lost" : "regained";
    EXPECT_EQ(got, step.expect) << "at " << step.atSeconds << " s";
  }
}

TEST(LockLossNotifier, NamesTheReceiver) {
  LockLossNotifier notifier;
  const std::string name = NoticeReceiverName(kt3::kKindIota, kt3::Ipv4{127, 0, 0, 2});
  EXPECT_EQ(name, "KT3 Iota 127.0.0.2");
  // The first update sets the starting state and gives no notice.
  notifier.update(true, kSteadyStart, name);
  // A loss one second after the start is told at once, because no loss notice came before.
  auto lost = notifier.update(false, kSteadyStart + seconds(1), name);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->title, "Data lock lost");
  EXPECT_EQ(lost->text, "KT3 Iota 127.0.0.2 has lost data lock.");
  // Regained a second later is also told, since the minute limit does not span the two kinds of
  // notice.
  auto back = notifier.update(true, kSteadyStart + seconds(2), name);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "Data lock regained");
  EXPECT_EQ(back->text, "KT3 Iota 127.0.0.2 has data lock again.");
}

// A clock the test moves by hand; sleeping returns at once, so nothing waits.
class SteppedClock : public kt3::Clock {
 public:
  std::int64_t ms = 1'000'000'000;
  // Whole seconds come from the same millisecond count, so both readings advance together when ms
  // changes.
  std::uint32_t NowSeconds() override { return static_cast<std::uint32_t>(ms / 1000); }
  std::int64_t MonotonicMs() override { return ms; }
  void SleepMs(int) override {}
};

// The monitor records every report it takes, whether or not a window shows it.
TEST(StatusMonitorHistory, RecordsReportsAndRaisesNotices) {
  testing::FakeLibrary library;
  ConsoleSession session(library);
  session.kind = kt3::kKindIota;
  SteppedClock clock;
  StatusMonitor monitor(session, &clock);
  PollerBlock block;
  kt3::ReceiverStatus report = testing::LockedReport();
  report.mac = {2, 0xA7, 0x3C, 0, 0, 0x12};
  const std::vector<bool> locks = {true, true, false, false, true};
  for (std::size_t i = 0; i < locks.size(); ++i) {
    report.dataLock = locks[i] ? 1 : 0;
    // Each report is stamped with the clock's current second before the monitor reads it.
    block.publish(report, clock.NowSeconds());
    monitor.tick(block);
    monitor.tick(block);  // no report: nothing recorded
    // Reports come one second apart.
    clock.ms += 1000;
    const auto notice = monitor.takeNotice();
    // Only the loss at index 2 and the regain at 4 give notices. The first report sets the state
    // and repeats change nothing; the one-second spacing does not hold back the regain, as it is
    // the other direction.
    EXPECT_EQ(notice.has_value(), i == 2 || i == 4) << i;
  }
  // One sample per published report; the second tick of each round added none.
  EXPECT_EQ(monitor.history().samples().size(), locks.size());
  // Two lock events: the loss at index 2 and the regain at 4.
  EXPECT_EQ(monitor.history().lockEvents().size(), 2u);

  // A changed MAC counts as another receiver, so the history restarts with this report as its only
  // sample.
  report.mac[5] = 0x15;
  block.publish(report, clock.NowSeconds());
  monitor.tick(block);
  EXPECT_EQ(monitor.history().samples().size(), 1u);
}

}  // namespace
}  // namespace kt3console
