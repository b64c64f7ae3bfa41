// SPDX-License-Identifier: Apache-2.0
// The 400 ms tick as a table: one report in, the indicators out.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "kt3console/status_display.h"
#include "kt3console/testing/fake_library.h"

// The table names only the indicators each case is about; the others stay unset.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kt3console {
namespace {

using testing::LockedReport;

// A fixed current time in seconds; it serves only as the base that report ages are measured from.
constexpr std::uint32_t kNow = 1'000'000;

// A report that arrived this very second, so the tick treats it as fresh. The kind is cast from a
// plain number so the table can list kinds as numbers.
TickInput Fresh(const kt3::ReceiverStatus& report, unsigned kind) {
  TickInput input;
  input.report = report;
  input.kind = static_cast<kt3::DeviceKind>(kind);
  input.now = kNow;
  input.lastReportTime = kNow;
  return input;
}

// No report, only times: the last report lies the given number of seconds before kNow.
TickInput Silent(std::uint32_t secondsSinceReport) {
  TickInput input;
  input.now = kNow;
  input.lastReportTime = kNow - secondsSinceReport;
  return input;
}

// Expected indicator values. Each empty field is left unchecked, so a case names only what it is
// about.
struct Expect {
  std::optional<int> bar;
  std::optional<bool> overRange;
  std::optional<std::string> strength;
  std::optional<std::string> codeRate;
  std::optional<std::string> cnr;
  std::optional<std::string> vber;
  std::optional<std::string> frequency;
  std::optional<std::string> symbolRate;
  std::optional<Led> signal, data, ca, lnb;
  // The rows build the expected firmware version from the kind and the report's high and low
  // version bytes; for example, kind 12 with 1 and 2 gives 0x6612.
  std::optional<std::uint16_t> dsp;
};

// One table row: a change applied to a locked report for the given kind. caBefore is the CA LED
// before the tick: CAM state 2 leaves it as it was, and a kind without a CA module turns it grey
// even from green.
struct TickCase {
  const char* name;
  unsigned kind;
  std::function<void(kt3::ReceiverStatus&)> change;
  Expect expect;
  Led caBefore = Led::Grey;
};

class Tick : public ::testing::TestWithParam<TickCase> {};

// Every row runs one tick on a fresh report, from a state whose only preset field is the CA LED.
// In the LNB rows, power off gives grey even with a fault set, a fault alone gives red, and
// otherwise the LED is green.
TEST_P(Tick, ReportToIndicators) {
  const TickCase& c = GetParam();
  kt3::ReceiverStatus report = LockedReport();
  c.change(report);
  IndicatorState before;
  before.caModuleLed = c.caBefore;
  const IndicatorState s = StatusTick(before, Fresh(report, c.kind));
  const Expect& e = c.expect;
  // A fresh report always lights the status LED green and clears the stale flag, whatever the row
  // changes.
  EXPECT_EQ(s.statusLed, Led::Green);
  EXPECT_FALSE(s.stale);
  if (e.bar) {
    EXPECT_EQ(s.barValue, *e.bar);
  }
  if (e.overRange) {
    EXPECT_EQ(s.overRange, *e.overRange);
  }
  if (e.strength) {
    EXPECT_EQ(s.strengthText, *e.strength);
  }
  if (e.codeRate) {
    EXPECT_EQ(s.codeRateText, *e.codeRate);
  }
  if (e.cnr) {
    EXPECT_EQ(s.cnrText, *e.cnr);
  }
  if (e.vber) {
    EXPECT_EQ(s.vberText, *e.vber);
  }
  if (e.frequency) {
    EXPECT_EQ(s.frequencyText, *e.frequency);
  }
  if (e.symbolRate) {
    EXPECT_EQ(s.symbolRateText, *e.symbolRate);
  }
  if (e.signal) {
    EXPECT_EQ(s.signalLed, *e.signal);
  }
  if (e.data) {
    EXPECT_EQ(s.dataLed, *e.data);
  }
  if (e.ca) {
    EXPECT_EQ(s.caModuleLed, *e.ca);
  }
  if (e.lnb) {
    EXPECT_EQ(s.lnbLed, *e.lnb);
  }
  if (e.dsp) {
    EXPECT_EQ(s.dspFirmwareVersion, *e.dsp);
  }
}

using R = kt3::ReceiverStatus;

// AGC 255 reads 12 % when locked, but 0 % and a red signal LED when unlocked. 80 already fills the
// bar without being over range, 81 gives 99, and 0 is over range. One-digit strengths pad to two
// places, as " 0 %". Code rates 4 and 6 read Not Supported. A CNR of zero or below reads Not
// Locked, 95 gives N/A, 12 gives " > 10dB", and 7.26 rounds to 7.3 dB. Kind 11 applies the
// frequency offset while kind 6 ignores it.
INSTANTIATE_TEST_SUITE_P(
    Console, Tick,
    ::testing::Values(
        // Signal strength from the AGC level of the main family.
        TickCase{"agc255_unlocked", 11, [](R& r) { r.agcLevel = 255, r.signalLock = 0; },
                 Expect{.bar = 0, .overRange = false, .strength = " 0 %", .signal = Led::Red}},
        TickCase{"agc255_locked", 11, [](R& r) { r.agcLevel = 255; }, Expect{.bar = 12, .strength = "12 %"}},
        TickCase{"agc0_over_range", 11, [](R& r) { r.agcLevel = 0; },
                 Expect{.bar = 100, .overRange = true, .strength = "100 %"}},
        TickCase{"agc80_full_not_over", 11, [](R& r) { r.agcLevel = 80; },
                 Expect{.bar = 100, .overRange = false, .strength = "100 %"}},
        TickCase{"agc81", 11, [](R& r) { r.agcLevel = 81; }, Expect{.bar = 99, .overRange = false}},
        // The older kinds report a percentage, and may report more than 100.
        TickCase{"older_percentage", 4, [](R& r) { r.signalStrength = 63, r.agcLevel = 0; },
                 Expect{.bar = 63, .overRange = false, .strength = "63 %"}},
        TickCase{"older_over_range", 6, [](R& r) { r.signalStrength = 150; },
                 Expect{.bar = 100, .overRange = true}},
        // Code rates; 4 and 6 have no rate of their own.
        TickCase{"rate_1_2", 7, [](R& r) { r.codeRate = 1; }, Expect{.codeRate = "1/2"}},
        TickCase{"rate_5_6", 7, [](R& r) { r.codeRate = 5; }, Expect{.codeRate = "5/6"}},
        TickCase{"rate_7_8", 7, [](R& r) { r.codeRate = 7; }, Expect{.codeRate = "7/8"}},
        TickCase{"rate_4", 7, [](R& r) { r.codeRate = 4; }, Expect{.codeRate = "Not Supported"}},
        TickCase{"rate_6", 7, [](R& r) { r.codeRate = 6; }, Expect{.codeRate = "Not Supported"}},
        // CNR.
        TickCase{"cnr_zero", 12, [](R& r) { r.cnr = 0; }, Expect{.cnr = "Not Locked"}},
        TickCase{"cnr_negative", 12, [](R& r) { r.cnr = -3; }, Expect{.cnr = "Not Locked"}},
        TickCase{"cnr_95", 12, [](R& r) { r.cnr = 95; }, Expect{.cnr = "N/A"}},
        TickCase{"cnr_12", 12, [](R& r) { r.cnr = 12; }, Expect{.cnr = " > 10dB"}},
        TickCase{"cnr_7_26", 12, [](R& r) { r.cnr = 7.26f; }, Expect{.cnr = "7.3 dB"}},
        // Texts of a locked report.
        TickCase{"locked_texts", 11,
                 [](R& r) { r.vber = 2.91e-7f, r.frequencyOffset = 100, r.lbandFrequency = 1234.0f; },
                 Expect{.vber = "2.91e-07", .frequency = "1234.2", .symbolRate = "27.500000"}},
        TickCase{"older_frequency_has_no_offset", 6,
                 [](R& r) { r.lbandFrequency = 1234.5f, r.frequencyOffset = 1000; },
                 Expect{.frequency = "1234.5"}},
        TickCase{"no_data_lock_blank_texts", 11, [](R& r) { r.dataLock = 0; },
                 Expect{.cnr = "", .vber = "", .frequency = "", .symbolRate = "", .data = Led::Red}},
        // CA module LED: only kinds 7 and 12 have one.
        TickCase{"cam_0_red", 7, [](R& r) { r.camState = 0; }, Expect{.ca = Led::Red}},
        TickCase{"cam_1_yellow", 12, [](R& r) { r.camState = 1; }, Expect{.ca = Led::Yellow}},
        TickCase{"cam_3_yellow", 7, [](R& r) { r.camState = 3; }, Expect{.ca = Led::Yellow}},
        TickCase{"cam_7_green", 12, [](R& r) { r.camState = 7; }, Expect{.ca = Led::Green}},
        TickCase{"cam_2_unchanged", 7, [](R& r) { r.camState = 2; }, Expect{.ca = Led::Yellow}, Led::Yellow},
        TickCase{"cam_other_kind_grey", 11, [](R& r) { r.camState = 7; }, Expect{.ca = Led::Grey},
                 Led::Green},
        // LNB LED.
        TickCase{"lnb_off", 11, [](R& r) { r.lnbPower = 0, r.lnbFault = 1; }, Expect{.lnb = Led::Grey}},
        TickCase{"lnb_fault", 11, [](R& r) { r.lnbFault = 1; }, Expect{.lnb = Led::Red}},
        TickCase{"lnb_ok", 11, [](R&) {}, Expect{.lnb = Led::Green}},
        // Firmware versions.
        TickCase{"dsp_kind12", 12, [](R& r) { r.versionHigh = 1, r.versionLow = 2; }, Expect{.dsp = 0x6612}},
        TickCase{"dsp_kind4", 4, [](R& r) { r.versionHigh = 0x10, r.versionLow = 0xF; },
                 Expect{.dsp = 0x340F}},
        TickCase{"dsp_wraps_in_16_bits", 15, [](R& r) { r.versionHigh = 0xFF, r.versionLow = 0xFF; },
                 Expect{.dsp = static_cast<std::uint16_t>((0x6C0 + 0xFF) * 16 + 0xFF)}}),
    [](const ::testing::TestParamInfo<TickCase>& info) { return std::string(info.param.name); });

TEST(Tick, UncorrectablesAccumulateOnlyWithDataLock) {
  IndicatorState s;
  kt3::ReceiverStatus report = LockedReport();
  report.uncorrectables = 5;
  s = StatusTick(s, Fresh(report, 11));
  // 5 and then 250 add up to the 255 shown.
  report.uncorrectables = 250;
  s = StatusTick(s, Fresh(report, 11));
  EXPECT_EQ(s.uncorrectablesText, "255");
  // Without data lock the 9 is not added and the text is blank, though the total of 255 is kept.
  report.dataLock = 0;
  report.uncorrectables = 9;
  s = StatusTick(s, Fresh(report, 11));
  EXPECT_EQ(s.uncorrectablesTotal, 255u);
  EXPECT_EQ(s.uncorrectablesText, "");
  report.dataLock = 1;
  report.uncorrectables = 1;
  s = StatusTick(s, Fresh(report, 11));
  EXPECT_EQ(s.uncorrectablesText, "256");  // past the report's 8-bit range
}

// Two seconds of silence change nothing, while three turn everything stale. The tray icon goes
// grey once and gets its colour back only on the periodic refresh.
TEST(Tick, StaleFallbackAndRecovery) {
  kt3::ReceiverStatus report = LockedReport();
  report.camState = 7;
  IndicatorState start;
  start.tickCount = 2;  // clear of the periodic tray refresh while going stale
  IndicatorState s = StatusTick(start, Fresh(report, 12));
  ASSERT_EQ(s.trayIcon, TrayIcon::Green);

  // Two seconds of silence are still within the report interval: nothing changes.
  IndicatorState quiet = StatusTick(s, Silent(2));
  EXPECT_FALSE(quiet.stale);
  EXPECT_EQ(quiet.signalLed, Led::Green);
  EXPECT_EQ(quiet.statusLed, Led::Green);
  EXPECT_EQ(quiet.strengthText, s.strengthText);
  EXPECT_FALSE(quiet.trayIconChanged);

  // Three seconds since the last report is past the limit: the status LED turns red and every
  // other indicator is blanked.
  IndicatorState stale = StatusTick(quiet, Silent(3));
  EXPECT_TRUE(stale.stale);
  EXPECT_EQ(stale.statusLed, Led::Red);
  for (Led led : {stale.signalLed, stale.dataLed, stale.caModuleLed, stale.lnbLed}) EXPECT_EQ(led, Led::Grey);
  EXPECT_EQ(stale.barValue, 0);
  EXPECT_EQ(stale.strengthText, "???");
  EXPECT_FALSE(stale.overRange);
  for (const std::string& text : {stale.codeRateText, stale.vberText, stale.uncorrectablesText, stale.cnrText,
                                  stale.frequencyText, stale.symbolRateText}) {
    EXPECT_EQ(text, "");
  }
  EXPECT_EQ(stale.dspFirmwareVersion, 0);
  EXPECT_EQ(stale.caFirmwareVersion, 0);
  EXPECT_EQ(stale.trayIcon, TrayIcon::Grey);
  EXPECT_TRUE(stale.trayIconChanged);
  EXPECT_EQ(stale.trayState, kTrayGreen);  // kept: the colour returns with the periodic refresh
  EXPECT_FALSE(StatusTick(stale, Silent(4)).trayIconChanged);  // set once, not every tick

  // The first new report restores the LEDs at once; the tray icon waits for
  // the next tick whose count is 1 modulo 20.
  IndicatorState back = stale;
  // Fresh reports restore the LEDs on every tick, while the tray icon stays grey until the refresh
  // count comes round.
  while (back.tickCount % kTrayRefreshTicks != 1) {
    back = StatusTick(back, Fresh(report, 12));
    EXPECT_EQ(back.signalLed, Led::Green);
    EXPECT_EQ(back.caModuleLed, Led::Green);
    EXPECT_EQ(back.statusLed, Led::Green);
    EXPECT_EQ(back.trayIcon, TrayIcon::Grey);
  }
  // Once the count is 1 modulo kTrayRefreshTicks, the next tick brings back the tray colour from
  // the kept trayState and flags the change.
  back = StatusTick(back, Fresh(report, 12));
  EXPECT_EQ(back.trayIcon, TrayIcon::Green);
  EXPECT_TRUE(back.trayIconChanged);
}

TEST(Tick, BeforeAnyReportTheWindowShowsTheNoReportState) {
  TickInput input;
  input.now = kNow;
  // A last report time of 0 makes the report as old as kNow itself, so before any report the
  // window starts stale.
  input.lastReportTime = 0;
  const IndicatorState s = StatusTick(IndicatorState{}, input);
  EXPECT_TRUE(s.stale);
  EXPECT_EQ(s.strengthText, "???");
  EXPECT_EQ(s.statusLed, Led::Red);
}

TEST(Tick, ClockSetBackIsNotSilence) {
  IndicatorState s = StatusTick(IndicatorState{}, Fresh(LockedReport(), 11));
  TickInput input;
  // The clock reads 100 s earlier than the last report; the tick must not count that as silence
  // and mark the state stale.
  input.now = kNow - 100;
  input.lastReportTime = kNow;
  EXPECT_FALSE(StatusTick(s, input).stale);
}

TEST(Tick, TrayFollowsTheLockState) {
  struct Step {
    bool signal, data;
    TrayIcon icon;
    bool changed;
    int state;
  };
  // One fresh report per tick from tick 0. Signal without data gives yellow, both give green and
  // neither gives red, while data without signal keeps the previous icon. The changed flag is set
  // only on ticks where the icon differs from the one before.
  const Step steps[] = {
      {false, false, TrayIcon::Red, true, kTrayRed},       // tick 0
      {true, false, TrayIcon::Yellow, true, kTrayYellow},  // tick 1 (forced refresh, then yellow)
      {true, false, TrayIcon::Yellow, false, kTrayYellow}, {true, true, TrayIcon::Green, true, kTrayGreen},
      {false, true, TrayIcon::Green, false, kTrayGreen},  // data without signal: no rule applies
      {true, true, TrayIcon::Green, false, kTrayGreen},
  };
  IndicatorState s;
  for (const Step& step : steps) {
    kt3::ReceiverStatus report = LockedReport();
    report.signalLock = step.signal;
    report.dataLock = step.data;
    s = StatusTick(s, Fresh(report, 11));
    EXPECT_EQ(s.trayIcon, step.icon) << s.tickCount;
    EXPECT_EQ(s.trayIconChanged, step.changed) << s.tickCount;
    EXPECT_EQ(s.trayState, step.state) << s.tickCount;
  }
}

// The extended counters run only when the state already holds them. Each tick adds the report's
// counters, so 60,000 sent twice makes 120,000 and 8 bad syncs twice make 16.
TEST(ExtendedPane, CountersAddUpAndResetByGroup) {
  IndicatorState s;
  s.extended = ExtendedCounters{};
  kt3::ReceiverStatus report = LockedReport();
  report.ethPacketsSent = 60000;
  report.ethPacketsReceived = 2;
  report.ethReceiveErrors = 3;
  report.ethPacketsDropped = 4;
  report.dvbAccepted = 5;
  report.dvbDescrambled = 6;
  report.dvbNotDescrambled = 7;
  report.dvbBadSync = 8;
  report.dataLock = 0;  // counted whatever the lock state
  s = StatusTick(s, Fresh(report, 11));
  s = StatusTick(s, Fresh(report, 11));
  ASSERT_TRUE(s.extended);
  EXPECT_EQ(s.extended->ethPacketsSent, 120000u);
  EXPECT_EQ(s.extended->dvbBadSync, 16u);
  // resetEthernet zeroes only the four Ethernet counters; the DVB ones keep their totals, such as
  // 10 accepted.
  s.extended->resetEthernet();
  EXPECT_EQ(s.extended->ethPacketsSent + s.extended->ethPacketsReceived + s.extended->ethReceiveErrors +
                s.extended->ethPacketsDropped,
            0u);
  EXPECT_EQ(s.extended->dvbAccepted, 10u);
  // resetDvb likewise zeroes the four DVB counters.
  s.extended->resetDvb();
  EXPECT_EQ(s.extended->dvbAccepted + s.extended->dvbDescrambled + s.extended->dvbNotDescrambled +
                s.extended->dvbBadSync,
            0u);
  // Without the pane nothing is counted.
  IndicatorState without = StatusTick(IndicatorState{}, Fresh(report, 11));
  EXPECT_FALSE(without.extended);
}

}  // namespace
}  // namespace kt3console
