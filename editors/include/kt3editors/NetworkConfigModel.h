// SPDX-License-Identifier: Apache-2.0
// The network editor ("Network"): the receiver's own address, mask, gateway,
// IGMP filtering, and where it sends its status reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kt3comm/records.h"
#include "kt3console/session.h"
#include "kt3editors/editor_context.h"
#include "kt3editors/editor_message.h"
#include "kt3editors/table_editor.h"

namespace kt3editors {

inline constexpr const char* kNetworkTitle = "Network";
inline constexpr const char* kNetworkReceiverGroup = "Receiver";
inline constexpr const char* kNetworkReceiverIpLabel = "Receiver IP Address";
inline constexpr const char* kNetworkSubnetMaskLabel = "Subnet Mask";
inline constexpr const char* kNetworkGatewayLabel = "Default Gateway";
inline constexpr const char* kNetworkIgmpLabel = "Enable IGMP Filtering";
inline constexpr const char* kNetworkStatusGroup = "Receiver Status";
inline constexpr const char* kNetworkStatusPortLabel = "Status Destination Port";
inline constexpr const char* kNetworkStatusIpLabel = "Status Destination IP";

// The ten status ports in the order of the list.
inline constexpr const std::array<std::uint16_t, 10>& kStatusPortList = kt3::kStatusPorts;
// "0x%04X" of an entry.
std::string StatusPortText(std::size_t index);

// The refusal of a receiver address by its first byte, the network editor's
// first rule; the device list's "Add by Address..." refuses with it too.
std::optional<EditorMessage> ReceiverIpRefusal(const kt3::Ipv4& receiverIp);

enum class NetworkIpField { ReceiverIp, SubnetMask, DefaultGateway, StatusDestinationIp };

// The form as shown. An address field may be blank.
struct NetworkForm {
  std::optional<kt3::Ipv4> receiverIp;
  std::optional<kt3::Ipv4> subnetMask;
  std::optional<kt3::Ipv4> defaultGateway;
  std::optional<kt3::Ipv4> statusDestinationIp;
  bool igmp = true;
  std::size_t portIndex = 0;

  bool operator==(const NetworkForm&) const = default;
};

class NetworkConfigModel {
 public:
  // The form when the editor opens: from the session's latest report, or the
  // defaults when none has arrived. The port is the one the receiver reports
  // to now (ReportedStatusPort), else the entry remembered by the last Apply.
  bool open(const EditorContext& context);
  const NetworkForm& form() const { return edit_.working(); }
  bool unsaved() const { return edit_.unsaved(); }
  bool mayClose(const EditorContext& context) const { return edit_.mayClose(context.ui); }

  // The operator's edits, each with its value. A value other than the
  // report's counts as a change; so does any click on the IGMP box.
  void ipEdited(NetworkIpField field, const std::optional<kt3::Ipv4>& value);
  void portChosen(std::size_t index);
  void igmpClicked(bool on);

  // Steps 1 to 10 of Apply, pure: the first refusal (or, with a "Caution"
  // question, that question), or the record to send, whose listen port is
  // the chosen status port (kt3::StatusPortToFollow). Remembers the chosen
  // port once the record is built.
  struct Checked {
    std::optional<EditorMessage> refusal;  // stop with this message
    std::optional<EditorMessage> caution;  // ask; No ends Apply
    kt3::NetworkSettings settings{};
  };
  Checked check(const NetworkForm& form);

  // The whole Apply of the form shown: checks, the question,
  // SetNetworkSettings under the wait cursor, the messages, and on success
  // the session follows the receiver (kt3console::NetworkSettingsApplied).
  // True when the editor closes with success.
  bool apply(const EditorContext& context);

  std::size_t rememberedPort() const { return portIndex_; }

 private:
  FormEditor<NetworkForm> edit_;
  kt3::ReceiverStatus report_{};
  std::size_t portIndex_ = 0;  // survives between openings
};

// The port the receiver reports its status to now: its latest report's
// status destination port, else the port it was found on; nothing when
// neither is one of the ten.
std::optional<std::uint16_t> ReportedStatusPort(const kt3console::ConsoleSession& session);

}  // namespace kt3editors
