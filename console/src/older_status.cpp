// SPDX-License-Identifier: Apache-2.0
// Kinds 4 and 6 report in older layouts. The console shows every kind through
// the main-family record; what the older records do not carry stays 0.
#include "kt3console/older_status.h"

namespace kt3console {
namespace {

template <typename Older>
kt3::ReceiverStatus CopyCommonFields(const Older& in) {
  kt3::ReceiverStatus out;
  out.versionHigh = in.versionHigh;
  out.versionLow = in.versionLow;
  out.microVersion = in.microVersion;
  out.receiverIp = in.receiverIp;
  out.statusDestinationIp = in.statusDestinationIp;
  out.subnetMask = in.subnetMask;
  out.defaultGateway = in.defaultGateway;
  out.statusDestinationPort = in.statusDestinationPort;
  out.mac = in.mac;
  out.symbolRate = in.symbolRate;
  out.lbandFrequency = in.lbandFrequency;
  out.polarizationHorizontal = in.polarizationHorizontal;
  out.bandHigh = in.bandHigh;
  out.lnbPower = in.lnbPower;
  // The older layouts order code rate, long line compensation and high
  // voltage differently; the library has already decoded them by name.
  out.codeRate = in.codeRate;
  out.longLineCompensation = in.longLineCompensation;
  out.highVoltage = in.highVoltage;
  out.signalStrength = in.signalStrength;
  out.signalLock = in.signalLock;
  out.dataLock = in.dataLock;
  out.lnbFault = in.lnbFault;
  out.vber = in.vber;
  out.uncorrectables = in.uncorrectables;
  out.ethPacketsSent = in.ethPacketsSent;
  out.ethPacketsReceived = in.ethPacketsReceived;
  out.dvbNotDescrambled = in.dvbNotDescrambled;
  out.ethPacketsDropped = in.ethPacketsDropped;
  return out;
}

}  // namespace

kt3::ReceiverStatus FromOlderRecord(const kt3::GammaStatus& record) { return CopyCommonFields(record); }

kt3::ReceiverStatus FromOlderRecord(const kt3::DeltaStatus& record) {
  kt3::ReceiverStatus out = CopyCommonFields(record);
  out.igmpFilter = record.igmpFilter;
  return out;
}

bool ToReceiverStatus(const kt3::StatusRecord& record, kt3::ReceiverStatus& out) {
  if (const auto* main = std::get_if<kt3::ReceiverStatus>(&record)) {
    out = *main;
    return true;
  }
  if (const auto* gamma = std::get_if<kt3::GammaStatus>(&record)) {
    out = FromOlderRecord(*gamma);
    return true;
  }
  if (const auto* delta = std::get_if<kt3::DeltaStatus>(&record)) {
    out = FromOlderRecord(*delta);
    return true;
  }
  return false;
}

}  // namespace kt3console
