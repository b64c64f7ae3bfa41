// SPDX-License-Identifier: Apache-2.0
#include "kt3editors/NetworkConfigModel.h"

#include <algorithm>
#include <cstdio>

#include "kt3comm/validators.h"

namespace kt3editors {
namespace {

using kt3::Ipv4;

constexpr const char* kReceiverIpFormat = "The first byte of the IP address of the receiver cannot be %d.\n";
constexpr const char* kReceiverIpTitle = "Invalid Receiver IP ";
constexpr const char* kMaskText = "Invalid Subnet Mask!";
constexpr const char* kMaskTitle = "Invalid Subnet Mask";
constexpr const char* kGatewayFormat =
    "The first byte of the IP address of the default gateway cannot be %d.\n";
constexpr const char* kGatewayTitle = "Invalid Gateway IP ";
constexpr const char* kStatusIpFormat =
    "The first byte of the IP address of the status destination cannot be %d.\n";
constexpr const char* kStatusIpTitle = "Invalid Status IP ";
constexpr const char* kSubnetText = "Receiver and Default Gateway must be on same subnet";
constexpr const char* kReceiverBroadcastText = "Receiver IP is a broadcast IP on the subnet!";
constexpr const char* kGatewayBroadcastText = "Default Gateway IP is a broadcast IP on the subnet!";
constexpr const char* kErrorTitle = "Error";
constexpr const char* kCautionText =
    "Some IP stack implementations have a bug that will reject packets from the chosen Receiver IP, causing "
    "the "
    "receiver to become invisible to this configuration application!  Do you want to proceed?";
constexpr const char* kCautionTitle = "Caution";
constexpr const char* kNoConfirmationText =
    "There has been no confirmation from the receiver that the new network settings were applied.\n If you "
    "changed the receiver to a different subnet, then this is normal, otherwise there may have been a "
    "problem.\n "
    "Please make sure the device is accessible over the network, and that you are using the correct "
    "password.";
constexpr const char* kNetworkAppliedText = "Network Configuration applied";
constexpr const char* kNetworkAppliedTitle = "Network Configuration";
// The library refuses these before sending; saying so beats the "no
// confirmation" text, which would blame the network or the password.
constexpr const char* kHostPartText =
    "The receiver IP address cannot be used with this subnet mask: its host part must be neither all zeros "
    "nor "
    "all ones.";

const Ipv4 kDefaultReceiverIp{10, 10, 10, 10};
const Ipv4 kDefaultMask{255, 255, 255, 0};
const Ipv4 kDefaultGateway{10, 10, 10, 1};
const Ipv4 kDefaultStatusIp{255, 255, 255, 255};

// First octets 1 to 223 pass. Zero and 224 and above (the multicast and reserved ranges) are
// refused.
bool UnicastFirstOctet(std::uint8_t octet) { return octet >= 1 && octet <= 223; }

// One or more leading ones followed by zeros.
bool ContiguousMask(const Ipv4& mask) {
  const std::uint32_t value = (std::uint32_t{mask[0]} << 24) | (std::uint32_t{mask[1]} << 16) |
                              (std::uint32_t{mask[2]} << 8) | std::uint32_t{mask[3]};
  if (value == 0) return false;
  const std::uint32_t zeros = ~value;
  return (zeros & (zeros + 1)) == 0;
}

bool AllOnesWith(const Ipv4& mask, const Ipv4& ip) {
  for (std::size_t i = 0; i < 4; ++i)
    if ((mask[i] | ip[i]) != 255) return false;
  return true;
}

// Gives the reported value that an edited field is compared with. StatusDestinationIp, and any
// value outside the listed cases, falls through to statusDestinationIp.
const Ipv4& ReportValue(const kt3::ReceiverStatus& report, NetworkIpField field) {
  switch (field) {
    case NetworkIpField::ReceiverIp:
      return report.receiverIp;
    case NetworkIpField::SubnetMask:
      return report.subnetMask;
    case NetworkIpField::DefaultGateway:
      return report.defaultGateway;
    case NetworkIpField::StatusDestinationIp:
      break;
  }
  return report.statusDestinationIp;
}

}  // namespace

// at() throws std::out_of_range for an index past the list. The text is four upper-case hex
// digits, so a port of 4660 shows as 0x1234.
std::string StatusPortText(std::size_t index) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(kStatusPortList.at(index)));
  return text;
}

// Prefers the port in the receiver's live report. Failing that, it uses the port of the selected
// device in the discovered list. A port that fails ValidateStatusPort, a negative selection, or a
// selection past the count falls through to nullopt.
std::optional<std::uint16_t> ReportedStatusPort(const kt3console::ConsoleSession& session) {
  if (session.hasReport && kt3::ValidateStatusPort(session.status.statusDestinationPort) == kt3::kSuccess)
    return session.status.statusDestinationPort;
  if (session.selected >= 0 && session.selected < static_cast<int>(session.devices.count)) {
    const std::uint16_t port = session.devices.devices[static_cast<std::size_t>(session.selected)].statusPort;
    if (kt3::ValidateStatusPort(port) == kt3::kSuccess) return port;
  }
  return std::nullopt;
}

bool NetworkConfigModel::open(const EditorContext& context) {
  const kt3console::ConsoleSession& session = context.session;
  // report_ is kept as the baseline that ipEdited and portChosen compare with. It is copied even
  // without a report, and then it holds whatever the session's status contains.
  report_ = session.status;
  NetworkForm form;
  if (session.hasReport) {
    form.receiverIp = report_.receiverIp;
    form.subnetMask = report_.subnetMask;
    form.defaultGateway = report_.defaultGateway;
    form.statusDestinationIp = report_.statusDestinationIp;
    form.igmp = report_.igmpFilter != 0;
  } else {
    form.receiverIp = kDefaultReceiverIp;
    form.subnetMask = kDefaultMask;
    form.defaultGateway = kDefaultGateway;
    form.statusDestinationIp = kDefaultStatusIp;
    form.igmp = true;
  }
  // The list opens at the port the receiver reports to now, so that an Apply
  // that changes something else leaves its reports where the console hears
  // them.
  form.portIndex = portIndex_;
  if (const auto port = ReportedStatusPort(session)) {
    const auto entry = std::find(kStatusPortList.begin(), kStatusPortList.end(), *port);
    if (entry != kStatusPortList.end())
      form.portIndex = static_cast<std::size_t>(entry - kStatusPortList.begin());
  }
  edit_.opened(form);
  return true;
}

void NetworkConfigModel::ipEdited(NetworkIpField field, const std::optional<kt3::Ipv4>& value) {
  NetworkForm& form = edit_.working();
  switch (field) {
    case NetworkIpField::ReceiverIp:
      form.receiverIp = value;
      break;
    case NetworkIpField::SubnetMask:
      form.subnetMask = value;
      break;
    case NetworkIpField::DefaultGateway:
      form.defaultGateway = value;
      break;
    case NetworkIpField::StatusDestinationIp:
      form.statusDestinationIp = value;
      break;
  }
  // Clearing a field (nullopt) always marks the form. A value equal to the reported one leaves the
  // mark state as it was.
  if (!value || *value != ReportValue(report_, field)) edit_.mark();
}

void NetworkConfigModel::portChosen(std::size_t index) {
  // An index past the list is ignored, and the working form keeps its previous choice.
  if (index >= kStatusPortList.size()) return;
  edit_.working().portIndex = index;
  if (kStatusPortList[index] != report_.statusDestinationPort) edit_.mark();
}

void NetworkConfigModel::igmpClicked(bool on) {
  edit_.working().igmp = on;
  edit_.mark();
}

// Shared rule for the receiver address: a first octet outside 1 to 223 is refused, and the message
// names the octet, for example "cannot be 0" for a blank field.
std::optional<EditorMessage> ReceiverIpRefusal(const kt3::Ipv4& receiverIp) {
  if (UnicastFirstOctet(receiverIp[0])) return std::nullopt;
  return ErrorMessage(FormatText(kReceiverIpFormat, receiverIp[0]), kReceiverIpTitle);
}

// Refusals come in a fixed order: the three first-octet and mask checks, then the subnet match,
// the two broadcast checks, and the library's host-part check. The settings and portIndex_ are
// filled before the subnet checks, so a refusal from those later checks still returns complete
// settings and still updates the remembered port index. A caution is only set when nothing was
// refused.
NetworkConfigModel::Checked NetworkConfigModel::check(const NetworkForm& form) {
  Checked result;
  // A blank address field reads as 0.0.0.0, which every first-octet rule refuses.
  const Ipv4 receiverIp = form.receiverIp.value_or(Ipv4{});
  const Ipv4 mask = form.subnetMask.value_or(Ipv4{});
  const Ipv4 gateway = form.defaultGateway.value_or(Ipv4{});
  const Ipv4 statusIp = form.statusDestinationIp.value_or(Ipv4{});

  if (std::optional<EditorMessage> refusal = ReceiverIpRefusal(receiverIp)) {
    result.refusal = std::move(refusal);
    return result;
  }
  if (!ContiguousMask(mask)) {
    result.refusal = ErrorMessage(kMaskText, kMaskTitle);
    return result;
  }
  if (!UnicastFirstOctet(gateway[0])) {
    result.refusal = ErrorMessage(FormatText(kGatewayFormat, gateway[0]), kGatewayTitle);
    return result;
  }
  if (statusIp[0] == 0) {
    result.refusal = ErrorMessage(FormatText(kStatusIpFormat, statusIp[0]), kStatusIpTitle);
    return result;
  }

  // A stale index past the list falls back to the first port.
  const std::size_t portIndex = form.portIndex < kStatusPortList.size() ? form.portIndex : 0;
  kt3::NetworkSettings& s = result.settings;
  s.receiverIp = receiverIp;
  s.subnetMask = mask;
  s.defaultGateway = gateway;
  s.statusDestinationIp = statusIp;
  s.statusDestinationPort = kStatusPortList[portIndex];
  s.igmpFilter = form.igmp ? 1 : 0;
  // Every entry of the list is one of the ten ports, so there always is one.
  s.listenPort = kt3::StatusPortToFollow(s).value_or(s.statusDestinationPort);
  portIndex_ = portIndex;

  for (std::size_t i = 0; i < 4; ++i) {
    if ((receiverIp[i] & mask[i]) != (gateway[i] & mask[i])) {
      result.refusal = ErrorMessage(kSubnetText, kErrorTitle);
      return result;
    }
  }
  if (AllOnesWith(mask, receiverIp)) {
    result.refusal = ErrorMessage(kReceiverBroadcastText, kErrorTitle);
    return result;
  }
  if (AllOnesWith(mask, gateway)) {
    result.refusal = ErrorMessage(kGatewayBroadcastText, kErrorTitle);
    return result;
  }
  if (kt3::ValidateReceiverAddress(receiverIp, mask) != kt3::kSuccess) {
    result.refusal = ErrorMessage(kHostPartText, kReceiverIpTitle);
    return result;
  }
  if (receiverIp[0] >= 192 && (receiverIp[3] == 255 || receiverIp[3] == 0))
    result.caution = EditorMessage{kCautionText, kCautionTitle, MessageIcon::None, MessageButtons::YesNo};
  return result;
}

bool NetworkConfigModel::apply(const EditorContext& context) {
  kt3console::Ui& ui = context.ui;
  const Checked checked = check(form());
  if (checked.refusal) {
    Show(ui, *checked.refusal);
    return false;
  }
  // Any answer other than Yes cancels before anything is sent.
  if (checked.caution && Show(ui, *checked.caution) != Answer::Yes) return false;

  // Starts as a failure, so the no-confirmation message appears unless the call inside runBusy
  // reports success.
  kt3::ResultCode result = kt3::kFailure;
  ui.runBusy([&] { result = context.link.SetNetworkSettings(checked.settings); });
  if (result != kt3::kSuccess) {
    Show(ui, ErrorMessage(kNoConfirmationText, kErrorTitle));
    return false;
  }
  // The session and the edit state are updated only after the receiver confirmed the new settings.
  kt3console::NetworkSettingsApplied(context.session, checked.settings);
  edit_.applied();
  Show(ui, EditorMessage{kNetworkAppliedText, kNetworkAppliedTitle, MessageIcon::Information});
  return true;
}

}  // namespace kt3editors
