// SPDX-License-Identifier: Apache-2.0
#include "metrics.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "kt3comm/address_text.h"
#include "kt3comm/kinds.h"
#include "kt3console/status_display.h"

namespace kt3exporter {

using enum kt3console::PacketCounter;

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;
using Labels = std::vector<ClientMetric::Label>;

// Pairs a packet counter with its metric name and help. The order of kPacketCounters is the order
// these families are served, and the index into it maps packets[i] back to its counter.
struct PacketCounterName {
  PacketCounter counter;
  const char* name;
  const char* help;
};
constexpr PacketCounterName kPacketCounters[] = {
    {kEthernetSent, "kt3_ethernet_packets_sent_total", "Ethernet packets the receiver sent."},
    {kEthernetReceived, "kt3_ethernet_packets_received_total", "Ethernet packets the receiver received."},
    {kEthernetDropped, "kt3_ethernet_packets_dropped_total", "Ethernet packets the receiver dropped."},
    {kEthernetReceiveErrors, "kt3_ethernet_receive_errors_total", "Ethernet receive errors of the receiver."},
    {kDvbAccepted, "kt3_dvb_packets_accepted_total", "DVB packets the receiver accepted."},
    {kDvbDescrambled, "kt3_dvb_packets_descrambled_total", "DVB packets the receiver descrambled."},
    {kDvbNotDescrambled, "kt3_dvb_packets_not_descrambled_total",
     "DVB packets the receiver did not descramble."},
    {kDvbBadSync, "kt3_dvb_packets_bad_sync_total", "DVB packets with bad sync."},
};
// Appended to the help of every counter family built from a receiver's per-report counts.
constexpr const char* kCountsSuffix =
    " Summed from the counts each report gives since the previous one, from the first report this exporter "
    "heard.";

// Wall time as fractional seconds since the epoch, the unit of the last-report gauge.
double UnixSeconds(WallTime time) { return std::chrono::duration<double>(time.time_since_epoch()).count(); }

// The families in the order they are served; each receiver adds its samples.
class Families {
 public:
  // Appends an empty family and returns a reference that stays valid while later families are
  // added. Families are served in the order they were added.
  MetricFamily& Add(const char* name, MetricType type, std::string help) {
    families_.push_back(MetricFamily{name, std::move(help), type, {}});
    return families_.back();
  }
  // Moves out only the families that got at least one sample, keeping their order. For example,
  // with no receiver reporting a tuner, the carrier, lock and signal families are left out. The
  // moved-from entries stay behind, so this is called once per Families.
  std::vector<MetricFamily> Take() {
    std::vector<MetricFamily> served;
    for (MetricFamily& f : families_) {
      if (!f.metric.empty()) served.push_back(std::move(f));
    }
    return served;
  }

 private:
  // A deque, so that the families handed out stay where they are.
  std::deque<MetricFamily> families_;
};

// The value goes in the counter or the gauge field according to the family's type. The labels are
// copied into each sample.
void AddSample(MetricFamily& family, const Labels& labels, double value) {
  ClientMetric sample;
  sample.label = labels;
  if (family.type == MetricType::Counter) {
    sample.counter.value = value;
  } else {
    sample.gauge.value = value;
  }
  family.metric.push_back(std::move(sample));
}

// mac, ip and kind (the kind's number in decimal) are the labels shared by every per-receiver
// family.
Labels ReceiverLabels(const TrackedReceiver& r) {
  return {{"mac", kt3::FormatMac(r.mac)}, {"ip", kt3::FormatIpv4(r.ip)}, {"kind", std::to_string(r.kind)}};
}

// Listed and never heard (or not since the list named it): down, with what
// the list says of it.
void CollectUnheard(const ReceiverTable& table, MetricFamily& up) {
  // Only kt3_receiver_up gets a sample, always 0. An unknown MAC, the kind and an unknown status
  // port are empty strings, so the label set matches the heard receivers' up samples, which also
  // carry a port.
  for (const ExpectedReceiver& e : table.UnheardExpected()) {
    AddSample(up,
              {{"mac", e.mac ? kt3::FormatMac(*e.mac) : std::string()},
               {"ip", kt3::FormatIpv4(e.ip)},
               {"kind", ""},
               {"port", e.statusPort ? std::to_string(*e.statusPort) : std::string()}},
              0);
  }
}

// Families are added in serving order before any sample, and every receiver then appends to the
// same families. All are reserved for the table's size except the CA module family.
void CollectReceivers(const ReceiverTable& table, SteadyTime now, Families& families) {
  const std::size_t n = table.receivers().size();
  auto reserve = [n](MetricFamily& f) -> MetricFamily& {
    f.metric.reserve(n);
    return f;
  };
  auto& info = reserve(
      families.Add("kt3_receiver_info", MetricType::Gauge,
                   "A receiver heard on the status ports (always 1): its kind's name and its DSP (and CA "
                   "or micro, when it reports one) firmware version as the console's about box shows them."));
  auto& up =
      reserve(families.Add("kt3_receiver_up", MetricType::Gauge,
                           "1 while the receiver's reports come at its pace, 0 once none came for 2.5 of its "
                           "report intervals, or for a listed receiver not heard."));
  auto& lastReport =
      reserve(families.Add("kt3_last_report_timestamp_seconds", MetricType::Gauge,
                           "When the receiver's latest report arrived, in seconds since the epoch."));
  auto& interval = reserve(families.Add("kt3_report_interval_seconds", MetricType::Gauge,
                                        "The receiver's report interval as learned from its reports."));
  auto& carrier =
      reserve(families.Add("kt3_carrier_locked", MetricType::Gauge, "1 while the carrier is locked."));
  auto& data = reserve(families.Add("kt3_data_locked", MetricType::Gauge, "1 while the data is locked."));
  auto& strength = reserve(families.Add("kt3_signal_strength_percent", MetricType::Gauge,
                                        "Signal strength in percent, as the console shows it."));
  auto& vber = reserve(families.Add("kt3_viterbi_bit_error_ratio", MetricType::Gauge,
                                    "Bit error ratio after the Viterbi decoder."));
  auto& uncorrectable =
      reserve(families.Add("kt3_uncorrectable_blocks_total", MetricType::Counter,
                           std::string("Blocks the receiver could not correct.") + kCountsSuffix));
  auto& symbolRate =
      reserve(families.Add("kt3_symbol_rate_baud", MetricType::Gauge, "Symbol rate of the carrier."));
  auto& frequency = reserve(families.Add("kt3_lband_frequency_hertz", MetricType::Gauge,
                                         "L-band frequency the receiver is tuned to."));
  auto& lnbPower = reserve(families.Add("kt3_lnb_powered", MetricType::Gauge, "1 while the LNB is powered."));
  auto& lnbFault =
      reserve(families.Add("kt3_lnb_fault", MetricType::Gauge, "1 while the LNB reports a fault."));
  auto& caModule =
      families.Add("kt3_ca_module_state", MetricType::Gauge,
                   "State of the CA module (0 none, 1 or 3 starting, 7 ready), on the kinds with one.");
  std::vector<MetricFamily*> packets;
  for (const PacketCounterName& c : kPacketCounters) {
    packets.push_back(
        &reserve(families.Add(c.name, MetricType::Counter, std::string(c.help) + kCountsSuffix)));
  }

  // kt3_receiver_info, kt3_receiver_up and the last-report time are written for every tracked
  // receiver. The rest of the figures are skipped once the receiver is expired.
  for (const auto& [key, r] : table.receivers()) {
    const Labels labels = ReceiverLabels(r);
    Labels infoLabels = labels;
    infoLabels.push_back({"kind_name", kt3::KindName(r.kind)});
    // Named for what they are, written as the console's about box writes them.
    infoLabels.push_back({"dsp_firmware_version", kt3console::DspFirmwareText(r.latest.firmwareVersion)});
    // A zero CA firmware version leaves the label out instead of showing it as a version.
    if (r.latest.caFirmwareVersion != 0) {
      infoLabels.push_back({"ca_firmware_version", kt3console::CaFirmwareText(r.latest.caFirmwareVersion)});
    }
    AddSample(info, infoLabels, 1);
    // The port lets an alert tell one receiver's silence from a status port
    // another program took from the exporter.
    Labels upLabels = labels;
    upLabels.push_back({"port", std::to_string(r.statusPort)});
    // Only the up family carries the port label.
    AddSample(up, upLabels, table.Up(r, now) ? 1 : 0);
    AddSample(lastReport, labels, UnixSeconds(r.lastReport.wall));
    // A listed receiver past its timeout is kept for its identity and its
    // silence, never for figures that old.
    if (table.Expired(r, now)) continue;
    AddSample(interval, labels, std::chrono::duration<double>(r.pace.expected()).count());
    const ReportFigures& f = r.latest;
    // Tuner figures are served only by receivers whose latest report has a tuner; the others have
    // no sample in these families.
    if (f.hasTuner) {
      AddSample(carrier, labels, f.carrierLocked ? 1 : 0);
      AddSample(data, labels, f.dataLocked ? 1 : 0);
      AddSample(strength, labels, f.signalStrengthPercent);
      AddSample(vber, labels, f.viterbiBitErrorRatio);
      AddSample(uncorrectable, labels, static_cast<double>(r.uncorrectableBlocks));
      AddSample(symbolRate, labels, f.symbolRateBaud);
      AddSample(frequency, labels, f.lbandFrequencyHertz);
      AddSample(lnbPower, labels, f.lnbPowered ? 1 : 0);
      AddSample(lnbFault, labels, f.lnbFault ? 1 : 0);
    }
    // Only when the latest report gives a CA module state.
    if (f.caModuleState) AddSample(caModule, labels, *f.caModuleState);
    for (std::size_t i = 0; i < packets.size(); ++i) {
      AddSample(*packets[i], labels, static_cast<double>(r.packets[kPacketCounters[i].counter]));
    }
  }
  // Listed receivers not heard are appended after every heard one, in the up family only.
  CollectUnheard(table, up);
}

// Exporter-wide families without receiver labels: each has one sample, or one per refusal reason
// or per port.
void CollectExporter(const ReceiverTable& table, std::span<const StatusPortState> ports, Families& families) {
  AddSample(families.Add("kt3_exporter_reports_total", MetricType::Counter, "Status reports taken."), {},
            static_cast<double>(table.reportsAccepted()));
  auto& refused = families.Add("kt3_exporter_reports_refused_total", MetricType::Counter,
                               "Datagrams on the status ports that were not taken as a report, by reason.");
  // Every reason gets a sample, zeros included, so each series exists from the first scrape.
  for (std::size_t i = 0; i < kRefusalCount; ++i) {
    const auto reason = static_cast<Refusal>(i);
    AddSample(refused, {{"reason", RefusalReason(reason)}}, static_cast<double>(table.refused(reason)));
  }
  AddSample(families.Add("kt3_exporter_receivers", MetricType::Gauge, "Receivers tracked."), {},
            static_cast<double>(table.receivers().size()));
  AddSample(families.Add("kt3_exporter_receivers_limit", MetricType::Gauge,
                         "Receivers tracked at most; reports of further ones are refused."),
            {}, static_cast<double>(table.limits().maxReceivers));
  AddSample(families.Add("kt3_exporter_receiver_address_changes_total", MetricType::Counter,
                         "Reports of a known MAC address from another sender address than before."),
            {}, static_cast<double>(table.addressChanges()));
  auto& listening =
      families.Add("kt3_exporter_status_port_listening", MetricType::Gauge,
                   "1 for each status port the exporter listens on, 0 where it could not bind.");
  for (const StatusPortState& p : ports)
    AddSample(listening, {{"port", std::to_string(p.port)}}, p.listening ? 1 : 0);
  // Another program binding a port takes its reports without an error here:
  // a count that stops growing is how that shows.
  auto& byPort = families.Add("kt3_exporter_status_port_reports_total", MetricType::Counter,
                              "Status reports taken, by the status port they came to.");
  // Ports that could not be bound are left out here. A listening port with no report yet is served
  // as 0.
  for (const StatusPortState& p : ports) {
    if (!p.listening) continue;
    const auto found = table.reportsByPort().find(p.port);
    AddSample(byPort, {{"port", std::to_string(p.port)}},
              found == table.reportsByPort().end() ? 0.0 : static_cast<double>(found->second));
  }
  AddSample(families.Add("kt3_exporter_receivers_expected", MetricType::Gauge,
                         "Receivers the --receivers file lists."),
            {}, static_cast<double>(table.expected().size()));
}

}  // namespace

// The receivers' families come first, then the exporter's; Take drops any family that ended with
// no samples.
std::vector<MetricFamily> CollectMetrics(const ReceiverTable& table, SteadyTime now,
                                         std::span<const StatusPortState> ports) {
  Families families;
  CollectReceivers(table, now, families);
  CollectExporter(table, ports, families);
  return families.Take();
}

// Const, yet it expires receivers in the shared table through the reference. now is read under the
// lock, so Expire and the copy use the same instant, and a report that arrives later cannot be
// older than now.
std::vector<MetricFamily> TableCollector::Collect() const {
  // The reports keep coming while a large table is formatted: the lock is
  // held only for a copy.
  SteadyTime now;
  std::optional<ReceiverTable> snapshot;
  {
    const std::lock_guard<std::mutex> guard(lock_);
    now = std::chrono::steady_clock::now();
    table_.Expire(now);
    snapshot.emplace(table_);
  }
  // The copy is formatted with the lock released; only the copy's own lifetime limits this.
  return CollectMetrics(*snapshot, now, ports_);
}

}  // namespace kt3exporter
