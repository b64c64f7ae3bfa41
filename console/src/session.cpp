#include "kt3console/session.h"

#include <algorithm>
#include <cstdio>

namespace kt3console {

ConsoleSession::ConsoleSession(ReceiverLibrary& library) : library_(library) {}

ConsoleSession::~ConsoleSession() {
  closeReceiver();
  clearPassword();
}

void ConsoleSession::adopt(kt3::ReceiverHandle handle) {
  closeReceiver();
  if (handle != nullptr) link_ = std::make_unique<ReceiverLink>(library_, handle);
}

void ConsoleSession::closeReceiver() {
  if (link_) {
    link_->Close();
    closedLinks_.push_back(std::move(link_));
  }
}

void ConsoleSession::setPassword(const std::string& text) {
  clearPassword();
  const std::size_t length = std::min<std::size_t>(text.size(), kMaxPasswordLength);
  std::copy_n(text.begin(), length, password_.begin());
}

std::string ConsoleSession::password() const { return std::string(password_.data()); }

void ConsoleSession::clearPassword() {
  // volatile so that wiping a buffer about to die is not optimised away
  volatile char* bytes = password_.data();
  for (std::size_t i = 0; i < password_.size(); ++i) bytes[i] = 0;
}

bool IsAcceptedKind(unsigned kind) {
  switch (kind) {
    case kt3::kKindGamma:
    case kt3::kKindDelta:
    case kt3::kKindTheta:
    case kt3::kKindKappa:
    case kt3::kKindEpsilon:
    case kt3::kKindIota:
    case kt3::kKindLambda:
    case kt3::kKindZeta:
    case kt3::kKindSigma:
      return true;
    default:
      return false;
  }
}

bool IsOlderKind(unsigned kind) { return kind == kt3::kKindGamma || kind == kt3::kKindDelta; }

std::string FormatIp(const kt3::Ipv4& ip) {
  char text[32];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
  return text;
}

std::string FormatMac(const kt3::MacAddress& mac) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                mac[5]);
  return text;
}

std::string SelectionLine(const kt3::DeviceInfo& info) {
  char text[160];
  std::snprintf(text, sizeof text, "%s -> IP: %s:%d  MAC: %s", kt3::KindName(info.kind),
                FormatIp(info.ip).c_str(), static_cast<int>(info.statusPort), FormatMac(info.mac).c_str());
  return text;
}

std::string SelectedDeviceLine(unsigned kind, const kt3::Ipv4& ip, const kt3::MacAddress& mac) {
  char text[160];
  std::snprintf(text, sizeof text, "%s -> IP: %s  MAC: %s", kt3::KindName(kind), FormatIp(ip).c_str(),
                FormatMac(mac).c_str());
  return text;
}

void RefreshSelectedDevice(ConsoleSession& session) {
  session.selectedDeviceText =
      SelectedDeviceLine(session.kind, session.status.receiverIp, session.status.mac);
}

}  // namespace kt3console
