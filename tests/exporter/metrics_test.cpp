// SPDX-License-Identifier: Apache-2.0
// What a scrape shows, in the text format prometheus-cpp writes: the names,
// labels and values Prometheus rules and dashboards rely on.
#include "metrics.h"

#include <gtest/gtest.h>
#include <prometheus/text_serializer.h>

#include <sstream>
#include <string>

#include "kt3sim/simulator.h"

namespace kt3exporter {
namespace {

using namespace std::chrono_literals;

// Steady-clock base; Hear and Scrape take offsets from it, so all tests share one timeline.
const std::chrono::steady_clock::time_point kStart = std::chrono::steady_clock::now();
// Wall-clock base of 1700000000 s: the iota report heard at 1000 ms shows a timestamp of
// 1700000001.
const WallTime kWallStart{std::chrono::seconds(1'700'000'000)};

// Encodes the state as a status report from sender on port 6516, stamped on both clocks at the
// same offset. Accept must return nullopt, the result this test treats as the report being
// accepted.
void Hear(ReceiverTable& table, const kt3sim::ReceiverState& state, const kt3::Ipv4& sender,
          std::chrono::milliseconds at) {
  ASSERT_EQ(table.Accept(kt3sim::EncodeStatusReport(state), sender, 6516, {kStart + at, kWallStart + at}),
            std::nullopt);
}

std::string Scrape(const ReceiverTable& table, std::chrono::milliseconds at) {
  // Port 6516 listens and 8309 does not; the expected lines check both.
  const StatusPortState ports[] = {{6516, true}, {8309, false}};
  std::ostringstream text;
  prometheus::TextSerializer().Serialize(text, CollectMetrics(table, kStart + at, ports));
  return text.str();
}

// Matches a whole line, either after a newline or at the start of the text, so a name does not
// match the start of a longer line with more labels or another value.
bool HasLine(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

TEST(Metrics, EveryReceiverWithItsFiguresUnderTheConventionalNames) {
  ReceiverTable table;
  kt3sim::ReceiverState iota;
  iota.kind = 12;
  iota.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x01};
  iota.versionByte = 0x23;
  iota.microVersion = 0x123;
  iota.tuning.agcLevel = 120;
  iota.tuning.dataLock = false;
  iota.tuning.vberMantissa = 291;
  iota.tuning.vberExponent = 9;
  iota.tuning.uncorrectables = 5;
  iota.tuning.camState = 3;
  kt3sim::ReceiverState omega;  // kind 5 reports no demodulator figures
  omega.kind = 5;
  omega.mac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x02};
  omega.packets.dvbAccepted = 1000;
  kt3sim::ReceiverState noCa = omega;  // no CA or micro version: no label for one
  noCa.mac[5] = 0x03;
  noCa.microVersion = 0;
  Hear(table, iota, {127, 0, 0, 2}, 0ms);
  Hear(table, omega, {127, 0, 0, 3}, 0ms);
  Hear(table, noCa, {127, 0, 0, 4}, 0ms);
  // Iota is heard twice, 1000 ms apart: the interval is 1 s, the reports total is 4, and the
  // uncorrectables counter adds 5 per report to reach 10.
  Hear(table, iota, {127, 0, 0, 2}, 1000ms);
  const std::string text = Scrape(table, 1000ms);

  const std::string a = R"({mac="02:A7:3C:00:00:01",ip="127.0.0.2",kind="12"})";
  const std::string b = R"({mac="02:A7:3C:00:00:02",ip="127.0.0.3",kind="5"})";
  // 291 at exponent 9 gives 291 × 10^-9 = 2.91e-07. The symbol rate in baud is 1000 times the
  // 27500 ksps figure. microVersion 0x123 shows as "1.23", and noCa, with 0, gets no
  // ca_firmware_version label.
  const std::string expected[] = {
      R"(kt3_receiver_info{mac="02:A7:3C:00:00:01",ip="127.0.0.2",kind="12",kind_name="KT3 Iota",dsp_firmware_version="0x6623",ca_firmware_version="1.23"} 1)",
      R"(kt3_receiver_info{mac="02:A7:3C:00:00:02",ip="127.0.0.3",kind="5",kind_name="KT3 Omega",dsp_firmware_version="0x0023",ca_firmware_version="1.00"} 1)",
      R"(kt3_receiver_up{mac="02:A7:3C:00:00:01",ip="127.0.0.2",kind="12",port="6516"} 1)",
      R"(kt3_receiver_up{mac="02:A7:3C:00:00:02",ip="127.0.0.3",kind="5",port="6516"} 1)",
      "kt3_last_report_timestamp_seconds" + a + " 1700000001",
      "kt3_report_interval_seconds" + a + " 1",
      "kt3_carrier_locked" + a + " 1",
      "kt3_data_locked" + a + " 0",
      "kt3_signal_strength_percent" + a + " 80",
      "kt3_viterbi_bit_error_ratio" + a + " 2.91e-07",
      "kt3_uncorrectable_blocks_total" + a + " 10",
      "kt3_symbol_rate_baud" + a + " 27500000",
      "kt3_ca_module_state" + a + " 3",
      "kt3_dvb_packets_accepted_total" + b + " 1000",
      R"(kt3_receiver_info{mac="02:A7:3C:00:00:03",ip="127.0.0.4",kind="5",kind_name="KT3 Omega",dsp_firmware_version="0x0023"} 1)",
      "kt3_exporter_reports_total 4",
      R"(kt3_exporter_reports_refused_total{reason="short"} 0)",
      R"(kt3_exporter_reports_refused_total{reason="unknown_kind"} 0)",
      R"(kt3_exporter_reports_refused_total{reason="malformed"} 0)",
      R"(kt3_exporter_reports_refused_total{reason="foreign_mac"} 0)",
      R"(kt3_exporter_reports_refused_total{reason="receiver_limit"} 0)",
      "kt3_exporter_receivers 3",
      R"(kt3_exporter_status_port_listening{port="8309"} 0)",
      R"(kt3_exporter_status_port_reports_total{port="6516"} 4)",
      "# TYPE kt3_uncorrectable_blocks_total counter",
      "# TYPE kt3_signal_strength_percent gauge",
  };
  for (const std::string& line : expected) {
    EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
  }
  // Nothing claims a figure kind 5 does not report.
  for (const char* name : {"kt3_data_locked", "kt3_signal_strength_percent", "kt3_uncorrectable_blocks_total",
                           "kt3_ca_module_state"}) {
    // Kind 5 labels must carry none of the demodulator or CA figures.
    EXPECT_EQ(text.find(std::string(name) + b), std::string::npos) << name;
  }
}

TEST(Metrics, ALateReceiverIsDownAndASilentOneGone) {
  // With a 10 s timeout the receiver is already shown as down 3 s after its only report, while
  // still listed. Expiring just past the timeout removes every kt3_receiver_ series and brings the
  // count to 0.
  ReceiverTable table({.maxReceivers = 8, .timeout = 10s});
  kt3sim::ReceiverState sigma;
  sigma.kind = 15;
  Hear(table, sigma, {127, 0, 0, 4}, 0ms);
  const std::string labels = R"({mac="02:A7:3C:00:00:01",ip="127.0.0.4",kind="15",port="6516"})";
  EXPECT_TRUE(HasLine(Scrape(table, 3000ms), "kt3_receiver_up" + labels + " 0"));
  table.Expire(kStart + 10001ms);
  const std::string text = Scrape(table, 10001ms);
  EXPECT_EQ(text.find("kt3_receiver_"), std::string::npos) << text;
  EXPECT_TRUE(HasLine(text, "kt3_exporter_receivers 0"));
}

TEST(Metrics, ListedReceiversStayDownWithoutOldFigures) {
  ReceiverTable table({.maxReceivers = 8, .timeout = 10s});
  // One receiver is listed by IP and MAC, another by IP and port 8309 and never heard. After an
  // hour and Expire, both still show up 0. The unheard one has empty mac and kind labels, and the
  // heard one keeps its last report time but no live figures.
  table.SetExpected({{{127, 0, 0, 4}, kt3::MacAddress{0x02, 0xA7, 0x3C, 0x00, 0x00, 0x01}, std::nullopt},
                     {{127, 0, 0, 7}, std::nullopt, 8309}});
  kt3sim::ReceiverState sigma;
  sigma.kind = 15;
  Hear(table, sigma, {127, 0, 0, 4}, 0ms);
  table.Expire(kStart + 1h);
  const std::string text = Scrape(table, 1h);
  const std::string heard = R"({mac="02:A7:3C:00:00:01",ip="127.0.0.4",kind="15")";
  for (const std::string& line : {"kt3_receiver_up" + heard + R"(,port="6516"} 0)",
                                  std::string(R"(kt3_receiver_up{mac="",ip="127.0.0.7",kind="",port="8309"} 0)"),
                                  "kt3_last_report_timestamp_seconds" + heard + "} 1700000000",
                                  std::string("kt3_exporter_receivers_expected 2")}) {
    EXPECT_TRUE(HasLine(text, line)) << line << "\nin:\n" << text;
  }
  for (const char* stale : {"kt3_data_locked", "kt3_signal_strength_percent", "kt3_report_interval_seconds"}) {
    EXPECT_EQ(text.find(stale + heard), std::string::npos) << stale;
  }
}

}  // namespace
}  // namespace kt3exporter
