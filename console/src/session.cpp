// SPDX-License-Identifier: Apache-2.0
#include "kt3console/session.h"

#include <algorithm>
#include <cstdio>

#include "kt3console/display_text.h"

namespace kt3console {

ConsoleSession::ConsoleSession(ReceiverLibrary& library) : library_(library) {}

ConsoleSession::~ConsoleSession() {
  closeReceiver();
  clearPassword();
}

// Null when nothing is selected or the index lies past the listed count. That count is also capped
// at kMaxDevices, so a larger value cannot index beyond the array.
const kt3::DeviceInfo* ConsoleSession::selectedEntry() const {
  if (selected < 0 || selected >= std::min<int>(devices.count, kt3::kMaxDevices)) return nullptr;
  return &devices.devices[static_cast<std::size_t>(selected)];
}

// Replaces the whole list with this single entry, so a selection of 0 always refers to it.
void ConsoleSession::selectEntry(const kt3::DeviceInfo& entry) {
  devices = kt3::DeviceList{};
  devices.devices[0] = entry;
  devices.count = 1;
  selected = 0;
}

void ConsoleSession::forgetReports() {
  status = kt3::ReceiverStatus{};
  hasReport = false;
}

// The previous link is closed first, even when the new handle is null, which leaves the session
// with no link.
void ConsoleSession::adopt(kt3::ReceiverHandle handle) {
  closeReceiver();
  if (handle != nullptr) link_ = std::make_unique<ReceiverLink>(library_, handle);
}

// A closed link is moved into closedLinks_ rather than destroyed here, and link_ is left empty.
void ConsoleSession::closeReceiver() {
  if (link_) {
    link_->Close();
    closedLinks_.push_back(std::move(link_));
  }
}

// Clearing first means a shorter password leaves no tail of the old one. Text beyond
// kMaxPasswordLength is cut off.
void ConsoleSession::setPassword(const std::string& text) {
  clearPassword();
  const std::size_t length = std::min<std::size_t>(text.size(), kMaxPasswordLength);
  std::copy_n(text.begin(), length, password_.begin());
}

// Reads up to the first zero byte, which the clearing done in setPassword provides after the
// copied text.
std::string ConsoleSession::password() const { return std::string(password_.data()); }

void ConsoleSession::clearPassword() {
  // volatile so that wiping a buffer about to die is not optimised away
  volatile char* bytes = password_.data();
  for (std::size_t i = 0; i < password_.size(); ++i) bytes[i] = 0;
}

void RefreshSelectedDevice(ConsoleSession& session) {
  // Before the first report the MAC comes from the opening, never zeros.
  kt3::MacAddress mac = session.status.mac;
  // The listed MAC is used only while no report has come and the selection lies within the listed
  // count.
  if (!session.hasReport && session.selected >= 0 &&
      session.selected < static_cast<int>(session.devices.count))
    mac = session.devices.devices[static_cast<std::size_t>(session.selected)].mac;
  session.selectedDeviceText = SelectedDeviceLine(session.kind, session.status.receiverIp, mac);
}

void NetworkSettingsApplied(ConsoleSession& session, const kt3::NetworkSettings& settings) {
  kt3::ReceiverStatus& status = session.status;
  status.receiverIp = settings.receiverIp;
  status.subnetMask = settings.subnetMask;
  status.defaultGateway = settings.defaultGateway;
  status.statusDestinationIp = settings.statusDestinationIp;
  status.statusDestinationPort = settings.statusDestinationPort;
  status.listenPort = settings.listenPort;
  status.igmpFilter = settings.igmpFilter;
  RefreshSelectedDevice(session);
}

}  // namespace kt3console
