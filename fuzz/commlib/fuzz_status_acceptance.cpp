// SPDX-License-Identifier: Apache-2.0
// Status acceptance and discovery on real loopback sockets: any datagram from
// the receiver's address reaches the listener of a receiver object (of any
// kind, or the probe that discovery and opening use), which takes it only
// when it is a whole report of the right receiver and then decodes it.
// Everything stays on 127.0.0.0/8.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devices/device_classes.h"
#include "kt3comm/kinds.h"

namespace {

// Not a status port, so a console or simulator on this host is never in the way.
constexpr std::uint16_t kListenPort = 47391;
constexpr kt3::Ipv4 kReceiverIp = {127, 0, 0, 1};
constexpr kt3::MacAddress kReceiverMac = {0x02, 0xA7, 0x3C, 0x00, 0x00, 0x02};

int Sender() {
  static const int fd = [] {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    return s;
  }();
  return fd;
}

void Send(const std::uint8_t* data, std::size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kListenPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(Sender(), data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  kt3::LibrarySettings settings;
  settings.statusBindAddress = kReceiverIp;
  const unsigned choice = data[0] & 0x1F;
  const bool withMac = (data[0] & 0x20) != 0;
  std::unique_ptr<kt3::ReceiverDevice> device;
  if (choice >= 16) {
    device = std::make_unique<kt3::ProbeDevice>(settings);
    device->SetIp(kReceiverIp);
    if (withMac) device->SetMac(kReceiverMac);
  } else {
    device = kt3::CreateDevice(choice, settings, kt3::ReceiverDevice::Mode::Status);
    if (!device) return 0;
    kt3::DeviceInfo info;
    info.ip = kReceiverIp;
    info.mac = kReceiverMac;
    info.kind = static_cast<kt3::DeviceKind>(choice);
    info.statusPort = kListenPort;
    if (device->Identify(info) != kt3::kIdentityAccepted) return 0;
  }
  device->SetStatusPort(kListenPort);
  if (device->StartListening() != kt3::kSuccess) return 0;
  device->SetSourceFilter(true);
  Send(data + 1, size - 1);
  if (device->WaitStatus(50) == kt3::kSuccess) {
    if (choice >= 16) {
      kt3::DeviceInfo found;
      device->GetInfo(found);
      if (found.ip != kReceiverIp) __builtin_trap();
      if (withMac && found.mac != kReceiverMac) __builtin_trap();
    } else {
      kt3::StatusRecord record;
      (void)device->GetStatus(record);
    }
  }
  device->StopListening();
  return 0;
}
